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

constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

struct RecordingObserver : HarvestObserver {
    std::vector<std::string> texts;
    std::vector<std::pair<std::int64_t, std::int64_t>> pages;  // (page, total)
    std::vector<double> fractions;
    std::size_t items = 0;
    std::map<std::string, std::int64_t> storage;
    std::vector<std::string> end_steps;
    std::function<void()> on_progress;

    void progress_text(const std::string& text) override { texts.push_back(text); }
    void progress(double fraction, std::int64_t page, std::int64_t total,
                  std::size_t so_far) override {
        fractions.push_back(fraction);
        pages.emplace_back(page, total);
        items = so_far;
        if (on_progress) on_progress();
    }
    void store_message_count(const std::string& key, std::int64_t count) override {
        storage[key] = count;
    }
    void clear_page() override { end_steps.push_back("clear"); }
    void unlock_tabs() override { end_steps.push_back("unlock"); }
    void show_dashboard() override { end_steps.push_back("dashboard"); }
};

class HarvestTest : public ::testing::Test {
  protected:
    void SetUp() override {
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
        options.polls_before_outcome = 0;
        sim_ = std::make_unique<sim::Simulator>(options);
        sim_->start();
        set_service_root(sim_->root());
        ASSERT_TRUE(QR(session_));
        LoginUserObserver user_observer;
        fixtures::StoreLogin login(session_, store_, [&] {
            store_.set_now_login_user(get_login_user_info(session_, user_observer));
        });
        bool completed = false;
        for (int i = 0; i < 5 && !completed; ++i) completed = login.poll().logged_in;
        ASSERT_TRUE(completed);
        ASSERT_TRUE(store_.now_login_user());
    }

    std::vector<std::string> feed_requests() const {
        std::vector<std::string> out;
        for (const auto& line : sim_->request_log()) {
            if (line.find(kFeedPath) != std::string::npos &&
                line.find("&count=100&") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    std::vector<std::string> log_lines(const std::string& level = "") {
        std::lock_guard lock(log_mutex_);
        std::vector<std::string> out;
        for (const auto& r : log_) {
            if (level.empty() || r.level == level) out.push_back(r.message);
        }
        return out;
    }
    std::vector<std::string> progress_lines() {
        std::vector<std::string> out;
        for (const auto& m : log_lines("INFO")) {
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
    ASSERT_EQ(requests.size(), c.offsets.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_NE(requests[i].find("&offset=" + c.offsets[i] + "&"), std::string::npos)
            << requests[i];
    }
    EXPECT_EQ(progress_lines(), c.progress);
    EXPECT_EQ(observer_.items, c.items);
    EXPECT_EQ(observer_.texts,
              (std::vector<std::string>{"获取空间消息数量中...", "获取空间消息列表中..."}));
    EXPECT_EQ(observer_.storage.at("10001_message_count"), static_cast<std::int64_t>(c.items) - 1);
    EXPECT_EQ(observer_.end_steps, (std::vector<std::string>{"clear", "unlock", "dashboard"}));

    const auto data = store_.snapshot();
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

INSTANTIATE_TEST_SUITE_P(
    Feeds, WholeHarvest,
    ::testing::Values(
        FeedCase{0, {"0"}, {}}, FeedCase{1, {"0"}, {"当前进度：100.0%  第 0 页/共 0 页"}},
        FeedCase{100, {"0"}, {"当前进度：100.0%  第 0 页/共 1 页"}},
        FeedCase{199,
                 {"0", "100"},
                 {"当前进度：0.0%  第 0 页/共 2 页", "当前进度：100.0%  第 1 页/共 2 页"}},
        FeedCase{250,
                 {"0", "100", "200"},
                 {"当前进度：0.0%  第 0 页/共 2 页", "当前进度：50.0%  第 1 页/共 2 页",
                  "当前进度：100.0%  第 2 页/共 2 页"}}),
    [](const auto& info) { return "items" + std::to_string(info.param.items); });

TEST(ProgressLine, OneDecimalTiesToEvenAndPageTotals) {
    EXPECT_EQ(progress_line(1.0 / 16, 1, 16), "当前进度：6.2%  第 1 页/共 16 页");
    EXPECT_EQ(progress_line(0.0, 0, 2), "当前进度：0.0%  第 0 页/共 2 页");
    EXPECT_EQ(progress_line(2.0 / 3, 2, 3), "当前进度：66.7%  第 2 页/共 3 页");
    const std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> counts = {
        {-1, 0, 0},  {0, 0, 0},   {50, 0, 0},  {99, 0, 1},  {100, 1, 1},
        {150, 1, 2}, {199, 1, 2}, {250, 2, 2}, {350, 3, 4}, {5000000, 50000, 50000}};
    for (const auto& [count, last, total] : counts) {
        EXPECT_EQ(last_page_index(count), last) << count;
        EXPECT_EQ(shown_page_total(count), total) << count;
    }
}

TEST_F(HarvestTest, PageFailureInTheMiddleIsLoggedAndSkipped) {
    sim::SimOptions options;
    options.feed_items = 250;
    options.broken_pages = {1};
    start_and_login(options);
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::completed);
    EXPECT_EQ(feed_requests().size(), 3u);
    EXPECT_EQ(progress_lines(), (std::vector<std::string>{"当前进度：0.0%  第 0 页/共 2 页",
                                                          "当前进度：100.0%  第 2 页/共 2 页"}));
    const auto errors = log_lines("ERROR");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("处理消息时发生错误: ", 0), 0u);
    EXPECT_EQ(observer_.items, 150u);
    EXPECT_EQ(observer_.end_steps.size(), 3u);
}

TEST_F(HarvestTest, RejectedSessionGivesMinusOneAndOnePage) {
    sim::SimOptions options;
    options.feed_items = 120;
    options.feed_fails = true;
    start_and_login(options);
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::completed);
    EXPECT_EQ(observer_.storage.at("10001_message_count"), -1);
    EXPECT_EQ(feed_requests().size(), 1u);
    EXPECT_TRUE(progress_lines().empty());
    EXPECT_TRUE(store_.snapshot().all_messages.empty());
    EXPECT_EQ(observer_.end_steps.size(), 3u);
}

TEST_F(HarvestTest, FailedFirstProbeEndsAfterARunOfFailedPages) {
    sim::SimOptions options;
    options.feed_items = 50;
    start_and_login(options);
    sim_->stop();  // every request from now on is refused

    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::completed);
    EXPECT_EQ(observer_.storage.at("10001_message_count"), 5000000);
    int page_errors = 0;
    for (const auto& m : log_lines("ERROR")) page_errors += m.rfind("处理消息时发生错误: ", 0) == 0;
    EXPECT_EQ(page_errors, HarvestOptions{}.empty_pages_before_stop);
    const auto infos = log_lines("INFO");
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& m) {
        return m.find("提前结束获取") != std::string::npos;
    }));
    EXPECT_EQ(observer_.end_steps.size(), 3u);
}

TEST_F(HarvestTest, CancelStopsBetweenPagesWithoutEndSteps) {
    sim::SimOptions options;
    options.feed_items = 450;
    start_and_login(options);
    observer_.on_progress = [&] {
        if (observer_.pages.size() == 2) cancel_.cancel();
    };
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::cancelled);
    EXPECT_EQ(feed_requests().size(), 2u);
    EXPECT_TRUE(observer_.end_steps.empty());
    const auto data = store_.snapshot();
    EXPECT_EQ(data.all_messages.size(), 200u);  // raw, not cleaned
    EXPECT_TRUE(data.user_says.empty());
}

TEST_F(HarvestTest, LogoutDuringHarvestKeepsTheNextLoginClean) {
    sim::SimOptions options;
    options.feed_items = 450;
    start_and_login(options);
    observer_.on_progress = [&] {
        if (observer_.pages.size() == 1) store_.reset_save_content();
    };
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_),
              HarvestOutcome::cancelled);
    EXPECT_TRUE(store_.snapshot().all_messages.empty());
    EXPECT_TRUE(observer_.end_steps.empty());
}

TEST_F(HarvestTest, MissingLoginUserIsARunFailureAfterTheProbe) {
    sim::SimOptions options;
    options.feed_items = 10;
    start_and_login(options);
    store_.set_now_login_user(nullptr);
    EXPECT_EQ(create_card_list_view(session_, store_, observer_, cancel_), HarvestOutcome::failed);
    const auto errors = log_lines("ERROR");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("获取消息时发生错误: ", 0), 0u);
    EXPECT_TRUE(feed_requests().empty());
    EXPECT_TRUE(observer_.end_steps.empty());
}

}  // namespace
}  // namespace kelpmoor
