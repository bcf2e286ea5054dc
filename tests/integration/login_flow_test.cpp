// The whole login and the requests that follow it, against the local simulator of the services.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/content_store.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/feed_requests.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "service/session_store.h"
#include "service/side_services.h"
#include "service/uin.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

// The key under which the simulator counts feed requests. The probe test compares that count with
// the number of probes the service reports.
constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

// Runs the service layer against a simulator inside the test process. A test calls start() first,
// because it redirects the service addresses, and then log_in() or a single service call. Log
// records are gathered along the way, so that TearDown can search them for secrets once the
// simulator knows which cookies it issued.
class LoginFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The sink holds a pointer to this fixture and may be called from poller threads, hence
        // the lock here and the restored sink in TearDown.
        previous_sink_ = set_log_sink([this](const LogRecord& record) {
            std::lock_guard lock(mutex_);
            records_.push_back(record);
        });
    }
    void TearDown() override {
        // Tests that loop over cases stop their simulators themselves but leave sim_ set, so these
        // checks then cover the last case and stop() runs a second time.
        if (sim_) {
            EXPECT_TRUE(sim_->violations().empty()) << ::testing::PrintToString(sim_->violations());
            expect_no_secret_in_log();
            sim_->stop();
        }
        // Both settings live outside the fixture and would outlast it: later calls would go to a
        // stopped simulator, and the sink would write into a destroyed object.
        set_service_root("");
        set_log_sink(previous_sink_);
    }

    // May be called again within a test. The new simulator is built before the assignment destroys
    // the previous one, so looping tests stop the old one first. The root is read after the start.
    void start(sim::SimOptions options) {
        sim_ = std::make_unique<sim::Simulator>(std::move(options));
        sim_->start();
        set_service_root(sim_->root());
    }

    // Fetches a QR code and polls until the status is final; returns the statuses seen.
    std::vector<std::string> log_in(const std::function<void()>& post_login = {}) {
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value; polling goes ahead even when the fetch failed.
        EXPECT_TRUE(QR(session_).has_value());
        // Kept in a member so that a test can poll the same login again after its final status.
        login_ = std::make_unique<fixtures::StoreLogin>(session_, store_, post_login);
        return login_->poll_until_final();
    }

    bool logged(const std::string& level, const std::string& message) {
        std::lock_guard lock(mutex_);
        for (const LogRecord& record : records_) {
            if (record.level == level && record.message == message) return true;
        }
        return false;
    }

    void expect_no_secret_in_log() {
        // Gives "o010001", the form in which the account number appears as a cookie value.
        const std::string uin = "o0" + options_uin_;
        std::lock_guard lock(mutex_);
        for (const auto& [name, value] : sim_->issued_cookie_history()) {
            // A very short value could turn up in ordinary log text by chance, so those under six
            // characters are not searched for.
            if (value == uin || value.size() < 6) continue;  // the account number may be shown
            for (const LogRecord& record : records_) {
                EXPECT_EQ(record.text.find(value), std::string::npos)
                    << "cookie " << name << " in: " << record.text;
            }
        }
        // This looks for a fixed word instead of an issued value, so it catches text that the
        // cookie history would not reveal.
        for (const LogRecord& record : records_) {
            EXPECT_EQ(record.text.find("ptsigx"), std::string::npos) << record.text;
        }
    }

    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<fixtures::StoreLogin> login_;
    // Has to match the account the simulator uses by default. Otherwise the account cookie would
    // count as a secret and the welcome message, which shows it, would fail the check.
    std::string options_uin_ = "10001";
    SessionStore session_;
    ContentStore store_;
    LogSink previous_sink_;
    // Guards records_, which the sink fills from whichever thread logs.
    std::mutex mutex_;
    std::vector<LogRecord> records_;
};

TEST_F(LoginFlowTest, QrLoginCompletesAndTheSideServicesAnswer) {
    start({});
    std::string nickname;
    Quote quote;
    // The callback runs during the completing poll and fills locals by reference. login_ outlives
    // this body, so polls that could run the callback belong inside it.
    const std::vector<std::string> statuses = log_in([&] {
        const CookieMap cookies = session_.user_cookies().value();
        const nlohmann::json answer = lookup_nickname(normalize_uin(cookies.at("uin")));
        nickname = nickname_from(answer);
        quote = get_hitokoto();
    });
    // With default options three polls precede the success, the third of them already showing the
    // confirmation step.
    const std::vector<std::string> expected{kStatusNotExpired, kStatusNotExpired, kStatusConfirming,
                                            kStatusLoggedIn};
    EXPECT_EQ(statuses, expected);
    EXPECT_EQ(nickname, "测试用户");
    // Differing from the fixed quote shows that the simulator's answer was used, not the fallback.
    EXPECT_NE(quote.hitokoto, kFixedQuote);
    EXPECT_FALSE(quote.from.empty());

    const CookieMap cookies = session_.user_cookies().value();
    EXPECT_EQ(cookies.at("uin"), "o010001");
    EXPECT_TRUE(cookies.contains("p_skey"));
    // rfind with position 0 is a prefix test: the stored link must begin with the simulator's own
    // address, while the rest of the query is left open.
    EXPECT_EQ(store_.qzone_link().rfind(sim_->root() + "/check_sig?pttype=1&uin=o010001&", 0), 0u);
    EXPECT_TRUE(logged("SUCCESS", "登录成功,欢迎您，o010001"));
    EXPECT_EQ(sim_->request_count("/check_sig"), 1u);
    EXPECT_EQ(sim_->request_count("/qzone/v5/loginsucc.html"), 0u);

    // A further poll still reports the logged-in status, but logged_in marks just the poll that
    // completed the login, so it is false here and the check_sig count stays at 1.
    const PollOutcome again = login_->poll();
    EXPECT_EQ(again.status_text, kStatusLoggedIn);
    EXPECT_FALSE(again.logged_in);
    EXPECT_EQ(sim_->request_count("/check_sig"), 1u);
}

TEST_F(LoginFlowTest, ConcurrentPollersCompleteTheLoginOnce) {
    start({});
    ASSERT_TRUE(QR(session_).has_value());
    // Atomic because the callback runs on whichever poller thread completes the login.
    std::atomic<int> completions{0};
    fixtures::StoreLogin login(session_, store_, [&] { ++completions; });
    std::vector<std::thread> pollers;
    for (int i = 0; i < 3; ++i) {
        pollers.emplace_back([&] {
            // Ten polls are ample, as success comes after three, and the bound ends the thread if
            // it never comes. Several threads may read the success, which is why completions are
            // counted separately.
            for (int poll = 0; poll < 10; ++poll) {
                if (login.poll().status_text == kStatusLoggedIn) break;
            }
        });
    }
    for (auto& poller : pollers) poller.join();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(sim_->request_count("/check_sig"), 1u);
}

TEST_F(LoginFlowTest, FinalStatusesWithoutSuccessDoNotComplete) {
    const std::pair<sim::QrOutcome, const char*> cases[] = {
        {sim::QrOutcome::expired, kStatusExpired},
        {sim::QrOutcome::refused, kStatusRefused},
    };
    for (const auto& [outcome, status] : cases) {
        sim::SimOptions options;
        options.outcome = outcome;
        options.polls_before_outcome = 1;
        start(options);
        // The fixture's session is shared by the cases, so the previous case's state is dropped
        // before the next login.
        session_.clear();
        // FAIL() in the callback turns a completion into a test failure.
        const std::vector<std::string> statuses = log_in([] { FAIL(); });
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses.back(), status);
        EXPECT_EQ(sim_->request_count("/check_sig"), 0u);
        // TearDown sees the last simulator alone, so violations are checked before this one is
        // replaced.
        EXPECT_TRUE(sim_->violations().empty());
        sim_->stop();
    }
}

TEST_F(LoginFlowTest, CountProbeAndFeedPagesAfterTheLogin) {
    struct Case {
        std::size_t items;
        // The index of the last item, not the number of items: 250 items give 249, one item gives
        // 0, and an empty feed gives -1.
        std::int64_t count;
        int probes;  // 0: either 23 or 24
    };
    const Case cases[] = {{0, -1, 23}, {1, 0, 0}, {250, 249, 0}};
    for (const Case& c : cases) {
        sim::SimOptions options;
        options.feed_items = c.items;
        options.polls_before_outcome = 0;
        start(options);
        session_.clear();
        ASSERT_EQ(log_in().back(), kStatusLoggedIn);

        const CountProbeResult result = get_message_count_ex(session_);
        EXPECT_EQ(result.count, c.count) << c.items;
        EXPECT_FALSE(result.failed) << c.items;
        if (c.probes != 0) {
            EXPECT_EQ(result.probes, c.probes);
        } else {
            EXPECT_TRUE(result.probes == 23 || result.probes == 24) << result.probes;
        }
        // Compared before get_message below, whose own feed request could raise the counter.
        EXPECT_EQ(sim_->request_count(kFeedPath), static_cast<std::size_t>(result.probes));

        const std::optional<HttpResponse> page = get_message(session_, 0, 100);
        ASSERT_TRUE(page.has_value());
        EXPECT_EQ(page->status, 200);
        // Both sides are booleans: a page holds "img" exactly when the feed has items.
        EXPECT_EQ(page->body.find("img") != std::string::npos, c.items > 0) << c.items;
        EXPECT_TRUE(sim_->violations().empty()) << c.items;
        sim_->stop();
    }
}

TEST_F(LoginFlowTest, UnusableQuoteAnswersGiveTheFixedQuote) {
    for (const bool not_json : {false, true}) {
        sim::SimOptions options;
        // One of the two failures is switched on per round: first a failing answer, then one that
        // is not JSON.
        options.quote_fails = !not_json;
        options.quote_not_json = not_json;
        start(options);
        const Quote quote = get_hitokoto();
        EXPECT_EQ(quote.hitokoto, kFixedQuote);
        EXPECT_EQ(quote.from, kFixedQuoteSource);
        // A single request shows that the fallback is given without a retry.
        EXPECT_EQ(sim_->request_count("/"), 1u);
        sim_->stop();
    }
}

TEST_F(LoginFlowTest, NicknameAnswerWithoutDataStopsTheLoginAfterTheCookies) {
    sim::SimOptions options;
    options.nickname_without_data = true;
    options.polls_before_outcome = 0;
    start(options);
    const std::vector<std::string> statuses = log_in(
        [&] { nickname_from(lookup_nickname(normalize_uin(session_.user_cookies()->at("uin")))); });
    EXPECT_EQ(statuses.back(), kStatusLoggedIn);
    EXPECT_TRUE(session_.user_cookies().has_value());
    // Held until the body ends and released before TearDown, which locks the same non-recursive
    // mutex.
    std::lock_guard lock(mutex_);
    ASSERT_FALSE(records_.empty());
    // The error must be the last record, so nothing more of the login is logged after it.
    EXPECT_EQ(records_.back().level, "ERROR");
    EXPECT_EQ(records_.back().message.rfind("登录过程问题：", 0), 0u) << records_.back().message;
}

TEST_F(LoginFlowTest, AnnouncementComesFromItsOwnAddress) {
    start({});
    EXPECT_NE(fetch_announcement(), kAnnouncementFallback);
}

}  // namespace
}  // namespace kelpmoor
