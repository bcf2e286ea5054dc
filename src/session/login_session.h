// A login from QR code to harvest, shared by the window and the command line: the QR fetch that
// hands out a ticket, one poll, the poll loop, the completion and the post-login sequence, a new
// harvest for the current login, and logout.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "harvest/harvest_driver.h"
#include "model/content_store.h"
#include "service/session_store.h"
#include "session/login_ticket.h"
#include "session/session_observer.h"

namespace kelpmoor {

struct QrCode {
    LoginTicket ticket;
    std::optional<std::string> picture_base64;  // nullopt: the fetch failed and was logged
};

struct PollLoopOptions {
    std::chrono::milliseconds interval{2000};  // from the end of one poll to the start of the next
    std::optional<std::chrono::steady_clock::time_point> deadline;  // give up waiting for a scan
    // Log the status text at INFO before each poll. A front end that shows every change of the
    // status text through its observer may turn it off (the command line does).
    bool log_status = true;
};

enum class PollLoopEnd {
    final_status,  // the status text became final ("已登录", "已拒绝" or "已失效")
    superseded,    // the ticket ended: a newer login page, a logout, or the session's end
    deadline,      // the deadline passed before a final status
};

struct PollLoopResult {
    PollLoopEnd end = PollLoopEnd::superseded;
    std::optional<HarvestOutcome> harvest;  // set when one of its polls reached the harvest

    friend bool operator==(const PollLoopResult& result, PollLoopEnd end) {
        return result.end == end;
    }
};

struct PollResult {
    bool logged_in = false;  // this poll completed the login and set up the login user
    std::optional<HarvestOutcome> harvest;  // set when the post-login sequence reached the harvest
};

class LoginSession {
  public:
    explicit LoginSession(HarvestOptions harvest_options = {});
    // Ends every ticket, then waits until the calls still running on other threads (polls, poll
    // loops, harvests) have returned: with their ticket ended they stop at once.
    ~LoginSession();
    LoginSession(const LoginSession&) = delete;
    LoginSession& operator=(const LoginSession&) = delete;

    SessionStore& session_store();
    ContentStore& content_store();

    // A result directory chosen by the user (the command line's output folder): it becomes
    // `save_path` now, and the post-login sequence keeps it instead of creating the account's own.
    void use_result_dir(std::string path);
    // The mode of the harvest that follows a login (the command line's --new-only); full unless
    // told.
    void use_harvest_mode(HarvestMode mode);

    // A new login page: ends every earlier ticket (their polls and requests stop), fetches a QR
    // code and hands out the page's ticket, its status text "二维码状态：等待扫描". `wanted`, when
    // given, is asked under the session's lock first: when it says no, nothing ends, nothing is
    // fetched and the code's ticket has ended already. So a front end that stops wanting logins
    // before it logs out (a closing window) leaves no ticket behind, not even one being made.
    QrCode start_login(const std::function<bool()>& wanted = {});
    // "刷新二维码": a new QR code for the same page; its status text back to waiting. Starts no
    // poll loop. Nothing when the ticket has ended.
    std::optional<std::string> refresh_qr(const LoginTicket& ticket, SessionObserver& observer);

    // One status poll with the session store's current QR signature. When it reads a success for
    // a current ticket that has not completed yet, it completes the login and runs the post-login
    // sequence on this thread (login user, result directory, progress state, harvest), and
    // returns after the harvest. A ticket completes at most once; an ended ticket never does.
    PollResult poll(const LoginTicket& ticket, SessionObserver& observer);
    // The page's poll loop: logs the status text at INFO and polls at once, then `interval` after
    // each poll has ended, until the status text is final, the ticket ends or the deadline passes.
    // A poll that completes the login runs the harvest; its outcome comes back with the end.
    PollLoopResult run_poll_loop(const LoginTicket& ticket, SessionObserver& observer,
                                 const PollLoopOptions& options = {});

    // "重新获取内容": empties the harvest part of the store and harvests again for the login of
    // `ticket` (the current, logged-in one), in `mode` ("只获取新内容" is new_only). At most one
    // harvest runs per login at a time: while one runs, or for a ticket that has ended or is not
    // logged in, nothing happens and the outcome is `cancelled`.
    HarvestOutcome reharvest(const LoginTicket& ticket, HarvestObserver& observer,
                             HarvestMode mode = HarvestMode::full);

    // "停止获取": the harvest running for `ticket` ends at once as a completed harvest that keeps
    // what it got, marked as stopped. Nothing when no harvest runs for it.
    void stop_harvest(const LoginTicket& ticket);

    // A harvest runs for the current login.
    bool harvest_running() const;
    bool is_current(const LoginTicket& ticket) const;
    // The stored login is usable: user cookies and a login user. A login whose login-user set-up
    // failed is forgotten (its user cookies are cleared), so the next page is a fresh login page.
    bool logged_in() const;
    LoginTicket current_ticket() const;

    // Ends every ticket (running requests abort, the harvest stops), clears the session store,
    // the login user and the harvest; `save_path` and `qzone_link` stay.
    void logout();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelpmoor
