// Whole harvests over loopback: the real client against the simulator's generated feeds.
#include <gtest/gtest.h>

#include <regex>

#include "harvest/harvest_driver.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "session/login_user.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

// Runs create_card_list_view against a simulator and compares the records one run leaves: requests
// the simulator logged, calls the observer received, lines the log sink caught and the contents of
// the store. start_and_login comes first, because it points the global service root at the
// simulator and fills the session and store the harvest reads. These records live in the fixture,
// so a test that harvests in a loop clears what it compares between passes.
constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

// Keeps the harvest's events in the order they arrive, so tests can compare whole sequences.
// Assigning {} to it empties the records and drops the on_progress hook as well.
struct RecordingObserver : HarvestObserver {
    std::vector<std::string> texts;
    std::vector<std::pair<std::int64_t, std::int64_t>> pages;  // (page, total)
    std::vector<double> fractions;
    std::size_t items = 0;
    std::map<std::string, std::int64_t> storage;
    std::vector<std::string> end_steps;  // the endings the end event reported
    // Lets a test act from inside a running harvest, such as cancelling it after a given page.
    // Left empty, it is skipped.
    std::function<void()> on_progress;

    void progress_text(const std::string& text) override { texts.push_back(text); }
    void progress(double fraction, std::int64_t page, std::int64_t total,
                  std::size_t so_far) override {
        fractions.push_back(fraction);
        pages.emplace_back(page, total);
        items = so_far;
        // Runs after the page is recorded, so a hook that reads pages.size() counts the page just
        // reported.
        if (on_progress) on_progress();
    }
    void store_message_count(const std::string& key, std::int64_t count) override {
        storage[key] = count;
    }
    void harvest_ended(const HarvestOutcome& outcome) override {
        // Indexed by the numeric value of the ending, so the names must stay in the order of the
        // enumeration's values; a new ending needs its name at the same position.
        static const char* const kEndings[] = {"completed", "incomplete", "login expired",
                                               "cancelled", "failed"};
        end_steps.push_back(kEndings[static_cast<int>(outcome.ending())]);
    }
};

class HarvestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink captures this fixture, so TearDown has to put the previous one back before the
        // fixture is destroyed. The lock keeps log_ sound if records come from more than one
        // thread.
        previous_sink_ = set_log_sink([this](const LogRecord& r) {
            std::lock_guard lock(log_mutex_);
            log_.push_back(r);
        });
    }
    void TearDown() override {
        set_log_sink(previous_sink_);
        set_service_root("");
    }

    // Starts a simulator with `items` items and logs in through the real protocol.
    void start_and_login(sim::SimOptions options) {
        // Overrides whatever the caller set, so that the login outcome is due without waiting
        // polls.
        options.polls_before_outcome = 0;
        // A test that calls this again replaces the earlier simulator; the service root must then
        // be set anew, as the next lines do.
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        set_service_root(sim_->root());
        ASSERT_TRUE(QR(session_));
        LoginUserObserver user_observer;
        // The callback fetches the user's details and stores them. The last assertion of this
        // function checks that it ran and delivered a user, which the harvest needs.
        fixtures::StoreLogin login(session_, store_, [&] {
            store_.set_now_login_user(get_login_user_info(session_, user_observer));
        });
        bool completed = false;
        // Stops at the first poll that reports a login and gives up after five, so a login that
        // does not complete fails the test rather than hanging it.
        for (int i = 0; i < 5 && !completed; ++i) completed = login.poll().logged_in;
        ASSERT_TRUE(completed);
        ASSERT_TRUE(store_.now_login_user());
    }

    // Picks page requests out of the simulator's log, in the order sent. Probe requests go to the
    // same path but do not ask for 100 items, so the count tells them apart. Retries of a page
    // appear as separate lines. The closing & keeps a count such as 1000 from matching.
    std::vector<std::string> feed_requests() const {
        std::vector<std::string> out;
        for (const auto& line : sim_->request_log()) {
            if (line.find(kFeedPath) != std::string::npos &&
                line.find("&count=100&") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    // An empty level selects messages of every level. The result is a copy made under the lock, so
    // callers can search it freely.
    std::vector<std::string> log_lines(const std::string& level = "") {
        std::lock_guard lock(log_mutex_);
        std::vector<std::string> out;
        for (const auto& r : log_) {
            if (level.empty() || r.level == level) out.push_back(r.message);
        }
        return out;
    }
    // Compares the whole message, not a part of it.
    bool logged(const std::string& message) {
        const auto lines = log_lines();
        return std::find(lines.begin(), lines.end(), message) != lines.end();
    }
    void clear_log() {
        std::lock_guard lock(log_mutex_);
        log_.clear();
    }
    std::vector<std::string> progress_lines() {
        std::vector<std::string> out;
        for (const auto& m : log_lines("INFO")) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (m.rfind("当前进度：", 0) == 0) out.push_back(m);
        }
        return out;
    }

    std::unique_ptr<sim::Simulator> sim_;
    SessionStore session_;
    ContentStore store_;
    RecordingObserver observer_;
    CancelToken cancel_;
    std::mutex log_mutex_;
    std::vector<LogRecord> log_;
    LogSink previous_sink_;
};

// One feed size with the offsets that must be requested, in order, and the exact progress lines. A
// page that brings no items is requested but gets no line: with 100 items offset 100 is asked for,
// yet one line is expected.
struct FeedCase {
    std::size_t items;
    std::vector<std::string> offsets;
    std::vector<std::string> progress;
};

void PrintTo(const FeedCase& c, std::ostream* out) {
    *out << c.items << " items";
}

class WholeHarvest : public HarvestTest, public ::testing::WithParamInterface<FeedCase> {};

TEST_P(WholeHarvest, RequestsEveryPageShowsProgressAndCleans) {
    const FeedCase& c = GetParam();
    sim::SimOptions options;
    options.feed_items = c.items;
    start_and_login(options);

    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::completed);

    const auto requests = feed_requests();
    // Fatal on a mismatch, because the loop below uses the same index for both lists.
    ASSERT_EQ(requests.size(), c.offsets.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // The closing & makes the offset match whole; without it "&offset=10" would also be found
        // in "&offset=100".
        EXPECT_NE(requests[i].find("&offset=" + c.offsets[i] + "&"), std::string::npos)
            << requests[i];
    }
    EXPECT_EQ(progress_lines(), c.progress);
    EXPECT_EQ(observer_.items, c.items);
    EXPECT_EQ(observer_.texts,
              (std::vector<std::string>{"获取空间消息数量中...", "获取空间消息列表中..."}));
    // The stored number is the index of the last item, not the number of items: 249 for a feed of
    // 250, and -1 for an empty feed.
    EXPECT_EQ(observer_.storage.at("10001_message_count"), static_cast<std::int64_t>(c.items) - 1);
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"completed"});

    const auto data = store_.snapshot();
    // After cleaning, the combined list holds as many entries as the four lists together. The
    // cancelled harvest further down shows the state before cleaning, where the four lists are not
    // filled yet.
    EXPECT_EQ(data.all_messages.size(),
              data.user_says.size() + data.leaves.size() + data.forward.size() + data.other.size());
    if (c.items > 0) {
        EXPECT_FALSE(data.all_messages.empty());
    }
    EXPECT_TRUE(data.most_interactive_user.size() <= 10);
    const auto successes = log_lines("SUCCESS");
    EXPECT_NE(std::find(successes.begin(), successes.end(), "获取成功！"), successes.end());
    EXPECT_TRUE(sim_->violations().empty()) << sim_->violations().front();
}

// The percentage is the page index over the last page index, while the total shown is rounded
// separately. With 199 items the last index is 1 and the total is 2, so page 1 of 2 already reads
// 100.0%. With one page the only index is 0, which also reads 100.0%.
INSTANTIATE_TEST_SUITE_P(
    Feeds, WholeHarvest,
    ::testing::Values(
        FeedCase{0, {"0"}, {}}, FeedCase{1, {"0"}, {"当前进度：100.0%  第 0 页/共 0 页"}},
        FeedCase{100, {"0", "100"}, {"当前进度：100.0%  第 0 页/共 1 页"}},
        FeedCase{199,
                 {"0", "100"},
                 {"当前进度：0.0%  第 0 页/共 2 页", "当前进度：100.0%  第 1 页/共 2 页"}},
        FeedCase{250,
                 {"0", "100", "200"},
                 {"当前进度：0.0%  第 0 页/共 2 页", "当前进度：50.0%  第 1 页/共 2 页",
                  "当前进度：100.0%  第 2 页/共 2 页"}}),
    [](const auto& info) { return "items" + std::to_string(info.param.items); });

TEST(ProgressLine, OneDecimalTiesToEvenAndPageTotals) {
    // 1/16 is exactly 6.25%, a true tie in binary, so it settles on the even digit 6.2. Rounding
    // ties upwards would give 6.3.
    EXPECT_EQ(progress_line(1.0 / 16, 1, 16), "当前进度：6.2%  第 1 页/共 16 页");
    EXPECT_EQ(progress_line(0.0, 0, 2), "当前进度：0.0%  第 0 页/共 2 页");
    EXPECT_EQ(progress_line(2.0 / 3, 2, 3), "当前进度：66.7%  第 2 页/共 3 页");
    // Each row is the last item's index, the last page index and the total shown. The page index
    // is the count divided by 100 and cut, with -1 held at 0. The total rounds the same quotient
    // with ties to even: 50 gives 0, 150 gives 2, 250 stays at 2 and 350 gives 4. Index and total
    // therefore differ for 150 and 350 but agree for 250.
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> counts = {
        {-1, 0, 0},  {0, 0, 0},   {50, 0, 0},  {99, 0, 1},  {100, 1, 1},
        {150, 1, 2}, {199, 1, 2}, {250, 2, 2}, {350, 3, 4}, {5000000, 50000, 50000}};
    for (const auto& [count, last, total] : counts) {
        EXPECT_EQ(last_page_index(count), last) << count;
        EXPECT_EQ(shown_page_total(count), total) << count;
    }
}

// Pauses and throttled waits short enough for tests; the tries themselves are real.
HarvestOptions quick_retries() {
    HarvestOptions options;
    // Two pauses mean three tries for a page: the first, then one after each pause. The request
    // counts expected below rest on this.
    options.retry_pauses = {std::chrono::milliseconds(1), std::chrono::milliseconds(1)};
    options.throttle.waits = {std::chrono::milliseconds(100), std::chrono::milliseconds(200)};
    options.throttle.longest_wait = std::chrono::milliseconds(200);
    return options;
}

TEST_F(HarvestTest, PageThatStillFailsAfterItsTriesIsCountedAndTheEndSaysSo) {
    sim::SimOptions options;
    options.feed_items = 250;
    // The rule starts at the second page request and covers three, so requests 2, 3 and 4 fail.
    // These are all the tries of page 1; page 2 is request 5 and is answered.
    options.faults = {{sim::Endpoint::feed_page, sim::Fault::status_500, 2, 3}};
    start_and_login(options);
    const HarvestOutcome outcome =
        create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
    // Comparing with completed says that the paging ran to its end, not that every page came. The
    // loss shows in failed_pages and in the ending given to the observer, "incomplete".
    EXPECT_EQ(outcome, HarvestOutcome::completed);
    EXPECT_EQ(outcome.failed_pages, 1);
    EXPECT_FALSE(outcome.session_expired);
    EXPECT_EQ(feed_requests().size(), 5u) << "page 1 is tried three times";
    // The failed page gets no progress line, so the display goes from page 0 straight to page 2.
    EXPECT_EQ(progress_lines(), (std::vector<std::string>{"当前进度：0.0%  第 0 页/共 2 页",
                                                          "当前进度：100.0%  第 2 页/共 2 页"}));
    const auto errors = log_lines("ERROR");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "处理消息时发生错误: 第 1 页获取失败：服务回应状态 500");
    EXPECT_EQ(errors[1], "获取完成，1 页获取失败，内容可能不完整");
    EXPECT_FALSE(logged("获取成功！"));
    // 250 items less the 100 on the failed page.
    EXPECT_EQ(observer_.items, 150u);
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"incomplete"});
    const auto data = store_.snapshot();
    EXPECT_EQ(data.loss.failed_pages, 1);
    EXPECT_FALSE(data.user_says.empty()) << "what came is cleaned";
}

// A page asked to slow down is asked again after a longer wait and not counted as failed, and a
// body with a byte that is not UTF-8 is read with U+FFFD in its place: its items are kept, and
// the repaired pages are counted and said at WARNING.
TEST_F(HarvestTest, ThrottledAndRepairedPagesLoseNothing) {
    sim::SimOptions options;
    options.feed_items = 250;
    // Rules count page requests, not pages. Request 1 is page 0 and comes damaged, 2 and 3 are
    // throttled tries of page 1, 4 answers it, and 5 is page 2, damaged again. That gives two
    // repaired pages and two throttled answers.
    options.faults = {{sim::Endpoint::feed_page, sim::Fault::throttled, 2, 2},
                      {sim::Endpoint::feed_page, sim::Fault::invalid_utf8, 1, 1},
                      {sim::Endpoint::feed_page, sim::Fault::invalid_utf8, 5, 1}};
    start_and_login(options);
    const HarvestOutcome outcome =
        create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
    EXPECT_EQ(outcome.ending(), HarvestOutcome::Ending::completed);
    EXPECT_EQ(outcome.items, 250u);
    EXPECT_EQ(outcome.throttled_answers, 2);
    // The two waits, and the pause before the last page that the first sound answer halved.
    EXPECT_EQ(outcome.throttle_wait, std::chrono::milliseconds(100 + 200 + 25));
    // 325 ms is written with one decimal, hence 0.3.
    EXPECT_TRUE(logged("服务 2 次要求放慢请求，共等待 0.3 秒"));
    EXPECT_EQ(outcome.repaired_pages, 2);
    EXPECT_EQ(feed_requests().size(), 5u) << "page 1 three times, the others once";
    EXPECT_EQ(log_lines("WARNING"),
              (std::vector<std::string>{
                  "服务繁忙，要求放慢请求，0.1 秒后重试（服务回应错误码 -10001（使用人数过多））",
                  "服务繁忙，要求放慢请求，0.2 秒后重试（服务回应错误码 -10001（使用人数过多））",
                  "2 页的回应含有无效的 UTF-8 字节，已用替换字符（U+FFFD）修复并保留其内容"}));
    EXPECT_TRUE(log_lines("ERROR").empty());
    EXPECT_TRUE(logged("获取成功！"));
}

TEST_F(HarvestTest, RetriedPageThatRecoversLosesNothing) {
    sim::SimOptions options;
    options.feed_items = 250;
    // Requests 2 and 3 fail and the third try, request 4, succeeds. An error is logged once a page
    // has used up its tries, so this run must log none.
    options.faults = {{sim::Endpoint::feed_page, sim::Fault::status_502, 2, 2}};
    start_and_login(options);
    const HarvestOutcome outcome =
        create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
    EXPECT_EQ(outcome, HarvestOutcome::completed);
    EXPECT_FALSE(outcome.incomplete());
    EXPECT_EQ(observer_.items, 250u);
    EXPECT_EQ(feed_requests().size(), 5u);
    EXPECT_TRUE(log_lines("ERROR").empty());
    EXPECT_TRUE(logged("获取成功！"));
}

// Every feed request failing: the probe gives its estimate, the page loop stops after a run of
// failed pages, and the end names them.
TEST_F(HarvestTest, EveryFeedRequestFailingEndsAfterARunOfFailedPages) {
    // The two passes fail in different ways: first the service answers with an error status, then
    // nothing listens at all. Both must end alike.
    for (const bool unreachable : {false, true}) {
        SCOPED_TRACE(unreachable ? "unreachable" : "status 500");
        clear_log();
        observer_ = {};
        sim::SimOptions options;
        options.feed_items = 50;
        options.feed_fails = !unreachable;
        start_and_login(options);
        // Stopping has to wait until after the login, which needs the simulator's answers.
        if (unreachable) sim_->stop();
        const HarvestOptions harvest = quick_retries();
        const HarvestOutcome outcome =
            create_card_list_view(session_, store_, observer_, cancel_, harvest);
        EXPECT_EQ(outcome, HarvestOutcome::completed);
        EXPECT_EQ(outcome.failed_pages, harvest.failed_pages_to_stop);
        // With every probe request failing there is no measured size, and this estimate is stored
        // in its place.
        EXPECT_EQ(observer_.storage.at("10001_message_count"), 5000000);
        if (!unreachable) {
            // Checked in the first pass alone, since a stopped simulator receives no requests to
            // log.
            EXPECT_EQ(feed_requests().size(), 9u) << "three pages, three tries";
        }
        const auto errors = log_lines("ERROR");
        ASSERT_FALSE(errors.empty());
        // The probe failed too, so how many pages were never asked for is not known.
        EXPECT_EQ(errors.back(), "获取中断：3 页获取失败，其后的页未获取，内容不完整");
        EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"incomplete"});
        // The next pass logs in afresh, so it must not find this pass's session.
        session_.clear();
    }
}

TEST_F(HarvestTest, ExpiredSessionEndsAtOnceAndKeepsWhatCame) {
    sim::SimOptions options;
    options.feed_items = 450;
    // A rule without a count holds from the given request onwards. Pages 0 and 1 are served, which
    // makes the 200 items expected below, and the request for page 2 is refused.
    options.faults = {{sim::Endpoint::feed_page, sim::Fault::session_expired, 3}};
    start_and_login(options);
    const HarvestOutcome outcome =
        create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
    // An expired login still compares equal to completed; session_expired and the ending "login
    // expired" tell it from a full harvest.
    EXPECT_EQ(outcome, HarvestOutcome::completed);
    EXPECT_TRUE(outcome.session_expired);
    EXPECT_EQ(feed_requests().size(), 3u) << "no request after the refusal";
    EXPECT_EQ(log_lines("ERROR"), (std::vector<std::string>{"登录已失效，请重新扫码登录"}));
    EXPECT_EQ(observer_.items, 200u);
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"login expired"});
    const auto data = store_.snapshot();
    EXPECT_TRUE(data.loss.session_expired);
    EXPECT_FALSE(data.user_says.empty());
}

TEST_F(HarvestTest, ExpiredSessionDuringTheProbeRequestsNoPage) {
    sim::SimOptions options;
    options.feed_items = 450;
    // Probe requests are counted apart from page requests, so this refuses the fourth probe.
    options.faults = {{sim::Endpoint::probe, sim::Fault::session_expired, 4}};
    start_and_login(options);
    const HarvestOutcome outcome =
        create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
    EXPECT_TRUE(outcome.session_expired);
    EXPECT_TRUE(feed_requests().empty());
    // Counts all requests to the path, probes included. Exactly four means that the refused probe
    // was neither retried nor followed by another.
    EXPECT_EQ(sim_->request_count(kFeedPath), 4u);
    EXPECT_EQ(log_lines("ERROR"), (std::vector<std::string>{"登录已失效，请重新扫码登录"}));
}

// pages_requested counts requests, so each retry adds one. items_harvested is checked against the
// distinct items the simulator served.
struct LoopCase {
    const char* name;
    std::size_t items;
    std::vector<sim::FaultRule> faults;
    std::size_t pages_requested;
    std::size_t items_harvested;
};

// The probe sizes the loop, the feed ends it: a lying probe neither truncates the harvest nor
// drives it on without end, and a feed that repeats itself stops after three fruitless pages.
TEST_F(HarvestTest, TheFeedDecidesWhereThePageLoopEnds) {
    // With 200 items page 1 is full, so a third, empty page is asked for to find the end. When the
    // probe claims more, 250 items take three pages and then three fruitless ones, six in all.
    // With repeats from the third request on, pages 0 and 1 bring 200 items and the next three
    // bring nothing new, five in all. The failing page past 300 items costs three tries after
    // three good pages.
    const LoopCase cases[] = {
        {"exact multiple of a page", 200, {}, 3, 200},
        {"probe finds nothing", 350, {{sim::Endpoint::probe, sim::Fault::never_items}}, 4, 350},
        {"probe finds items everywhere",
         250,
         {{sim::Endpoint::probe, sim::Fault::always_items}},
         6,
         250},
        {"pages repeat from the third on",
         900,
         {{sim::Endpoint::feed_page, sim::Fault::repeat_first_page, 3}},
         5,
         200},
        // The failed page lies past the end the probe found: it only looked for later items.
        {"the page past the end fails",
         300,
         {{sim::Endpoint::feed_page, sim::Fault::status_502, 4}},
         6,
         300},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_log();
        // Observer, log, session and store are fixture members shared by all cases; leftovers
        // would make a later case pass or fail on an earlier one's results.
        observer_ = {};
        session_.clear();
        store_.reset_save_content();
        sim::SimOptions options;
        options.feed_items = c.items;
        options.faults = c.faults;
        start_and_login(options);
        const HarvestOutcome outcome =
            create_card_list_view(session_, store_, observer_, cancel_, quick_retries());
        EXPECT_EQ(outcome, HarvestOutcome::completed);
        EXPECT_FALSE(outcome.incomplete());
        EXPECT_EQ(feed_requests().size(), c.pages_requested);
        EXPECT_EQ(sim_->feed_page_report().served_items.size(), c.items_harvested);
        // Compares just whether anything is stored, because cleaning may keep fewer messages than
        // were served.
        EXPECT_EQ(store_.snapshot().all_messages.size() > 0, c.items_harvested > 0);
        EXPECT_TRUE(sim_->violations().empty());
    }
}

TEST_F(HarvestTest, CancelStopsBetweenPagesAndEndsCancelled) {
    sim::SimOptions options;
    options.feed_items = 450;
    start_and_login(options);
    // The hook runs within the harvest, so the token is set after the second page is reported and
    // before a third is requested. That is why exactly two requests are expected.
    observer_.on_progress = [&] {
        if (observer_.pages.size() == 2) cancel_.cancel();
    };
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::cancelled);
    EXPECT_EQ(feed_requests().size(), 2u);
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"cancelled"});
    const auto data = store_.snapshot();
    // Two pages of 100 remain in the store as they came, while the sorted lists stay empty because
    // a cancelled harvest skips the cleaning.
    EXPECT_EQ(data.all_messages.size(), 200u);  // raw, not cleaned
    EXPECT_TRUE(data.user_says.empty());
}

TEST_F(HarvestTest, LogoutDuringHarvestKeepsTheNextLoginClean) {
    sim::SimOptions options;
    options.feed_items = 450;
    start_and_login(options);
    // Empties the store during the first page, as a logout would. The cancel token is left alone,
    // so the cancelled outcome has to come from the harvest noticing the reset. The empty store
    // afterwards shows that no later page was added.
    observer_.on_progress = [&] {
        if (observer_.pages.size() == 1) store_.reset_save_content();
    };
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::cancelled);
    EXPECT_TRUE(store_.snapshot().all_messages.empty());
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"cancelled"});
}

TEST_F(HarvestTest, MissingLoginUserIsARunFailureAfterTheProbe) {
    sim::SimOptions options;
    options.feed_items = 10;
    start_and_login(options);
    // Undoes the last step of start_and_login, leaving a valid session without a user.
    store_.set_now_login_user(nullptr);
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_), HarvestOutcome::failed);
    const auto errors = log_lines("ERROR");
    ASSERT_FALSE(errors.empty());
    // Checks the fixed beginning of the message; the text after it depends on the error.
    EXPECT_EQ(errors.back().rfind("获取消息时发生错误: ", 0), 0u);
    EXPECT_TRUE(feed_requests().empty());
    EXPECT_EQ(observer_.end_steps, std::vector<std::string>{"failed"});
}

// The page event hands out each page's items with the markup they were read from, and a caller
// that has what it needs stops the paging: a normal end, nothing counted as missing.
TEST_F(HarvestTest, PageEventCarriesTheItemsAndMayStopThePaging) {
    struct PageObserver : RecordingObserver {
        // Hides the base class's member of the same name, which goes on collecting page and total
        // pairs from progress. Within this test, pages means the harvested pages.
        std::vector<HarvestedPage> pages;
        std::vector<std::string> markups;
        Paging page_harvested(const HarvestedPage& page) override {
            pages.push_back(page);
            // Copies each markup into a string of its own before the call returns, since the views
            // in the items do not outlive it.
            for (const HarvestedItem& item : page.items) markups.emplace_back(item.markup);
            pages.back().items.clear();  // the markup views end with the call
            for (const HarvestedItem& item : page.items) {
                EXPECT_TRUE(item.message);
                EXPECT_FALSE(item.display_time.empty());
            }
            // Counted after the current page was added, so the stop is returned for page 1 and
            // page 2 is not requested.
            return pages.size() == 2 ? Paging::stop : Paging::go_on;
        }
    };
    sim::SimOptions options;
    options.feed_items = 450;
    start_and_login(options);
    PageObserver observer;
    const HarvestOutcome outcome = create_card_list_view(session_, store_, observer, cancel_);
    EXPECT_EQ(outcome.ending(), HarvestOutcome::Ending::completed);
    EXPECT_TRUE(outcome.stopped_by_caller);
    EXPECT_EQ(outcome.items, 200u);
    EXPECT_EQ(feed_requests().size(), 2u);
    ASSERT_EQ(observer.pages.size(), 2u);
    EXPECT_EQ(observer.pages[1].index, 1);
    EXPECT_EQ(observer.pages[1].offset, 100);
    // Both pages must count all their items as new; an item seen twice would leave the sum below
    // 200.
    EXPECT_EQ(observer.pages[0].fresh + observer.pages[1].fresh, 200u);
    ASSERT_EQ(observer.markups.size(), 200u);
    // Each view must span one whole list element, from its opening tag to its closing one, without
    // text from a neighbouring item.
    for (const std::string& markup : observer.markups) {
        EXPECT_EQ(markup.rfind("<li", 0), 0u) << markup;
        EXPECT_TRUE(markup.ends_with("</li>")) << markup;
    }
    EXPECT_EQ(observer.end_steps, std::vector<std::string>{"completed"});
}

}  // namespace
}  // namespace kelpmoor
