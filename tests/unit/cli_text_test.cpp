// What the command line reads and writes as text: its options, the console's filtering of log
// records, and the summary with the window's wording.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/summary_text.h"
#include "service/feed_pacing.h"

namespace kelpmoor::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One command line, already split into its arguments. The flag covers two results: a usable line
// gives options and an empty error, an unusable one gives no options and a message.
struct OptionsCase {
    std::vector<std::string> arguments;
    bool usable;
};

TEST(CliOptions, AcceptsTheDocumentedOptionsAndRefusesTheRest) {
    const std::vector<OptionsCase> cases = {
        {{}, true},
        {{"--demo", "--demo-items", "50", "--quiet"}, true},
        {{"--out", "results", "--formats", "json,md"}, true},
        {{"--out=results", "--formats=xlsx"}, true},
        {{"--poll-interval-ms", "5", "--login-timeout", "10"}, true},
        {{"--frobnicate"}, false},
        {{"extra"}, false},
        {{"--formats", "json,pdf"}, false},
        {{"--formats", ""}, false},
        {{"--formats", "json,"}, false},
        {{"--out"}, false},
        {{"--out", ""}, false},
        {{"--demo", "--demo-items", "-1"}, false},
        {{"--demo", "--demo-items", "12abc"}, false},
        {{"--demo-items", "50"}, false},  // it shapes the demo alone
        {{"--demo-items=50", "--demo"}, true},
        {{"--poll-interval-ms", "0"}, false},
        {{"--quiet=yes"}, false},
    };
    for (const auto& [arguments, usable] : cases) {
        const ParsedOptions parsed = parse_cli_options(arguments);
        EXPECT_EQ(parsed.options.has_value(), usable) << ::testing::PrintToString(arguments);
        EXPECT_EQ(parsed.error.empty(), usable) << parsed.error;
    }
}

TEST(CliOptions, ReadsValuesAndKeepsTheDefaults) {
    const auto defaults = parse_cli_options({}).options;
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->formats.size(), 4u);
    EXPECT_EQ(defaults->poll_interval.count(), 2000);
    EXPECT_EQ(defaults->demo_items, 300u);
    EXPECT_FALSE(defaults->out_dir);

    // A repeated format keeps its first place and the given order stands: html,json,html becomes
    // html, then json. The space in the directory name needs no quoting, because the arguments are
    // already split. A demo of 0 items is accepted, though -1 is refused above.
    const auto chosen = parse_cli_options({"--formats", "html,json,html", "--out=a b", "--demo",
                                           "--demo-items", "0"})
                            .options;
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->formats, (std::vector{ExportFormat::html, ExportFormat::json}));
    EXPECT_EQ(chosen->out_dir, "a b");
    EXPECT_EQ(chosen->demo_items, 0u);
}

// A console writing into memory, as it writes into a file or a pipe.
class ConsoleCapture {
  public:
    // Members are initialised in the order of their declaration: buffer_ and size_ get their null
    // and zero first, then open_memstream receives their addresses. With stream_ declared ahead of
    // them, those initialisers would wipe what the stream had stored there. The console is
    // declared earlier still, so it is made in the body, once the stream is open.
    explicit ConsoleCapture(bool quiet, bool tty = false)
        : stream_(open_memstream(&buffer_, &size_)) {
        console = std::make_unique<Console>(ConsoleStyle{tty, false, quiet}, stream_);
    }
    ~ConsoleCapture() {
        // Closing comes first, since it flushes and may still move the buffer; after that the
        // memory is the caller's to free.
        std::fclose(stream_);
        std::free(buffer_);
    }
    std::string text() {
        // A memory stream brings buffer_ and size_ up to date only when it is flushed or closed.
        // The text is everything written since construction, not since the last call.
        std::fflush(stream_);
        return std::string(buffer_, size_);
    }
    std::unique_ptr<Console> console;

  private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* stream_;
};

LogRecord record(const std::string& level, const std::string& message) {
    return {"", level, message, log_colour(level)};
}

TEST(ConsoleOutput, ShowsRecordsWithTheirLevelButLeavesProgressToTheBar) {
    // Off a terminal, progress comes out as a line of its own. The INFO record that words progress
    // is dropped, or the same news would stand there twice. A message with a line break is cut at
    // the first one and ends in an ellipsis.
    ConsoleCapture capture(false);
    capture.console->log_record(record("SUCCESS", "获取成功！"));
    capture.console->log_record(record("INFO", "当前进度：50.0%  第 1 页/共 2 页"));
    capture.console->log_record(record("INFO", "_Callback({code:0,\n{main:{}}});"));
    capture.console->progress(0.5, 1, 2, 150);
    EXPECT_EQ(capture.text(),
              "[SUCCESS] 获取成功！\n"
              "[INFO] _Callback({code:0, …\n"
              "当前进度：50.0%  第 1 页/共 2 页  已获取 150 条\n");
}

// On a terminal the bar is redrawn in place: a wait the service asked for gets its own line and
// stays beside the bar until the next page, instead of leaving the bar as it was.
TEST(ConsoleOutput, AWarningStaysBesideTheBarOnATerminal) {
    ConsoleCapture capture(false, true);
    capture.console->progress(0.25, 1, 4, 100);
    capture.console->log_record(record("WARNING", "服务繁忙，要求放慢请求，5 秒后重试"));
    // The bar's look is taken from the function that draws it; this test fixes the order of the
    // parts. A carriage return and an erase to the end of the line clear the old bar, then come
    // the warning with its line feed and the bar again, with the warning's text two spaces behind
    // it.
    const std::string bar = progress_bar_line(0.25, 1, 4, 100);
    EXPECT_EQ(capture.text(), "\r\x1b[K" + bar +
                                  "\r\x1b[K[WARNING] 服务繁忙，要求放慢请求，5 秒后重试\n" + bar +
                                  "  服务繁忙，要求放慢请求，5 秒后重试");
    // The next page's bar comes without the note. Only the end is compared, because the capture
    // still holds the earlier output.
    capture.console->progress(0.5, 2, 4, 200);
    EXPECT_THAT(capture.text(), testing::EndsWith(progress_bar_line(0.5, 2, 4, 200)));
}

TEST(ConsoleOutput, QuietShowsErrorsAndBlocksOnly) {
    ConsoleCapture capture(true);
    capture.console->log_record(record("SUCCESS", "获取成功！"));
    capture.console->info("二维码状态：等待扫描");
    capture.console->progress(1.0, 2, 2, 300);
    capture.console->log_record(record("ERROR", "处理消息时发生错误: x"));
    capture.console->block("QR\n");
    EXPECT_EQ(capture.text(), "[ERROR] 处理消息时发生错误: x\nQR\n");
}

TEST(ConsoleOutput, TextFromTheFeedCannotSteerTheTerminal) {
    EXPECT_EQ(terminal_safe("你好\tworld\n"), "你好\tworld\n");
    EXPECT_EQ(terminal_safe("a\x1b[2Jb"), "a\xEF\xBF\xBD[2Jb");
    // The literals are split because a hex escape takes in every hex digit that follows, so the 31
    // would join the 9B. C2 9B is a single character in UTF-8, so two bytes give one replacement.
    EXPECT_EQ(terminal_safe("a\xC2\x9B"
                            "31mb"),
              "a\xEF\xBF\xBD"
              "31mb");  // C1 CSI
    EXPECT_EQ(terminal_safe("\r\x07\x7F"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    // The C1 controls end at C2 9F, so C2 A0, with the same first byte, is the nearest character
    // that must pass.
    EXPECT_EQ(terminal_safe("é\xC2\xA0"), "é\xC2\xA0");  // not a control
}

TEST(ConsoleOutput, NamesFitOneLineOfSixtyFourCharacters) {
    const auto repeated = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // The limit counts characters, not bytes: 64 times 藻 is 192 bytes and stays whole. From 65 on,
    // 63 characters and the ellipsis make up the 64. Line breaks and tabs turn into spaces, which
    // keeps a name on one line.
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"海藻小镇", "海藻小镇"},
        {repeated("藻", 64), repeated("藻", 64)},
        {repeated("藻", 65), repeated("藻", 63) + "…"},
        {repeated("a", 200), repeated("a", 63) + "…"},
        {"两\n行\t名", "两 行 名"},
        {"a\x1b[2J", "a\xEF\xBF\xBD[2J"},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(terminal_name(name), shown) << name;
}

TEST(ConsoleOutput, ProgressBarStaysWithinItsWidthWhateverTheFraction) {
    for (const double fraction : {-1.0, 0.0, 0.26, 1.0, 7.0}) {
        const std::string line = progress_bar_line(fraction, 3, 10, 42, 10);
        std::size_t cells = 0;
        // Both cell characters take three bytes in UTF-8, so the step of 3 lands just behind the
        // match.
        for (std::size_t at = 0; (at = line.find("█", at)) != std::string::npos; at += 3) ++cells;
        for (std::size_t at = 0; (at = line.find("░", at)) != std::string::npos; at += 3) ++cells;
        EXPECT_EQ(cells, 10u) << fraction;
    }
    EXPECT_THAT(progress_bar_line(0.26, 3, 10, 42, 10),
                HasSubstr(" 26.0%  第 3 页/共 10 页  已获取 42 条"));
    // 0.26 of ten cells is 2.6, drawn as three full ones, while the percentage stays at 26.0.
    EXPECT_THAT(progress_bar_line(0.26, 3, 10, 42, 10), testing::StartsWith("███░"));
}

Summary full_summary() {
    Summary summary;
    summary.own_posts = 12;
    summary.guestbook = 3;
    summary.friends = 40;
    summary.forwards = 5;
    summary.others = 7;
    summary.earliest_post_time = "2012-03-04 05:06:07";
    summary.earliest_post_text = "第一条\x1b]0;title\x07";
    // Entry i has 20 - i interactions, from 19 down to 8, so the list is already in falling order.
    // Twelve entries leave two to be cut from a top ten.
    for (int i = 1; i <= 12; ++i) {
        summary.ranking.push_back({"好友" + std::to_string(i), std::to_string(1000 + i), 20 - i});
    }
    summary.ranking[1].username = std::string(100, 'x');
    summary.top_name = "好友1";
    return summary;
}

TEST(SummaryText, UsesTheWindowsWordingAndListsTheTopTen) {
    SummaryContext context;
    context.login_user = std::make_shared<User>("10001", "测试用户");
    context.quote = {"一句话", "某处"};
    context.save_path = "/r/10001";
    context.exports.written = {"a", "b"};
    const std::string text = summary_text(full_summary(), context);
    for (const char* line :
         {"你好！测试用户（10001）\n", "你发布了 12 条说说\n", "有 3 条留言\n",
          "有 40 个人与你空间有过交互\n", "有 5 条转发，7 条其他消息\n",
          "最早的说说发布在 2012-03-04 05:06:07 ，那个时候的你有这么多烦恼嘛\n",
          "和你交互最多的人是 @好友1 现在的她/他怎么样了呢\n", "1. @好友1 交互19次\n",
          "10. @好友10 交互10次\n", "一言: 一句话\n出自: 某处\n",
          "结果目录：/r/10001\n已写入 2 个文件\n"}) {
        EXPECT_THAT(text, HasSubstr(line));
    }
    EXPECT_THAT(text, Not(HasSubstr("11. ")));
    EXPECT_THAT(text, HasSubstr("2. @" + std::string(63, 'x') + "… 交互18次\n"));
    EXPECT_THAT(text, Not(HasSubstr("没有获取到任何消息")));
    EXPECT_THAT(text, Not(HasSubstr("时间无法识别")));
    EXPECT_THAT(text, Not(HasSubstr("放慢请求")));
    EXPECT_THAT(text, Not(HasSubstr("\x1b")));
    EXPECT_THAT(text, Not(HasSubstr("\x07")));
}

TEST(SummaryText, EmptyHarvestShowsNoneAndFailedFiles) {
    SummaryContext context;
    context.save_path = "/r";
    context.exports.failed = {"/r/1_说说列表_data.json"};
    const std::string text = summary_text(Summary{}, context);
    EXPECT_THAT(text, HasSubstr("你发布了 0 条说说\n"));
    EXPECT_THAT(text, HasSubstr("最早的说说发布在 无 ，"));
    EXPECT_THAT(text, HasSubstr("和你交互最多的人是 @无 现在"));
    EXPECT_THAT(text, HasSubstr("没有获取到任何消息"));
    EXPECT_THAT(text,
                HasSubstr("已写入 0 个文件，1 个文件写入失败：\n  /r/1_说说列表_data.json\n"));
}

TEST(SummaryText, RepeatsHowManyTimesWereUnreadableAndHowOftenTheServiceAskedToWait) {
    SummaryContext context;
    context.unreadable_times = 3;
    // 65500 milliseconds are shown as 65.5 seconds. The line feed in front of each expected text
    // proves that the note starts a new line.
    context.throttling = throttling_text(4, std::chrono::milliseconds(65500));
    const std::string text = summary_text(full_summary(), context);
    EXPECT_THAT(text, HasSubstr("\n3 条内容的时间无法识别，已按获取时间排序\n"));
    EXPECT_THAT(text, HasSubstr("\n服务 4 次要求放慢请求，共等待 65.5 秒\n"));
}

}  // namespace
}  // namespace kelpmoor::cli
