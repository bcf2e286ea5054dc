/*
 * Checks how the result directory of the logged-in user is chosen, created and reported. Each
 * fixture test adjusts a fake environment (system name, home, working directory, write test) and
 * calls run(), which creates the directory and returns what was printed. The outcome is then read
 * from three places: the log records, the store's save path and the printed trace. Success logs
 * one line and updates the save path. A permission failure logs its own text and prints nothing,
 * while another failure also prints a trace; both leave the save path as it was.
 */
#include "output/result_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "model/content_store.h"
#include "model/log.h"
#include "output/exports.h"
#include "output/utf8_path.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

// Ends the message of a permission failure, after the text that says what was refused.
const std::string permission_tail = ". 请尝试选择不同的目录或以管理员身份运行。";

// A scratch home and working directory, a store with a login user, and the status line captured.
class ResultDir : public testing::Test {
  protected:
    // The process id and test name keep parallel test runs apart, and removing the directory first
    // clears what an aborted run with the same name left. "previous" marks the save path, so a
    // failing run can be seen to leave it alone.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("kelpmoor_result_dir_" + std::to_string(getpid()) + "_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "home");
        fs::create_directories(root_ / "work");
        env_.os_name = "Linux";
        env_.home = root_ / "home";
        env_.working_dir = root_ / "work";
        store_.set_now_login_user(std::make_shared<User>("12345", "我"));
        store_.set_save_path("previous");
        previous_sink_ = set_log_sink([this](const LogRecord& r) { records_.push_back(r); });
    }

    // The sink holds a pointer to this fixture and must be gone before the fixture is. Cleanup
    // uses the overloads with an error code so that a failed removal does not throw out of the
    // teardown.
    void TearDown() override {
        set_log_sink(previous_sink_);
        std::error_code ignored;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Runs the creation and returns what went to standard output.
    std::string run() {
        // Standard output is captured only around the creation, so the returned text is empty
        // exactly when nothing was printed.
        testing::internal::CaptureStdout();
        create_user_dir(store_, env_);
        return testing::internal::GetCapturedStdout();
    }

    // Expects one record in total, so a test that calls run() repeatedly has to clear the records
    // in between.
    void expect_single_log(const std::string& level, const std::string& message) {
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].level, level);
        EXPECT_EQ(records_[0].message, message);
    }

    // Only the start of the message is compared, since the rest depends on the cause; rfind with
    // position 0 is a prefix test. The printed trace is what sets this kind of failure apart from
    // a permission failure.
    void expect_other_failure(const std::string& trace) {
        ASSERT_EQ(records_.size(), 1u);
        EXPECT_EQ(records_[0].level, "ERROR");
        EXPECT_EQ(records_[0].message.rfind("创建用户目录时发生错误: ", 0), 0u)
            << records_[0].message;
        EXPECT_FALSE(trace.empty());
        EXPECT_EQ(store_.save_path(), "previous");
    }

    fs::path root_;
    DirEnvironment env_;
    ContentStore store_;
    std::vector<LogRecord> records_;
    LogSink previous_sink_;
};

// The name is matched exactly: "darwin" in lower case is treated like any unknown system and gets
// the uin directly under the working directory. The last three cases share one directory, so the
// later two find it already there, still with its owner-only mode.
TEST_F(ResultDir, BaseDirectoryFollowsOperatingSystemName) {
    struct Case {
        std::string os_name;
        fs::path expected;  // relative to the scratch root
    };
    const std::vector<Case> cases = {
        {"Darwin", "home/Documents/VuzadErivid/12345"},
        {"Windows", "work/results/12345"},
        {"Linux", "work/12345"},
        {"FreeBSD", "work/12345"},
        {"darwin", "work/12345"},
    };
    for (const auto& c : cases) {
        records_.clear();
        env_.os_name = c.os_name;
        run();
        const fs::path expected = root_ / c.expected;
        EXPECT_TRUE(fs::is_directory(expected)) << c.os_name;
        EXPECT_EQ(fs::status(expected).permissions(), fs::perms::owner_all)
            << c.os_name << ": only its owner may read what it holds";
        EXPECT_EQ(store_.save_path(), expected.string()) << c.os_name;
        expect_single_log("SUCCESS", "用户目录创建成功: " + expected.string());
    }
}

// A working directory with Chinese characters: the path is shown and kept as UTF-8, and an export
// lands in the directory that the UTF-8 text names.
TEST_F(ResultDir, ChineseWorkingDirectoryIsShownAndUsedAsUtf8) {
    env_.os_name = "Windows";
    env_.working_dir = root_ / std::u8string(u8"工作 目录");
    run();
    const std::string expected = path_text(root_) + "/工作 目录/results/12345";
    expect_single_log("SUCCESS", "用户目录创建成功: " + expected);
    EXPECT_EQ(store_.save_path(), expected);

    // An empty list is still exported, and the path comes from the store, so this proves that the
    // stored UTF-8 text leads back to the directory created above.
    ASSERT_TRUE(export_json(std::vector<UserPtr>{}, "好友列表", "12345", store_.save_path()));
    const fs::path written =
        root_ / std::u8string(u8"工作 目录/results/12345/12345_好友列表_data.json");
    EXPECT_TRUE(fs::is_regular_file(written));
    // The sink also holds the record of the creation, so the export's message is the last one.
    EXPECT_EQ(records_.back().message, "导出成功 请查看 " + expected + "/12345_好友列表_data.json");
}

TEST_F(ResultDir, ExistingDirectoriesAreUsedUnchanged) {
    env_.os_name = "Windows";
    const fs::path result = root_ / "work" / "results" / "12345";
    fs::create_directories(result);
    std::ofstream(result / "earlier.json") << "{}";
    // The mode is read before the run because a new directory would get owner-only access, while
    // an existing one must keep what it has.
    const fs::perms chosen_by_the_user = fs::status(result).permissions();

    run();

    EXPECT_EQ(fs::status(result).permissions(), chosen_by_the_user);
    EXPECT_TRUE(fs::exists(result / "earlier.json"));
    // Exactly one entry remains, so the write test may not leave a probe file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(result), fs::directory_iterator()), 1);
    EXPECT_EQ(store_.save_path(), result.string());
    expect_single_log("SUCCESS", "用户目录创建成功: " + result.string());
}

TEST_F(ResultDir, UnwritableBaseIsAPermissionFailureEvenWithWritableResultDir) {
    env_.os_name = "Windows";
    const fs::path base = root_ / "work" / "results";
    fs::create_directories(base / "12345");
    std::vector<fs::path> tested;
    // Refuses everything and notes what it was asked about. The result directory exists, yet the
    // base alone is tested, and only once.
    env_.may_write = [&](const fs::path& path) {
        tested.push_back(path);
        return false;
    };

    const std::string trace = run();

    EXPECT_EQ(tested, std::vector<fs::path>{base});
    expect_single_log("ERROR", "文件权限不足: 无法写入路径: " + base.string() +
                                   "。请检查权限或以管理员身份运行。" + permission_tail);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(store_.save_path(), "previous");
}

TEST_F(ResultDir, RealWriteTestRefusesReadOnlyBase) {
    // Mode bits do not stop root from writing, so the refusal cannot be produced under that user.
    if (geteuid() == 0) GTEST_SKIP() << "root may write in a read-only directory";
    // On "Linux" the base is the working directory itself, so taking away its write permission is
    // enough to make the real write test fail.
    const fs::path base = root_ / "work";
    ASSERT_EQ(chmod(base.c_str(), 0555), 0);
    EXPECT_FALSE(may_write_in(base));

    run();

    expect_single_log("ERROR", "文件权限不足: 无法写入路径: " + base.string() +
                                   "。请检查权限或以管理员身份运行。" + permission_tail);
    EXPECT_FALSE(fs::exists(base / "12345"));
    EXPECT_EQ(store_.save_path(), "previous");
}

TEST_F(ResultDir, RefusedDirectoryCreationIsAPermissionFailure) {
    if (geteuid() == 0) GTEST_SKIP() << "root is never refused a directory";
    env_.os_name = "Windows";
    // The base here would be work/results, which does not exist yet. With `work` read-only,
    // creating it is what gets refused, and this must end as the same kind of failure as a failed
    // write test.
    const fs::path work = root_ / "work";
    ASSERT_EQ(chmod(work.c_str(), 0555), 0);

    const std::string trace = run();

    ASSERT_EQ(records_.size(), 1u);
    EXPECT_EQ(records_[0].level, "ERROR");
    // The middle of the message is left unchecked; only its start and its closing advice are
    // fixed.
    EXPECT_EQ(records_[0].message.rfind("文件权限不足: ", 0), 0u) << records_[0].message;
    EXPECT_TRUE(records_[0].message.ends_with(permission_tail));
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(store_.save_path(), "previous");
}

TEST_F(ResultDir, WriteTestOnRealDirectories) {
    EXPECT_TRUE(may_write_in(root_ / "work"));
    // A directory that does not exist gives false instead of an exception.
    EXPECT_FALSE(may_write_in(root_ / "missing"));
}

// The uin becomes a directory name, so anything but plain ASCII digits is refused, including
// separators, a leading space and the empty text. "../escape" would otherwise end up beside the
// working directory, and the last two checks show that nothing was created there or inside it.
TEST_F(ResultDir, UinThatIsNotAPlainNumberIsRefused) {
    for (const std::string uin :
         {"", "../escape", "12a", "1/2", "/abs", "\xD9\xA1\xD9\xA2", " 1"}) {
        records_.clear();
        store_.set_now_login_user(std::make_shared<User>(uin, "x"));
        const std::string trace = run();
        expect_other_failure(trace);
    }
    EXPECT_FALSE(fs::exists(root_ / "escape"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "work"), fs::directory_iterator()), 0);
}

TEST_F(ResultDir, MissingLoginUserFailsAfterCreatingTheBase) {
    env_.os_name = "Windows";
    store_.set_now_login_user(nullptr);

    const std::string trace = run();

    expect_other_failure(trace);
    // The base is created before the user is looked at, so it exists although the run failed.
    EXPECT_TRUE(fs::is_directory(root_ / "work" / "results"));
}

// A base that is a regular file is reported with a trace and not as missing permission.
TEST_F(ResultDir, BaseThatIsAFileIsAnOtherFailure) {
    const fs::path file = root_ / "plain_file";
    std::ofstream(file) << "x";
    env_.working_dir = file;

    const std::string trace = run();

    expect_other_failure(trace);
}

// Without a home there is no place for the Documents path, and the run must fail instead of
// falling back to another directory.
TEST_F(ResultDir, MacWithoutHomeDirectoryIsAnOtherFailure) {
    env_.os_name = "Darwin";
    env_.home.clear();

    const std::string trace = run();

    expect_other_failure(trace);
}

TEST(ResultDirEnvironment, RealEnvironmentReportsThisProcess) {
    const DirEnvironment env = current_dir_environment();
#ifdef __linux__
    EXPECT_EQ(env.os_name, "Linux");
#endif
    EXPECT_EQ(env.working_dir, fs::current_path());
    // HOME may be unset or empty where the tests run, so the home is compared only when there is a
    // value to compare with.
    if (const char* home = std::getenv("HOME"); home && *home) {
        EXPECT_EQ(env.home, fs::path(home));
    }
    ASSERT_TRUE(env.may_write);
}

}  // namespace
}  // namespace kelpmoor
