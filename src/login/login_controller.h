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
#include <functional>
#include <memory>

#include "gui/worker_pool.h"
#include "login/login_host.h"
#include "login/login_page.h"
#include "session/login_session.h"

namespace kelpmoor::ui {

class PageObserver;

class LoginController {
  public:
    // What the session tells a page goes through this first; it returns the observer that the
    // session is given (the window keeps each harvest in the account's archive this way).
    using ObserverWrap =
        std::function<std::shared_ptr<SessionObserver>(std::shared_ptr<SessionObserver> shown)>;

    LoginController(LoginSession& session, WorkerPool& workers, LoginHost& host,
                    QObject* host_object, std::chrono::milliseconds poll_interval);

    // On the UI thread, before the first page: the wrap of every page's observer from then on.
    void wrap_observers(ObserverWrap wrap) { wrap_ = std::move(wrap); }

    // A new login page whose QR fetch and poll loop start on a worker.
    LoginPage* create_login_page();
    // A progress page for a new harvest of the current login ("重新获取内容", or "只获取新内容"
    // in new_only mode).
    LoginPage* create_reharvest_page(HarvestMode mode = HarvestMode::full);

    // No page starts a login any more (the window is closing). Call it before the session's
    // logout: a ticket handed out before this call ends with that logout, none comes after it.
    void shut_down();

  private:
    // A new ticket for `page`: its QR fetch, then its poll loop.
    void start_login_on(LoginPage* page);
    // A page's observer, and the one the session is given.
    struct Watch {
        std::shared_ptr<PageObserver> page;
        std::shared_ptr<SessionObserver> session;
    };
    Watch watch(LoginPage* page);
    void start_login_for(LoginPage* page, std::uint64_t page_number, const Watch& watch);
    void connect_buttons(LoginPage& page, const Watch& watch);
    // "停止获取" stops the harvest of the observer's ticket.
    void connect_stop(LoginPage& page, const std::shared_ptr<PageObserver>& observer);

    LoginSession& session_;
    WorkerPool& workers_;
    LoginHost& host_;
    QObject* host_object_;
    std::chrono::milliseconds poll_interval_;
    ObserverWrap wrap_;
    std::atomic<std::uint64_t> newest_page_{0};
    std::atomic<bool> shut_down_{false};
};

}  // namespace kelpmoor::ui
