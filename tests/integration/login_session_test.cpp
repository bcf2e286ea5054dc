// The session layer against the local simulator: the poll loop, login tickets, the post-login
// sequence, one completion and one harvest per login, and logout.
#include "session/login_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/log.h"
#include "qzone_sim.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

using namespace std::chrono_literals;

// Looked for in the simulator's request log, together with the page size, to count harvested
// pages.
constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

// Sets the interval alone; the deadline and other options keep their defaults.
PollLoopOptions every(std::chrono::milliseconds interval) {
    PollLoopOptions options;
    options.interval = interval;
    return options;
}

// Everything a login shows and logs, as one ordered list of events ("status …", "log INFO …",
// "progress state", ...), from any number of threads.
class Events {
  public:
    // Called by observers and log sinks on different threads, so the order of the list is the
    // order in which they took the lock.
    void add(std::string event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        // Notified after the lock is released, so a woken waiter does not at once block on the
        // mutex.
        changed_.notify_all();
    }
    // Returns a copy, which the caller can compare while other threads go on adding.
    std::vector<std::string> all() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Matches the whole event, unlike index_of and wait_for_event, which match a prefix. After
    // "page 12" alone, count("page 1") is 0 while index_of("page 1") finds it.
    std::size_t count(const std::string& event) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }
    // The position of the first event that starts with `prefix`, or -1.
    long index_of(const std::string& prefix) const {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].rfind(prefix, 0) == 0) return static_cast<long>(i);
        }
        return -1;
    }
    // The condition is tested under the lock before waiting, so an event that came earlier is not
    // lost and the call returns at once. There is no timeout: an event that does not come hangs
    // the test.
    void wait_for_event(const std::string& prefix) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::any_of(events_.begin(), events_.end(),
                               [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
        });
    }

  private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Turns the session's callbacks into events, leaving out values that a test could not predict. It
// keeps a reference to the Events, which must outlive it and may be shared by several observers.
class RecordingObserver : public SessionObserver {
  public:
    explicit RecordingObserver(Events& events) : events_(events) {}

    std::function<void(const std::string&)> on_status;  // runs after the status is recorded
    bool refuse_progress_state = false;

    void status_changed(const std::string& text) override {
        events_.add("status " + text);
        // Called with no Events lock held, so a test can call back into the session from here, in
        // the middle of a poll.
        if (on_status) on_status(text);
    }
    std::optional<std::string> show_login_content() override {
        // A returned text refuses the progress state and nullopt accepts it. A refusal records no
        // event, so a count of 0 proves that the state was not shown.
        if (refuse_progress_state) return "没有登录页";
        events_.add("progress state");
        return std::nullopt;
    }
    void avatar_known(const std::string&) override { events_.add("avatar"); }
    void nickname_known(const std::string& nickname) override {
        events_.add("nickname " + nickname);
    }
    void progress_text(const std::string& text) override { events_.add("progress text " + text); }
    // Records the page number alone; tests wait for "page 1" to know that a harvest is under way.
    void progress(double, std::int64_t page, std::int64_t, std::size_t) override {
        events_.add("page " + std::to_string(page));
    }
    void harvest_ended(const HarvestOutcome& outcome) override {
        // A cancelled or failed harvest leaves no event, so "dashboard" stands for a completed
        // one.
        if (outcome == HarvestOutcome::completed) events_.add("dashboard");
    }

  private:
    Events& events_;
};

// Collects log records and observer calls in one list, so that a test can check their order across
// both. start() must come before the LoginSession makes its first request, because it sets the
// address the services use.
class LoginSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_sink_ = set_log_sink([this](const LogRecord& record) {
            // Progress records are dropped so that they do not appear among the events a test
            // compares.
            if (record.message.rfind("当前进度", 0) == 0) return;
            events_.add("log " + record.level + " " + record.message);
        });
    }
    void TearDown() override {
        if (sim_) {
            // The streamed part is evaluated only when the expectation fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(sim_->violations().empty()) << sim_->violations().front();
        }
        // The sink points into this fixture and must be gone before the fixture is destroyed.
        set_log_sink(previous_sink_);
        set_service_root("");
    }

    void start(sim::SimOptions options) {
        sim_ = std::make_unique<sim::Simulator>(std::move(options));
        sim_->start();
        set_service_root(sim_->root());
    }

    std::size_t feed_pages_requested() const {
        std::size_t pages = 0;
        for (const std::string& request : sim_->request_log()) {
            // The count probe uses the same path, so the page size tells harvested pages apart.
            // The closing "&" keeps a value such as count=1000 from matching.
            if (request.find(kFeedPath) != std::string::npos &&
                request.find("&count=100&") != std::string::npos)
                ++pages;
        }
        return pages;
    }

    // Covers the harvested lists and the login user of a snapshot. The stored link is not part of
    // this test.
    static bool holds_nothing(const ContentData& data) {
        return data.all_messages.empty() && data.friends.empty() && data.user_says.empty() &&
               data.leaves.empty() && data.forward.empty() && data.other.empty() &&
               data.most_interactive_user.empty() && !data.now_login_user;
    }

    Events events_;
    LogSink previous_sink_;
    std::unique_ptr<sim::Simulator> sim_;
};

TEST_F(LoginSessionTest, PollLoopShowsEachStatusBeforeTheCompletionAndStopsWhenFinal) {
    sim::SimOptions options;
    options.polls_before_outcome = 2;
    start(options);
    LoginSession login;
    // Sends the harvest's results to the test's temporary directory.
    login.use_result_dir(::testing::TempDir());
    const QrCode code = login.start_login();
    ASSERT_TRUE(code.picture_base64);
    EXPECT_EQ(code.ticket.status_text(), kStatusWaiting);
    RecordingObserver observer(events_);

    // The loop returns after the completing poll has also run the harvest, so the checks below
    // need no waiting.
    EXPECT_EQ(login.run_poll_loop(code.ticket, observer, every(5ms)), PollLoopEnd::final_status);

    // The first entry is logged by start_login, before an observer exists, and so has no status
    // event. After that each status is shown before it is logged, and the success is logged as a
    // welcome instead of an INFO record.
    const std::vector<std::string> expected_start{
        std::string("log INFO ") + kStatusWaiting,
        std::string("status ") + kStatusNotExpired,
        std::string("log INFO ") + kStatusNotExpired,
        std::string("status ") + kStatusConfirming,
        std::string("log INFO ") + kStatusConfirming,
        std::string("status ") + kStatusLoggedIn,
        "log SUCCESS 登录成功,欢迎您，o010001",
        "avatar",
        "nickname 测试用户",
    };
    const std::vector<std::string> events = events_.all();
    // ASSERT, because the range built below would run past the end of a shorter list.
    ASSERT_GE(events.size(), expected_start.size());
    // Just the beginning is compared exactly; the number of harvest events that follow depends on
    // the feed.
    EXPECT_EQ(std::vector(events.begin(), events.begin() + expected_start.size()), expected_start);
    EXPECT_LT(events_.index_of("progress state"), events_.index_of("progress text"));
    EXPECT_EQ(events.back(), "dashboard");
    // Two polls before the outcome plus the one that reads it.
    EXPECT_EQ(sim_->request_count("/ptqrlogin"), 3u) << "no poll after the final status";
    EXPECT_TRUE(login.logged_in());
    EXPECT_EQ(code.ticket.status_text(), kStatusLoggedIn);
    EXPECT_EQ(feed_pages_requested(), 3u);
}

TEST_F(LoginSessionTest, PollLoopEndsOnFinalStatusDeadlineOrLogout) {
    {
        SCOPED_TRACE("expired: the first poll runs at once, no completion");
        sim::SimOptions options;
        options.outcome = sim::QrOutcome::expired;
        options.polls_before_outcome = 0;
        start(options);
        LoginSession login;
        login.use_result_dir(::testing::TempDir());
        const QrCode code = login.start_login();
        RecordingObserver observer(events_);
        // With an hour between polls, a prompt return shows that no pause comes before the first
        // poll or after a final status.
        EXPECT_EQ(login.run_poll_loop(code.ticket, observer, every(1h)), PollLoopEnd::final_status);
        EXPECT_EQ(code.ticket.status_text(), kStatusExpired);
        EXPECT_EQ(sim_->request_count("/check_sig"), 0u);
        sim_->stop();
    }
    {
        SCOPED_TRACE("never scanned: the deadline");
        sim::SimOptions options;
        // A thousand polls with 5 ms pauses take at least about five seconds, so the 100 ms
        // deadline comes first.
        options.polls_before_outcome = 1000;
        start(options);
        LoginSession login;
        login.use_result_dir(::testing::TempDir());
        const QrCode code = login.start_login();
        RecordingObserver observer(events_);
        PollLoopOptions loop = every(5ms);
        // Set after start_login, so fetching the QR code does not use up the time.
        loop.deadline = std::chrono::steady_clock::now() + 100ms;
        EXPECT_EQ(login.run_poll_loop(code.ticket, observer, loop), PollLoopEnd::deadline);
        // A deadline ends the loop but not the ticket, whereas logout ends both.
        EXPECT_FALSE(code.ticket.ended());
        sim_->stop();
    }
    {
        SCOPED_TRACE("logout during the pause between polls ends the wait");
        start({});
        LoginSession login;
        login.use_result_dir(::testing::TempDir());
        const QrCode code = login.start_login();
        // A list of its own: events_ already holds this status from the block above, and the wait
        // below would return at once.
        Events events;
        RecordingObserver observer(events);
        std::atomic<bool> ended{false};
        std::thread poller([&] {
            // Within the test's time an hour's pause can end only through the logout. The
            // expectation runs on the poller thread.
            EXPECT_EQ(login.run_poll_loop(code.ticket, observer, every(1h)),
                      PollLoopEnd::superseded);
            ended = true;
        });
        // Makes sure that the one expected poll has reported before the logout.
        events.wait_for_event(std::string("status ") + kStatusNotExpired);
        login.logout();
        poller.join();
        EXPECT_EQ(sim_->request_count("/ptqrlogin"), 1u);
        EXPECT_TRUE(ended.load());
        EXPECT_TRUE(code.ticket.ended());
        EXPECT_FALSE(login.is_current(code.ticket));
    }
    {
        SCOPED_TRACE("the session's end waits for the loop it ends");
        // Held by pointer so that it can be destroyed while the loop still runs. This block goes
        // on using the simulator started by the block above.
        auto login = std::make_unique<LoginSession>();
        const QrCode code = login->start_login();
        Events events;
        RecordingObserver observer(events);
        // Starts with a value other than the expected one, so a loop that did not store its end
        // fails the check.
        PollLoopEnd end = PollLoopEnd::final_status;
        // The raw pointer is captured by value before the thread starts, because reset() changes
        // the unique_ptr that the thread would otherwise read.
        std::thread poller([&, session = login.get()] {
            end = session->run_poll_loop(code.ticket, observer, every(1h)).end;
        });
        events.wait_for_event("status ");
        // The destructor has to end the loop and wait for it, since the poller is still inside a
        // member function of this object.
        login.reset();
        poller.join();
        EXPECT_EQ(end, PollLoopEnd::superseded);
        EXPECT_TRUE(code.ticket.ended());
    }
}

TEST_F(LoginSessionTest, SupersededTicketNeverCompletesNorWrites) {
    sim::SimOptions options;
    options.polls_before_outcome = 0;
    options.feed_items = 120;
    start(options);
    LoginSession login;
    login.use_result_dir(::testing::TempDir());
    const QrCode first = login.start_login();

    // The first page's poll reads the success, and a second page is built before it claims it.
    QrCode second;
    RecordingObserver old_observer(events_);
    // start_login runs inside poll here, between reading the success and claiming it, and ends the
    // first ticket. While poll calls the observer it must therefore hold no non-recursive lock
    // that start_login takes.
    old_observer.on_status = [&](const std::string&) { second = login.start_login(); };
    const PollResult old_poll = login.poll(first.ticket, old_observer);
    // The success was read, but the ticket had ended by the time of the claim, so the old poll
    // completes nothing and the checks below find no link and no cookies.
    EXPECT_FALSE(old_poll.logged_in);
    EXPECT_FALSE(old_poll.harvest);
    EXPECT_TRUE(first.ticket.ended());
    EXPECT_EQ(sim_->request_count("/check_sig"), 0u);
    EXPECT_EQ(login.content_store().qzone_link(), "");
    EXPECT_FALSE(login.session_store().user_cookies());
    // Polling the ended ticket makes no request and must not report a status either, since
    // on_status would then replace the second ticket too.
    EXPECT_EQ(login.poll(first.ticket, old_observer).logged_in, false);
    EXPECT_EQ(sim_->request_count("/ptqrlogin"), 1u) << "an ended ticket does not poll";

    Events new_events;
    RecordingObserver new_observer(new_events);
    // A single poll of the current ticket carries out the completion and the harvest and returns
    // the outcome of both.
    const PollResult new_poll = login.poll(second.ticket, new_observer);
    EXPECT_TRUE(new_poll.logged_in);
    EXPECT_EQ(new_poll.harvest, HarvestOutcome::completed);
    EXPECT_EQ(sim_->request_count("/check_sig"), 1u);
    EXPECT_FALSE(login.content_store().snapshot().all_messages.empty());
}

TEST_F(LoginSessionTest, ConcurrentPollersCompleteOnceAndHarvestOnce) {
    sim::SimOptions options;
    options.polls_before_outcome = 2;
    options.feed_items = 250;
    start(options);
    LoginSession login;
    login.use_result_dir(::testing::TempDir());
    const QrCode code = login.start_login();
    RecordingObserver observer(events_);
    // Two more pollers of the same page, as a press of "更新状态" beside the page's own poller.
    std::vector<std::thread> pollers;
    for (int i = 0; i < 2; ++i) {
        pollers.emplace_back([&] {
            // Each poller has its own observer, but they share events_, so the counts below cover
            // the three pollers together.
            RecordingObserver own(events_);
            // Ends when the ticket ends or shows a final status, whichever thread brought that
            // about. There is no pause between polls, to make overlapping claims likely.
            while (!code.ticket.ended() && !is_final_status(code.ticket.status_text())) {
                login.poll(code.ticket, own);
            }
        });
    }
    EXPECT_EQ(login.run_poll_loop(code.ticket, observer, every(1ms)), PollLoopEnd::final_status);
    // Another thread may have won the completion and still be harvesting when the loop above
    // returns, so the counts are read after the joins.
    for (auto& poller : pollers) poller.join();

    EXPECT_EQ(sim_->request_count("/check_sig"), 1u);
    EXPECT_EQ(events_.count("progress state"), 1u);
    EXPECT_EQ(events_.count("dashboard"), 1u);
    // 250 items at 100 a page make three pages; a second harvest would show up as more.
    EXPECT_EQ(feed_pages_requested(), 3u);
    const std::size_t harvested = login.content_store().snapshot().all_messages.size();
    EXPECT_GT(harvested, 0u);

    // "重新获取内容": the store is emptied and filled again, once.
    EXPECT_EQ(login.reharvest(code.ticket, observer), HarvestOutcome::completed);
    // The same size as before shows that the store was emptied first and not added to.
    EXPECT_EQ(login.content_store().snapshot().all_messages.size(), harvested);
    // Three pages from the login's harvest and three from this one.
    EXPECT_EQ(feed_pages_requested(), 6u);
    login.logout();
    // After logout the ticket is no longer current, so the harvest is cancelled before it asks for
    // a page and the total stays at six.
    EXPECT_EQ(login.reharvest(code.ticket, observer), HarvestOutcome::cancelled);
    EXPECT_EQ(feed_pages_requested(), 6u);
}

TEST_F(LoginSessionTest, LogoutDuringTheHarvestLeavesNothingOfTheOldLogin) {
    sim::SimOptions options;
    options.polls_before_outcome = 0;
    // 5000 items make 50 pages of 100, and the latency slows the answers, so the logout falls
    // while pages are still outstanding.
    options.feed_items = 5000;
    options.latency = 10ms;
    start(options);
    LoginSession login;
    login.use_result_dir(::testing::TempDir());
    const QrCode code = login.start_login();
    RecordingObserver observer(events_);
    PollLoopEnd end = PollLoopEnd::final_status;
    std::thread poller([&] { end = login.run_poll_loop(code.ticket, observer).end; });
    // Waits until the harvest has reported a page, so the logout interrupts work that has really
    // begun.
    events_.wait_for_event("page 1");
    login.logout();
    // The store is examined after the join, so that a late write by the old harvest would be seen.
    poller.join();

    EXPECT_EQ(end, PollLoopEnd::superseded);
    EXPECT_EQ(events_.count("dashboard"), 0u);
    EXPECT_TRUE(holds_nothing(login.content_store().snapshot()));
    EXPECT_FALSE(login.session_store().user_cookies());
    EXPECT_FALSE(login.session_store().qrsig());
    EXPECT_FALSE(login.logged_in());
    // Fewer than the 50 pages of the full feed shows that the harvest stopped early.
    EXPECT_LT(feed_pages_requested(), 50u);
    EXPECT_EQ(login.reharvest(code.ticket, observer), HarvestOutcome::cancelled);
}

TEST_F(LoginSessionTest, FailedPostLoginStepsEndTheSequence) {
    struct Case {
        const char* name;
        bool nickname_without_data;
        bool refuse_progress_state;
        bool logged_in;  // a login whose user could not be set up is forgotten
    };
    // In the first case the nickname answer has no data and the login is forgotten. In the second
    // the user is set up but the observer refuses the progress state, so the login stays and the
    // harvest does not start.
    const Case cases[] = {
        {"login user", true, false, false},
        {"progress state", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options;
        options.polls_before_outcome = 0;
        options.nickname_without_data = c.nickname_without_data;
        start(options);
        Events events;
        // Replaces the fixture's sink for this case, so that log records and observer calls land
        // in the same local list. The fixture's sink is returned and kept.
        const LogSink sink = set_log_sink([&](const LogRecord& record) {
            events.add("log " + record.level + " " + record.message);
        });
        LoginSession login;
        login.use_result_dir(::testing::TempDir());
        const QrCode code = login.start_login();
        RecordingObserver observer(events);
        observer.refuse_progress_state = c.refuse_progress_state;
        EXPECT_EQ(login.run_poll_loop(code.ticket, observer), PollLoopEnd::final_status);
        // Restored before the local events is destroyed. The check above is an EXPECT, as an
        // ASSERT would return early and leave the sink pointing at it.
        set_log_sink(sink);

        EXPECT_GE(events.index_of("log ERROR 登录过程问题："), 0);
        EXPECT_EQ(events.count("progress state"), 0u);
        // Neither failure gets as far as requesting a feed page.
        EXPECT_EQ(feed_pages_requested(), 0u);
        EXPECT_EQ(login.logged_in(), c.logged_in);
        EXPECT_EQ(login.session_store().user_cookies().has_value(), c.logged_in);
        // The link is stored before the step that fails and stays even when the login itself is
        // forgotten.
        EXPECT_NE(login.content_store().qzone_link(), "");
        EXPECT_TRUE(code.ticket.status_text() == kStatusLoggedIn);
        sim_->stop();
    }
}

}  // namespace
}  // namespace kelpmoor
