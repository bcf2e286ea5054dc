// kelpmoor-cli against a simulator that misbehaves in one way at a time: every run ends within
// its bound, with the right message and exit status, and every feed item the simulator served
// soundly is in the written lists or its page is counted in the failure sentence.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "feed_generator.h"
#include "harvest/item_parser.h"
#include "program_run.h"
#include "qzone_sim.h"

extern char** environ;

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sim::Endpoint;
using sim::Fault;
using ::testing::HasSubstr;

const char* const kCli = KELPMOOR_BINARY_DIR "/src/cli/kelpmoor-cli";
const char* const kItemLists[] = {"说说列表", "留言列表", "转发列表", "其他列表"};
constexpr std::size_t kFeedItems = 450;
constexpr std::size_t kEvery = static_cast<std::size_t>(-1);

using fixtures::ProgramRun;
using fixtures::read_file;

// Runs the command line in `work` against `root` and waits for it.
ProgramRun run_program(const std::vector<std::string>& arguments, const fs::path& work,
                       const std::string& root) {
    return fixtures::run_program(kCli, arguments, work, root);
}

// How many entries the lists get from these feed items: one per distinct text, as cleaning keeps.
std::size_t list_entries_for(const std::set<std::size_t>& items, const sim::SimOptions& options) {
    sim::FeedOptions feed;
    feed.total_items = options.feed_items;
    feed.seed = options.seed;
    feed.login_uin = options.login_uin;
    feed.login_name = options.nickname;
    std::set<std::string> texts;
    for (const std::size_t index : items) {
        parse_feed_items(sim::generate_item_markup(feed, index),
                         [&](const MessagePtr& message, const UserPtr&) {
                             if (message->content && !message->content->empty()) {
                                 texts.insert(*message->content);
                             }
                             return true;
                         });
    }
    return texts.size();
}

std::size_t written_entries(const fs::path& dir) {
    std::size_t entries = 0;
    for (const char* list : kItemLists) {
        const fs::path file = dir / (std::string("10001_") + list + "_data.json");
        if (fs::exists(file)) entries += nlohmann::json::parse(read_file(file)).size();
    }
    return entries;
}

struct Mode {
    const char* name;
    std::vector<sim::FaultRule> faults;
    int exit_code;
    std::string message;  // on standard output or standard error
    std::chrono::seconds bound;
    std::size_t feed_items = kFeedItems;
};

void PrintTo(const Mode& mode, std::ostream* out) {
    *out << mode.name;
}

const std::string kComplete = "获取成功！";
const std::string kExpired = "登录已失效，请重新扫码登录";
std::string failed_pages(int pages) {
    return "获取完成，" + std::to_string(pages) + " 页获取失败，内容可能不完整";
}
// Failures that ended the paging before the feed's end; the probe failed too, so how many pages
// were never asked for is not known.
std::string stopped_short(int pages) {
    return "获取中断：" + std::to_string(pages) + " 页获取失败，其后的页未获取，内容不完整";
}

// The waits after a throttled answer, short enough for a test; the product waits 5, 15 and 45 s.
constexpr const char* kThrottleWaits = "100,200,400";
std::string throttle_wait(const char* seconds, const char* reason) {
    return std::string("服务繁忙，要求放慢请求，") + seconds + " 秒后重试（" + reason + "）";
}
constexpr const char* kBusyCode = "服务回应错误码 -10001（使用人数过多）";

// Page faults hit the second page request (offset 100) unless they say otherwise; a fault on
// one try is mended by the retry, a fault on all three leaves the page failed.
const Mode kModes[] = {
    {"drip", {{Endpoint::feed_page, Fault::drip, 2, 1}}, 0, kComplete, 120s},
    {"stall", {{Endpoint::feed_page, Fault::stall, 2, 1}}, 0, kComplete, 60s},
    {"huge_body", {{Endpoint::feed_page, Fault::huge_body, 2, 1}}, 0, kComplete, 60s},
    {"garbage", {{Endpoint::feed_page, Fault::garbage, 2, 1}}, 0, kComplete, 45s},
    {"false_charset", {{Endpoint::probe, Fault::false_charset}}, 0, kComplete, 60s},
    {"status_500_on_every_try",
     {{Endpoint::feed_page, Fault::status_500, 2, 3}},
     6,
     failed_pages(1),
     60s},
    {"status_502_once", {{Endpoint::feed_page, Fault::status_502, 2, 1}}, 0, kComplete, 45s},
    {"status_429_on_the_probe", {{Endpoint::probe, Fault::status_429, 1, 2}}, 0, kComplete, 45s},
    {"reset_mid_body", {{Endpoint::feed_page, Fault::reset_mid_body, 2, 1}}, 0, kComplete, 45s},
    {"redirect_loop", {{Endpoint::feed_page, Fault::redirect_loop, 2, 1}}, 0, kComplete, 45s},
    {"session_expires_after_page_2",
     {{Endpoint::feed_page, Fault::session_expired, 3, kEvery}},
     6,
     kExpired,
     45s},
    {"probe_says_items_everywhere", {{Endpoint::probe, Fault::always_items}}, 0, kComplete, 45s},
    {"probe_says_no_items", {{Endpoint::probe, Fault::never_items}}, 0, kComplete, 45s},
    {"pages_repeat_from_the_third",
     {{Endpoint::feed_page, Fault::repeat_first_page, 3, kEvery}},
     0,
     kComplete,
     45s},
    {"every_feed_request_fails",
     {{Endpoint::probe, Fault::status_500}, {Endpoint::feed_page, Fault::status_502}},
     6,
     stopped_short(3),
     90s},
    {"quote_service_fails", {{Endpoint::quote, Fault::garbage}}, 0, kComplete, 45s},
    // The second page is asked to slow down three times, and the fourth try is answered.
    {"burst_of_throttled_answers",
     {{Endpoint::feed_page, Fault::throttled, 2, 3}},
     0,
     throttle_wait("0.4", kBusyCode),
     45s},
    // Retry-After: 1, bounded by the longest wait.
    {"status_429_on_pages",
     {{Endpoint::feed_page, Fault::status_429, 2, 2}},
     0,
     throttle_wait("0.4", "服务回应状态 429（请求过多）"),
     45s},
    // An overloaded service that names when to come back is waited out as a throttled one.
    {"status_503_with_retry_after",
     {{Endpoint::feed_page, Fault::overloaded, 2, 2}},
     0,
     throttle_wait("0.4", "服务回应状态 503（服务暂时过载）"),
     45s},
    // Without a time to come back, a 503 is an ordinary failure, tried again after a short pause.
    {"status_503_once",
     {{Endpoint::feed_page, Fault::status_503, 2, 1}},
     0,
     "请求失败（服务回应状态 503），2.0 秒后重试",
     45s},
    // Every page after the first stays throttled: three pages fail after all their waits, and
    // the last page the probe counted is never asked for.
    {"throttling_never_ends",
     {{Endpoint::feed_page, Fault::throttled, 2}},
     6,
     "获取中断：3 页获取失败，1 页未获取，内容不完整",
     60s},
    {"invalid_utf8_in_every_page",
     {{Endpoint::feed_page, Fault::invalid_utf8}},
     0,
     "页的回应含有无效的 UTF-8 字节，已用替换字符（U+FFFD）修复并保留其内容",
     60s,
     1000},
    {"nickname_answer_is_garbage",
     {{Endpoint::nickname, Fault::garbage}},
     3,
     "登录过程问题：",
     45s},
};

class FaultModes : public ::testing::TestWithParam<Mode> {
  protected:
    static void SetUpTestSuite() { setenv("KELPMOOR_THROTTLE_WAITS_MS", kThrottleWaits, 1); }
    static void TearDownTestSuite() { unsetenv("KELPMOOR_THROTTLE_WAITS_MS"); }

    void SetUp() override {
        work_ = fs::temp_directory_path() /
                ("kelpmoor-fault-" + std::to_string(getpid()) + "-" + GetParam().name);
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }

    fs::path work_;
};

TEST_P(FaultModes, EndWithinTheBoundAndLoseNothingSilently) {
    const Mode& mode = GetParam();
    sim::SimOptions options;
    options.feed_items = mode.feed_items;
    options.polls_before_outcome = 1;
    options.faults = mode.faults;
    sim::Simulator simulator(options);
    simulator.start();

    const ProgramRun run = run_program(
        {"--poll-interval-ms", "20", "--out", "out", "--formats", "json"}, work_, simulator.root());
    EXPECT_LT(run.took, mode.bound);
    EXPECT_EQ(run.exit_code, mode.exit_code) << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(mode.message)) << run.err;
    if (mode.exit_code == 3) return;
    // The summary counts the throttled answers and the time waited exactly when there were any.
    const bool throttled = run.err.find("服务繁忙，要求放慢请求") != std::string::npos;
    EXPECT_EQ(std::regex_search(run.out, std::regex("\n服务 [1-9][0-9]* 次要求放慢请求，共等待 "
                                                    "[0-9.]+ 秒\n")),
              throttled)
        << run.out;

    // Every item served soundly is written; every page asked for and never answered soundly is
    // counted in the failure sentence, unless the login ended the harvest.
    const sim::FeedPageReport report = simulator.feed_page_report();
    EXPECT_EQ(written_entries(work_ / "out"), list_entries_for(report.served_items, options));
    std::set<std::size_t> unanswered;
    std::set_difference(report.requested_offsets.begin(), report.requested_offsets.end(),
                        report.served_offsets.begin(), report.served_offsets.end(),
                        std::inserter(unanswered, unanswered.end()));
    if (mode.message == kExpired) {
        EXPECT_EQ(unanswered.size(), 1u) << "the page that found the login refused";
        EXPECT_THAT(run.out, HasSubstr(kExpired));
    } else if (unanswered.empty()) {
        EXPECT_THAT(run.err, HasSubstr(kComplete));
        // A feed that keeps sending its first page hides the rest; any other is read to its end.
        if (mode.name != std::string("pages_repeat_from_the_third")) {
            EXPECT_EQ(report.served_items.size(), mode.feed_items);
        }
    } else {
        EXPECT_THAT(run.out, HasSubstr(std::to_string(unanswered.size()) + " 页获取失败"));
    }
    EXPECT_TRUE(simulator.violations().empty()) << simulator.violations().front();
}

INSTANTIATE_TEST_SUITE_P(Simulator, FaultModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelpmoor
