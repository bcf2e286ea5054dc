// The archiving observer as a front end sees it: every call and its answer reach the wrapped
// observer, a harvest's end is recorded as it ended, and an archive that cannot be opened is
// said once while the harvest goes on.
#include "archive/archiving_observer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/log.h"

namespace kelpmoor {
namespace {

struct Recording : SessionObserver {
    void status_changed(const std::string& text) override { calls.push_back("status " + text); }
    std::optional<std::string> show_login_content() override {
        calls.push_back("show");
        return "no page";
    }
    void avatar_known(const std::string& address) override { calls.push_back("avatar " + address); }
    void nickname_known(const std::string& name) override { calls.push_back("nickname " + name); }
    void harvest_started(HarvestMode mode) override {
        calls.push_back(mode == HarvestMode::new_only ? "started new" : "started full");
    }
    void progress_text(const std::string& text) override { calls.push_back("text " + text); }
    // The first argument is left unnamed and unrecorded, so the 0.5 passed by the test is not
    // compared; page 0 of 2 with 100 items becomes "progress 0/2 100".
    void progress(double, std::int64_t page, std::int64_t total, std::size_t items) override {
        calls.push_back("progress " + std::to_string(page) + "/" + std::to_string(total) + " " +
                        std::to_string(items));
    }
    void store_message_count(const std::string& key, std::int64_t count) override {
        calls.push_back("count " + key + "=" + std::to_string(count));
    }
    Paging page_harvested(const HarvestedPage& page) override {
        calls.push_back("page " + std::to_string(page.index));
        // The answer depends on the index so that both values travel back through the wrapper:
        // page 1 gets stop, any other page go_on. A wrapper that returned a fixed answer would
        // fail one of the two expectations.
        return page.index == 1 ? Paging::stop : Paging::go_on;
    }
    void harvest_ended(const HarvestOutcome& outcome) override {
        calls.push_back("ended " + std::to_string(static_cast<int>(outcome.ending())));
    }
    std::vector<std::string> calls;
};

TEST(ArchivingObserver, ForwardsEveryCallAndSaysOnceThatTheArchiveCannotBeWritten) {
    std::vector<LogRecord> log;
    // The sink holds a reference to the local log, so the previous sink has to be put back before
    // this test returns.
    const LogSink previous = set_log_sink([&](const LogRecord& record) { log.push_back(record); });
    ContentStore store;  // no login user and no result directory: no archive can be opened
    Recording shown;
    ArchivingObserver archiving(shown, store);

    archiving.status_changed("二维码状态：已登录");
    EXPECT_EQ(archiving.show_login_content(), "no page");
    archiving.avatar_known("http://a/b");
    archiving.nickname_known("小明");
    archiving.harvest_started(HarvestMode::new_only);
    archiving.progress_text("获取空间消息数量中...");
    archiving.store_message_count("10001_message_count", 3);
    archiving.progress(0.5, 0, 2, 100);
    HarvestedPage page;
    EXPECT_EQ(archiving.page_harvested(page), Paging::go_on);
    page.index = 1;
    EXPECT_EQ(archiving.page_harvested(page), Paging::stop);
    HarvestOutcome outcome;
    outcome.failed_pages = 1;
    archiving.harvest_ended(outcome);
    // Restored ahead of the checks because a failing ASSERT_EQ returns at once, which would leave
    // the sink pointing at a destroyed vector.
    set_log_sink(previous);

    EXPECT_THAT(shown.calls,
                ::testing::ElementsAre("status 二维码状态：已登录", "show", "avatar http://a/b",
                                       "nickname 小明", "started new", "text 获取空间消息数量中...",
                                       "count 10001_message_count=3", "progress 0/2 100", "page 0",
                                       "page 1", "ended 1"));
    const auto report = archiving.last_archive();
    EXPECT_EQ(report.failure, "没有结果目录，本地备份无法写入");
    EXPECT_FALSE(report.whole_archive_shown);
    // Two pages and an ending passed through, yet one record is expected. ASSERT stops here on a
    // mismatch, since log[0] below needs an element.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].level, "ERROR");
    EXPECT_EQ(log[0].message, "没有结果目录，本地备份无法写入；本次获取的内容只保存在内存中");
}

TEST(ArchivingObserver, RecordsEachEndingOfAHarvest) {
    HarvestOutcome incomplete;
    incomplete.failed_pages = 2;
    HarvestOutcome expired;
    expired.session_expired = true;
    HarvestOutcome stopped_on_request;
    stopped_on_request.stopped_on_request = true;
    // A failed page alone gives incomplete; together with a stop on request the expected ending is
    // stopped, so the request takes precedence.
    stopped_on_request.failed_pages = 1;
    HarvestOutcome stopped_by_page;
    stopped_by_page.stopped_by_caller = true;
    const std::pair<HarvestOutcome, RecordedEnding> cases[] = {
        {HarvestOutcome::completed, RecordedEnding::complete},
        {stopped_by_page, RecordedEnding::complete},
        {incomplete, RecordedEnding::incomplete},
        {expired, RecordedEnding::login_expired},
        {HarvestOutcome::cancelled, RecordedEnding::stopped},
        {stopped_on_request, RecordedEnding::stopped},
        {HarvestOutcome::failed, RecordedEnding::failed},
    };
    for (const auto& [outcome, ending] : cases) EXPECT_EQ(recorded_ending(outcome), ending);
}

}  // namespace
}  // namespace kelpmoor
