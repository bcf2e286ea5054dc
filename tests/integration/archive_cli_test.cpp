// kelpmoor-cli's archive commands as a user runs them, without a login: listing the backups of a
// folder, their figures, an export and a search, and the refusals when a backup is damaged, in
// use by another process, or not the only one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/harvest_recorder.h"
#include "model/log.h"
#include "program_run.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Backups are written inside the test process through HarvestRecorder, then the built command line
// program is run on them as a separate process. The fixture gives each test an empty work folder,
// with one subfolder per account holding that account's backup. Tests judge a run by its exit code
// and by what went to standard output and to standard error. A recorder has to be gone before the
// program can read its backup, which harvest() ensures and the last test deliberately delays.
const char* const kCli = KELPMOOR_BINARY_DIR "/src/cli/kelpmoor-cli";

struct Item {
    std::string author;
    std::string text;
    DateTime time;
};

// All authors share one account number and differ only in name, so a test cannot tell them apart
// by number.
MessagePtr message_of(const Item& item) {
    auto message = std::make_shared<Message>();
    message->user = std::make_shared<const User>("3000001", item.author);
    message->type = "说说";
    message->time = item.time;
    message->content = item.text;
    return message;
}

class ArchiveCli : public testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep tests that run side by side out of each other's
        // folders. The folder is still cleared first, in case an earlier process with the same id
        // left one behind.
        work_ = fs::temp_directory_path() /
                ("kelpmoor_archive_cli_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
        // Log records of the test process are dropped during the test. The sink returned here is
        // kept so that TearDown can put it back.
        previous_sink_ = set_log_sink([](const LogRecord&) {});
    }
    void TearDown() override {
        set_log_sink(std::move(previous_sink_));
        fs::remove_all(work_);
    }

    // A recorder for the backup of `uin` in its result folder inside the work folder.
    std::unique_ptr<HarvestRecorder> recorder(const std::string& uin) {
        // The account's folder is made before the archive is opened in it. Calling this again for
        // the same account opens the same backup, as the path depends on `uin` alone.
        fs::create_directories(work_ / uin);
        return std::make_unique<HarvestRecorder>(
            Archive::open(archive_path(work_ / uin, uin), Archive::Access::record,
                          ArchiveAccount{uin, "昵称" + uin}),
            HarvestMode::full);
    }

    // One complete harvest of `items` into the backup of `uin`.
    fs::path harvest(const std::string& uin, const std::vector<Item>& items) {
        auto record = recorder(uin);
        // Messages and markups are matched by index. Both vectors are complete before an element
        // is handed to the page, so later growth cannot move what the page was given.
        std::vector<MessagePtr> messages;
        std::vector<std::string> markups;
        for (const Item& item : items) {
            messages.push_back(message_of(item));
            markups.push_back("<li>" + item.text + "</li>");
        }
        std::vector<ArchivedItem> page;
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The time text is the same for all items and differs from their real times. The times
            // that searches print are therefore those of the messages.
            page.push_back({messages[i], markups[i], "12月1日 08:00"});
        }
        record->record_page(page, DateTime{2026, 12, 18, 12, 0});
        record->finish(RecordedEnding::complete, 0);
        // The recorder is destroyed on return, after finish(), which leaves the backup free for
        // the program that the test starts next.
        return archive_path(work_ / uin, uin);
    }

    fixtures::ProgramRun cli(const std::vector<std::string>& arguments) {
        return fixtures::run_program(kCli, arguments, work_, "http://127.0.0.1:9");
    }

    fs::path work_;
    LogSink previous_sink_;
};

TEST_F(ArchiveCli, ListsStatsExportsAndSearchesABackupWithoutLoggingIn) {
    // The items are stored out of time order (3, 5, 4 December), so newest first in the search
    // cannot come from the order of writing. Two of the three texts contain the searched word,
    // hence two hits.
    const fs::path path = harvest("10001", {{"王小明", "祝你生日快乐", {2026, 12, 3, 8, 0}},
                                            {"李晓红", "生日那天下雨了", {2026, 12, 5, 9, 30}},
                                            {"王小明", "周末去爬山了", {2026, 12, 4, 10, 0}}});

    const auto list = cli({"archive", "list"});
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("10001  昵称10001  3 条  最后获取 "));
    EXPECT_THAT(list.out, HasSubstr(" 完整"));
    EXPECT_THAT(list.out, HasSubstr(path.string()));

    const auto stats = cli({"archive", "stats"});
    EXPECT_EQ(stats.exit_code, 0) << stats.err;
    EXPECT_THAT(stats.out, HasSubstr("全部获取  完整  3 条，新增 3 条"));
    EXPECT_THAT(stats.out, HasSubstr("有 0 条转发，3 条其他消息"));
    EXPECT_FALSE(fs::exists(work_ / "10001" / "10001_说说列表_data.json"));

    // Newest first, the places marked.
    const auto search = cli({"archive", "search", "生日"});
    EXPECT_EQ(search.exit_code, 0) << search.err;
    EXPECT_EQ(search.out,
              "2026-12-05 09:30:00  李晓红 · 说说\n  【生日】那天下雨了\n"
              "2026-12-03 08:00:00  王小明 · 说说\n  祝你【生日】快乐\n");
    // The number of hits goes to standard error, which keeps standard output to the hits
    // themselves and lets the test compare it whole.
    EXPECT_THAT(search.err, HasSubstr("找到 2 条"));

    const auto exported = cli({"archive", "export", "--formats", "json"});
    EXPECT_EQ(exported.exit_code, 0) << exported.err;
    EXPECT_TRUE(fs::exists(work_ / "10001" / "10001_其他列表_data.json"));
    EXPECT_THAT(exported.out, HasSubstr("已写入 5 个文件"));
}

// A hit reads as the lists show the item: an own post without its name prefix, by the account.
TEST_F(ArchiveCli, SearchShowsTheCleanedItem) {
    // The first item carries an outdated author name, while its text starts with the account's
    // present nickname, as recorder() stored it. The hit shows that nickname as author and drops
    // it from the text. The second item has no such prefix and keeps its own author.
    harvest("10001", {{"旧昵称", "昵称10001 ：今天生日", {2026, 12, 6, 8, 0}},
                      {"王小明", "祝你生日快乐", {2026, 12, 3, 8, 0}}});
    const auto search = cli({"archive", "search", "生日"});
    EXPECT_EQ(search.exit_code, 0) << search.err;
    EXPECT_EQ(search.out,
              "2026-12-06 08:00:00  昵称10001 · 说说\n  今天【生日】\n"
              "2026-12-03 08:00:00  王小明 · 说说\n  祝你【生日】快乐\n");
}

// Without a choice between two backups the program exits with 2 and names the option to use. An
// account that has no backup gives 7 instead.
TEST_F(ArchiveCli, ChoosesAmongSeveralBackupsByAccount) {
    harvest("10001", {{"王小明", "第一个账号", {2026, 12, 3, 8, 0}}});
    harvest("20002", {{"王小明", "第二个账号", {2026, 12, 3, 8, 0}}});
    const auto ambiguous = cli({"archive", "search", "账号"});
    EXPECT_EQ(ambiguous.exit_code, 2);
    EXPECT_THAT(ambiguous.err, HasSubstr("--account"));
    const auto chosen = cli({"archive", "search", "账号", "--account", "20002"});
    EXPECT_EQ(chosen.exit_code, 0) << chosen.err;
    EXPECT_THAT(chosen.out, HasSubstr("第二个【账号】"));
    // The searched word is in both backups, so the absence of the first text shows that only the
    // chosen one was searched.
    EXPECT_EQ(chosen.out.find("第一个"), std::string::npos);
    const auto missing = cli({"archive", "stats", "--account", "30003"});
    EXPECT_EQ(missing.exit_code, 7);
}

TEST_F(ArchiveCli, ADamagedBackupIsNamedAndTheOthersStillListed) {
    harvest("10001", {{"王小明", "好好的", {2026, 12, 3, 8, 0}}});
    fs::create_directories(work_ / "20002");
    const fs::path damaged = archive_path(work_ / "20002", "20002");
    // The temporary stream is closed at the end of this statement, so all 5000 bytes are in the
    // file before the program starts. They lack the header that an SQLite database begins with.
    std::ofstream(damaged) << std::string(5000, 'x');
    const auto list = cli({"archive", "list"});
    // One unreadable backup makes the whole run exit with 7, yet the intact one is still printed
    // on standard output. The damaged one is reported by path on standard error.
    EXPECT_EQ(list.exit_code, 7);
    EXPECT_THAT(list.out, HasSubstr("10001  昵称10001"));
    EXPECT_THAT(list.err, HasSubstr("本地备份已损坏或不完整：" + damaged.string()));
    const auto stats = cli({"archive", "stats", "--account", "20002"});
    EXPECT_EQ(stats.exit_code, 7);
    EXPECT_THAT(stats.err, HasSubstr(damaged.string()));
}

TEST_F(ArchiveCli, ABackupThatAHarvestIsWritingIsInUseForASecondProcess) {
    const fs::path path = harvest("10001", {{"王小明", "好好的", {2026, 12, 3, 8, 0}}});
    // harvest() has already released the backup, so this second recorder can open it. It stays
    // open while the program runs, and that alone makes the command fail.
    auto writing = recorder("10001");
    const auto stats = cli({"archive", "stats"});
    EXPECT_EQ(stats.exit_code, 7);
    EXPECT_THAT(stats.err,
                HasSubstr("本地备份正被另一个 Kelpmoor 使用，请稍后再试：" + path.string()));
    // Finishing and then destroying the recorder frees the backup, and the same command now
    // succeeds. This harvest recorded no page, so its line shows 0 items and 0 new, although the
    // first harvest had stored one.
    writing->finish(RecordedEnding::complete, 0);
    writing.reset();
    const auto after = cli({"archive", "stats"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_THAT(after.out, HasSubstr("全部获取  完整  0 条，新增 0 条"));
}

}  // namespace
}  // namespace kelpmoor
