// Runs the work of login pages off the UI thread: the QR fetch and the poll loop of each new page,
// "刷新二维码" (a new login on the same page), "更新状态" and a new harvest for the current login.
// Only the newest page may start a login; a page that was replaced before its QR fetch began
// never starts one. A login whose scan was confirmed but that could not be set up starts again.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "gui/ui_outbox.h"
#include "gui/workers.h"
#include "login/login_host.h"
#include "login/login_page.h"
#include "session/login_session.h"

namespace kelpmoor::ui {

class LoginController {
  public:
    LoginController(LoginSession& session, Workers& workers, std::shared_ptr<UiOutbox> outbox,
                    LoginHost& host, QObject* host_object, std::chrono::milliseconds poll_interval);

    // A new login page whose QR fetch and poll loop start on a worker.
    LoginPage* create_login_page();
    // A progress page for a new harvest of the current login ("重新获取内容").
    LoginPage* create_reharvest_page();

    // No page starts a login or a poll loop any more (the window is closing).
    void shut_down();

  private:
    // A new ticket for `page`: its QR fetch, then its poll loop.
    void start_login_on(LoginPage* page);
    void start_login_for(LoginPage* page, std::uint64_t page_number,
                         std::shared_ptr<class PageObserver> observer);
    void connect_buttons(LoginPage* page, const std::shared_ptr<PageObserver>& observer);

    LoginSession& session_;
    Workers& workers_;
    std::shared_ptr<UiOutbox> outbox_;
    LoginHost& host_;
    QObject* host_object_;
    std::chrono::milliseconds poll_interval_;
    std::mutex start_mutex_;  // one start_login at a time, newest page last
    std::atomic<std::uint64_t> newest_page_{0};
    std::atomic<bool> shut_down_{false};
};

}  // namespace kelpmoor::ui
