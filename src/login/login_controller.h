// Runs the work of login pages off the UI thread: the QR fetch and the poll loop of each new page,
// "刷新二维码" (a new login on the same page), "更新状态", "停止获取" and a new harvest for the
// current login. Only the newest page may start a login; a page that was replaced before its ticket
// was handed out never starts one. A login whose scan was confirmed but that could not be set up
// starts again.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "gui/worker_pool.h"
#include "login/login_host.h"
#include "login/login_page.h"
#include "session/login_session.h"

namespace kelpmoor::ui {

class PageObserver;

class LoginController {
  public:
    LoginController(LoginSession& session, WorkerPool& workers, LoginHost& host,
                    QObject* host_object, std::chrono::milliseconds poll_interval);

    // A new login page whose QR fetch and poll loop start on a worker.
    LoginPage* create_login_page();
    // A progress page for a new harvest of the current login ("重新获取内容").
    LoginPage* create_reharvest_page();

    // No page starts a login any more (the window is closing). Call it before the session's
    // logout: a ticket handed out before this call ends with that logout, none comes after it.
    void shut_down();

  private:
    // A new ticket for `page`: its QR fetch, then its poll loop.
    void start_login_on(LoginPage* page);
    void start_login_for(LoginPage* page, std::uint64_t page_number,
                         const std::shared_ptr<PageObserver>& observer);
    void connect_buttons(LoginPage& page, const std::shared_ptr<PageObserver>& observer);
    // "停止获取" stops the harvest of the observer's ticket.
    void connect_stop(LoginPage& page, const std::shared_ptr<PageObserver>& observer);

    LoginSession& session_;
    WorkerPool& workers_;
    LoginHost& host_;
    QObject* host_object_;
    std::chrono::milliseconds poll_interval_;
    std::atomic<std::uint64_t> newest_page_{0};
    std::atomic<bool> shut_down_{false};
};

}  // namespace kelpmoor::ui
