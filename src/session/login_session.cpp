/*
 * Takes a login from the QR fetch through polling to the harvest, and ends it on logout or when a
 * newer page replaces it. Each page has its own ticket state, and the session lock decides which
 * one is current; a poll stores its link, cookies and login user only after checking that under
 * the lock. QR fetches, polls and harvests run with the lock released, so another thread can take
 * it and cancel them. These calls are counted, and the destructor waits for the count to reach
 * zero.
 */
#include "session/login_session.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "model/log.h"
#include "output/result_dir.h"
#include "service/qr_login.h"
#include "session/ticket_state.h"

namespace kelpmoor {

// The state that LoginSession's methods share with TicketPoll. The mutex is not recursive:
// live_locked expects it held, while harvest() and while_current() take it themselves, so neither
// may be called with it held, nor from inside `write`.
struct LoginSession::Impl {
    class TicketPoll;

    explicit Impl(HarvestOptions options) : harvest_options(std::move(options)) {}

    // Runs `write` under the session's lock while `ticket` is the current ticket and has not
    // ended; false otherwise. A logout ends the ticket under the same lock, so nothing written
    // here outlives it.
    template <class Write>
    bool while_current(const LoginTicket::State& ticket, Write&& write) {
        std::lock_guard lock(mutex);
        if (!live_locked(ticket)) return false;
        write();
        return true;
    }

    // Comparing with `current` alone would not do: logout and the destructor cancel the ticket but
    // leave `current` pointing at it.
    bool live_locked(const LoginTicket::State& ticket) const {
        return current.get() == &ticket && !ticket.cancel.cancelled();
    }

    // The harvest of the login of `ticket`, unless one is running for it or the ticket has ended;
    // `fresh` empties the harvest part of the store first.
    std::optional<HarvestOutcome> harvest(LoginTicket::State& ticket, HarvestObserver& observer,
                                          bool fresh, HarvestMode mode) {
        HarvestOptions options = harvest_options;
        options.mode = mode;
        const CancelToken stop;
        {
            // The check and the flag form one locked step, so of two callers arriving together the
            // second gets nullopt. The store is emptied after the check, so a refused call leaves
            // the running harvest's content alone.
            std::lock_guard lock(mutex);
            if (!live_locked(ticket) || ticket.harvest_running) return std::nullopt;
            ticket.harvest_running = true;
            ticket.harvest_stop = stop;
            if (fresh) store.reset_save_content();
        }
        // Runs unlocked because stop_harvest and logout need the mutex to cancel, the first
        // through harvest_stop and the second through the ticket's own token.
        const HarvestOutcome outcome =
            create_card_list_view(session, store, observer, ticket.cancel, options, stop);
        std::lock_guard lock(mutex);
        ticket.harvest_running = false;
        return outcome;
    }

    const HarvestOptions harvest_options;
    SessionStore session;
    ContentStore store;

    mutable std::mutex mutex;  // guards the members below and every ticket's flags
    std::shared_ptr<LoginTicket::State> current;
    std::uint64_t last_id = 0;
    bool result_dir_chosen = false;
    HarvestMode login_harvest_mode = HarvestMode::full;
    // Nested calls count too: a poll inside run_poll_loop raises it from 1 to 2 and back.
    int running_calls = 0;
    std::condition_variable calls_ended;
};

namespace {

// Counts a call that may run on another thread, so the session outlives it.
class RunningCall {
  public:
    // Locks the mutex, as the destructor does, so a method declares it before its own lock_guard:
    // locals die in reverse order, and the guard has let go before the count drops.
    RunningCall(std::mutex& mutex, int& count, std::condition_variable& ended)
        : mutex_(mutex), count_(count), ended_(ended) {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    // Notifies under the lock: once it is released, the waiting session may be gone.
    ~RunningCall() {
        std::lock_guard lock(mutex_);
        --count_;
        ended_.notify_all();
    }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

  private:
    std::mutex& mutex_;
    int& count_;
    std::condition_variable& ended_;
};

}  // namespace

// One poll of one ticket: the status text reaches the ticket and its observer first; only a
// live ticket claims the completion, and everything the completion stores goes through it.
class LoginSession::Impl::TicketPoll : public PollOwner {
  public:
    TicketPoll(Impl& session, LoginTicket::State& ticket, SessionObserver& observer)
        : session_(session), ticket_(ticket), observer_(observer) {}

    void status_read(const std::string& status_text) override {
        if (ticket_.cancel.cancelled()) return;
        {
            std::lock_guard lock(ticket_.mutex);
            ticket_.status_text = status_text;
        }
        // Called after the ticket's lock is released, so an observer may call status_text(), which
        // takes the same lock.
        observer_.status_changed(status_text);
    }

    // Two polls of one ticket may both read a success; the first to get the lock claims it and the
    // other gets false. completion_claimed is never reset, while claimed_ tells finish() that this
    // very poll won.
    bool claim_completion() override {
        std::lock_guard lock(session_.mutex);
        if (!session_.live_locked(ticket_) || ticket_.completion_claimed) return false;
        ticket_.completion_claimed = claimed_ = true;
        return true;
    }

    bool store_qzone_link(const std::string& link) override {
        return session_.while_current(ticket_, [&] { session_.store.set_qzone_link(link); });
    }

    bool store_user_cookies(const CookieMap& cookies) override {
        return session_.while_current(ticket_, [&] { session_.session.set_user_cookies(cookies); });
    }

    // The login user, the result directory, the progress state and the harvest, each only while
    // the ticket lives.
    void post_login() override {
        const UserPtr user = get_login_user_info(session_.session, observer_, ticket_.cancel);
        bool chosen_dir = false;
        HarvestMode mode = HarvestMode::full;
        if (!session_.while_current(ticket_, [&] {
                session_.store.set_now_login_user(user);
                chosen_dir = session_.result_dir_chosen;
                mode = session_.login_harvest_mode;
            })) {
            return;
        }
        // Set before the steps below, so a login that show_login_content refuses still counts as
        // logged in, only without a harvest outcome.
        result_.logged_in = true;
        if (ticket_.cancel.cancelled()) return;
        if (!chosen_dir) create_user_dir(session_.store);
        if (ticket_.cancel.cancelled()) return;
        if (const auto refusal = observer_.show_login_content()) {
            if (!ticket_.cancel.cancelled()) log("登录过程问题：" + *refusal, "ERROR");
            return;
        }
        result_.harvest = session_.harvest(ticket_, observer_, false, mode);
    }

    // A login claimed by this poll whose login user was never set up is forgotten, so the next
    // login page starts afresh instead of a login without a user.
    PollResult finish() {
        if (claimed_ && !result_.logged_in) {
            // The check for the current ticket keeps this from clearing the cookies of a newer
            // login.
            session_.while_current(ticket_, [&] { session_.session.clear_user_cookies(); });
        }
        return result_;
    }

  private:
    Impl& session_;
    LoginTicket::State& ticket_;
    SessionObserver& observer_;
    bool claimed_ = false;
    PollResult result_;
};

LoginSession::LoginSession(HarvestOptions harvest_options)
    : impl_(std::make_unique<Impl>(std::move(harvest_options))) {}

LoginSession::~LoginSession() {
    // Cancelling `current` is enough, since start_login cancels a ticket before replacing it. The
    // wait releases the mutex so that running calls can lower the count, and `lock` is gone before
    // impl_ and its mutex are destroyed.
    std::unique_lock lock(impl_->mutex);
    if (impl_->current) impl_->current->cancel.cancel();
    impl_->calls_ended.wait(lock, [this] { return impl_->running_calls == 0; });
}

SessionStore& LoginSession::session_store() {
    return impl_->session;
}

ContentStore& LoginSession::content_store() {
    return impl_->store;
}

void LoginSession::use_result_dir(std::string path) {
    std::lock_guard lock(impl_->mutex);
    impl_->result_dir_chosen = true;
    impl_->store.set_save_path(std::move(path));
}

void LoginSession::use_harvest_mode(HarvestMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->login_harvest_mode = mode;
}

QrCode LoginSession::start_login(const std::function<bool()>& wanted) {
    const RunningCall call(impl_->mutex, impl_->running_calls, impl_->calls_ended);
    QrCode code;
    {
        std::lock_guard lock(impl_->mutex);
        // `wanted` runs with the mutex held, so it must not call session methods that lock it. On
        // a no, the ticket stays empty, and an empty ticket reads as ended.
        if (wanted && !wanted()) return code;
        // Cancelling and replacing in one locked step leaves no moment with two live tickets. Ids
        // start at 1, as 0 means a ticket never handed out.
        if (impl_->current) impl_->current->cancel.cancel();
        impl_->current = std::make_shared<LoginTicket::State>(++impl_->last_id, kStatusWaiting);
        code.ticket.state_ = impl_->current;
    }
    // A ticket cancelled during this fetch is still returned, but it has already ended.
    code.picture_base64 = QR(impl_->session, code.ticket.cancel());
    return code;
}

std::optional<std::string> LoginSession::refresh_qr(const LoginTicket& ticket,
                                                    SessionObserver& observer) {
    const RunningCall call(impl_->mutex, impl_->running_calls, impl_->calls_ended);
    if (ticket.ended()) return std::nullopt;
    std::optional<std::string> picture = QR(impl_->session, ticket.cancel());
    // Asked again because the ticket may have ended during the fetch; the picture is then dropped.
    // A fetch that merely gave no picture still resets the status text.
    if (ticket.ended()) return std::nullopt;
    {
        std::lock_guard lock(ticket.state_->mutex);
        ticket.state_->status_text = kStatusWaiting;
    }
    observer.status_changed(kStatusWaiting);
    return picture;
}

PollResult LoginSession::poll(const LoginTicket& ticket, SessionObserver& observer) {
    const RunningCall call(impl_->mutex, impl_->running_calls, impl_->calls_ended);
    if (ticket.ended()) return {};
    Impl::TicketPoll owner(*impl_, *ticket.state_, observer);
    update_qr_code_status(impl_->session, owner, ticket.cancel());
    return owner.finish();
}

PollLoopResult LoginSession::run_poll_loop(const LoginTicket& ticket, SessionObserver& observer,
                                           const PollLoopOptions& options) {
    const RunningCall call(impl_->mutex, impl_->running_calls, impl_->calls_ended);
    using Clock = std::chrono::steady_clock;
    const auto past_deadline = [&] {
        return options.deadline && Clock::now() >= *options.deadline;
    };
    PollLoopResult result;
    const auto ended = [&](PollLoopEnd end) {
        result.end = end;
        return result;
    };
    while (true) {
        if (ticket.ended()) return ended(PollLoopEnd::superseded);
        const std::string status = ticket.status_text();
        if (is_final_status(status)) return ended(PollLoopEnd::final_status);
        if (past_deadline()) return ended(PollLoopEnd::deadline);
        if (options.log_status) log(status, "INFO");
        if (PollResult poll_result = poll(ticket, observer); poll_result.harvest) {
            result.harvest = poll_result.harvest;
        }
        // Checked before the pause, so a login that has just completed returns at once. The ticket
        // comes first: a logout during the harvest gives superseded even if the status text is
        // final.
        if (ticket.ended()) return ended(PollLoopEnd::superseded);
        if (is_final_status(ticket.status_text())) return ended(PollLoopEnd::final_status);
        auto pause = std::chrono::duration_cast<Clock::duration>(options.interval);
        // With an interval of 2000 ms and 500 ms left, the pause is 500 ms and the check at the
        // top then returns deadline. If the poll overran the deadline, the pause is negative and
        // the wait is skipped.
        if (options.deadline) pause = std::min(pause, *options.deadline - Clock::now());
        if (pause > Clock::duration::zero() && !ticket.cancel().wait_for(pause)) {
            return ended(PollLoopEnd::superseded);
        }
    }
}

HarvestOutcome LoginSession::reharvest(const LoginTicket& ticket, HarvestObserver& observer,
                                       HarvestMode mode) {
    const RunningCall call(impl_->mutex, impl_->running_calls, impl_->calls_ended);
    if (ticket.ended() || !logged_in()) return HarvestOutcome::cancelled;
    {
        std::lock_guard lock(impl_->mutex);
        // logged_in() looks only at the stores, and start_login does not clear them, so an earlier
        // login can satisfy it. This flag shows that the ticket itself completed a login.
        if (!ticket.state_->completion_claimed) return HarvestOutcome::cancelled;
    }
    return impl_->harvest(*ticket.state_, observer, true, mode).value_or(HarvestOutcome::cancelled);
}

void LoginSession::stop_harvest(const LoginTicket& ticket) {
    std::lock_guard lock(impl_->mutex);
    if (ticket.state_ && impl_->live_locked(*ticket.state_) && ticket.state_->harvest_running) {
        ticket.state_->harvest_stop.cancel();
    }
}

bool LoginSession::harvest_running() const {
    std::lock_guard lock(impl_->mutex);
    // After a logout this stays true until the cancelled harvest has returned, because `current`
    // is kept.
    return impl_->current && impl_->current->harvest_running;
}

bool LoginSession::is_current(const LoginTicket& ticket) const {
    if (!ticket.state_) return false;
    std::lock_guard lock(impl_->mutex);
    return impl_->live_locked(*ticket.state_);
}

bool LoginSession::logged_in() const {
    return impl_->session.user_cookies().has_value() && impl_->store.now_login_user() != nullptr;
}

LoginTicket LoginSession::current_ticket() const {
    std::lock_guard lock(impl_->mutex);
    LoginTicket ticket;
    ticket.state_ = impl_->current;
    return ticket;
}

void LoginSession::logout() {
    // One lock covers it all: a poll's write of cookies or login user either came before and is
    // wiped here, or comes later and finds the ticket ended.
    std::lock_guard lock(impl_->mutex);
    if (impl_->current) impl_->current->cancel.cancel();
    impl_->session.clear();
    impl_->store.reset_save_content();
    impl_->store.set_now_login_user(nullptr);
}

}  // namespace kelpmoor
