// kelpmoor-cli's harvests as kept in the account's archive: a new-only run, the archive reopened
// by another process, and an archive that cannot be written while the harvest goes on.
#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/harvest_recorder.h"
#include "program_run.h"
#include "qzone_sim.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const char* const kCli = KELPMOOR_BINARY_DIR "/src/cli/kelpmoor-cli";
constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

class CliArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() /
                ("kelpmoor-cli-archive-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(work_);
    }

    void start(std::size_t items) {
        simulator_ = std::make_unique<sim::Simulator>(
            sim::SimOptions{.feed_items = items, .feed_clock_times = true});
        simulator_->start();
    }
    fixtures::ProgramRun run(std::vector<std::string> arguments,
                             rlim_t limit_file_size = RLIM_INFINITY) {
        if (arguments[0] != "archive") {
            arguments.insert(arguments.begin(), {"--poll-interval-ms", "20"});
        }
        return fixtures::run_program(kCli, arguments, work_, simulator_->root(), {},
                                     limit_file_size);
    }
    std::size_t requests(const std::string& count) const {
        std::size_t n = 0;
        for (const auto& line : simulator_->request_log()) {
            n += line.find(kFeedPath) != std::string::npos &&
                 line.find("&count=" + count + "&") != std::string::npos;
        }
        return n;
    }
    std::int64_t archived_items(const std::string& folder) const {
        SQLite::Database db(archive_path(work_ / folder, "10001"));
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
        return db.execAndGet("SELECT count(*) FROM items").getInt64();
    }

    fs::path work_;
    std::unique_ptr<sim::Simulator> simulator_;
};

// A workbook's parts, each name and bytes, but for the document properties, which hold the
// moment the workbook was written.
std::string workbook_parts(const fs::path& path) {
    const std::string command =
        "/usr/bin/python3 -c \"import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
        "sys.stdout.buffer.write(b''.join(n.encode()+b'\\0'+z.read(n) for n in z.namelist() "
        "if n!='docProps/core.xml'))\" '" +
        path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string parts;
    char buffer[65536];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) parts.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << path;
    EXPECT_THAT(parts, HasSubstr("<worksheet")) << path;
    return parts;
}

// The exports in `dir` (every file but the archive's), by name: the bytes of each, and the
// parts of a workbook.
std::map<std::string, std::string> exports_in(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("10001_archive.sqlite")) continue;
        files[name] = entry.path().extension() == ".xlsx" ? workbook_parts(entry.path())
                                                          : fixtures::read_file(entry.path());
    }
    return files;
}

TEST_F(CliArchive, NewOnlyAsksForTheNewPagesAndWritesTheWholeArchivesLists) {
    start(450);
    const auto first = run({"--out", "kept", "--formats", "json,md"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(archived_items("kept"), 450);

    // An unchanged account: the probe and one page.
    std::size_t pages = requests("100");
    const std::size_t probes = requests("10");
    const auto unchanged = run({"--out", "kept", "--formats", "json,md", "--new-only"});
    ASSERT_EQ(unchanged.exit_code, 0) << unchanged.err;
    EXPECT_EQ(requests("100") - pages, 1u);
    EXPECT_GT(requests("10"), probes) << "the count probe";
    EXPECT_EQ(exports_in(work_ / "kept").size(), 10u);

    simulator_->add_items_on_top(130);
    pages = requests("100");
    const auto fresh = run({"--out", "kept", "--formats", "json,md", "--new-only"});
    ASSERT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(requests("100") - pages, 2u);
    EXPECT_EQ(archived_items("kept"), 580);

    const auto full = run({"--out", "full", "--formats", "json,md"});
    ASSERT_EQ(full.exit_code, 0) << full.err;
    EXPECT_TRUE(exports_in(work_ / "kept") == exports_in(work_ / "full"));
    // The same summary, up to the quote of the day.
    const auto summary = [](const fixtures::ProgramRun& run) {
        return run.out.substr(0, run.out.find("一言"));
    };
    EXPECT_EQ(summary(fresh), summary(full));
}

TEST_F(CliArchive, AnotherProcessExportsTheArchiveAsTheHarvestDid) {
    start(450);
    const auto harvest = run({"--out", "harvest"});
    ASSERT_EQ(harvest.exit_code, 0) << harvest.err;
    fs::create_directories(work_ / "reopened");
    fs::copy_file(archive_path(work_ / "harvest", "10001"),
                  archive_path(work_ / "reopened", "10001"));
    const auto exported = run({"archive", "export", "--out", "reopened"});
    ASSERT_EQ(exported.exit_code, 0) << exported.err;
    const auto expected = exports_in(work_ / "harvest");
    const auto reopened = exports_in(work_ / "reopened");
    EXPECT_EQ(expected.size(), 19u);
    ASSERT_EQ(reopened.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(reopened.at(name) == bytes) << name;
    }
}

// A disk that fills up (a file-size limit) or an archive another process holds: the harvest goes
// on in memory, its results are written, the run says why the archive was not written and ends
// with 7; what the archive held stays.
TEST_F(CliArchive, AnArchiveThatCannotBeWrittenLeavesTheHarvestAndTheArchiveWhole) {
    start(250);
    const auto first = run({"--out", "out", "--formats", "json"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    simulator_->add_items_on_top(150);

    const auto full = run({"--out", "out", "--formats", "json"}, 160 * 1024);
    EXPECT_EQ(full.exit_code, 7) << full.err;
    EXPECT_THAT(full.err, HasSubstr("本次获取的内容只保存在内存中"));
    EXPECT_THAT(full.out, HasSubstr("已写入 5 个文件"));
    EXPECT_GE(archived_items("out"), 250);

    {
        auto held = Archive::open(archive_path(work_ / "out", "10001"), Archive::Access::record);
        const auto in_use = run({"--out", "out", "--formats", "json"});
        EXPECT_EQ(in_use.exit_code, 7) << in_use.err;
        EXPECT_THAT(in_use.err, HasSubstr("本地备份正被另一个 Kelpmoor 使用"));
        EXPECT_THAT(in_use.out, HasSubstr("已写入 5 个文件"));
    }
    const auto after = run({"--out", "out", "--formats", "json"});
    EXPECT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(archived_items("out"), 400);
}

}  // namespace
}  // namespace kelpmoor
