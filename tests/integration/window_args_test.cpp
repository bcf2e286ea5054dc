// The window program's arguments as a user gives them: answers that need no display, refusals on
// standard error with exit 2, and a start under the offscreen platform that quits by itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/version.h"
#include "program_run.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test runs the program once or more through run(), with work_ as its folder and nothing on
// its input, and looks at the exit code and the two output streams. The environment is changed for
// the whole test process, so SetUp() clears the display variables again for each test and a
// platform set by one test does not reach the next.
class WindowArgsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping leaves SetUp() at once with work_ empty; TearDown() still runs and then finds
        // nothing to remove.
        if (std::string(KELPMOOR_WINDOW_PROGRAM).empty()) GTEST_SKIP() << "the window is not built";
        work_ = fs::temp_directory_path() / ("kelpmoor-window-args-" + std::to_string(getpid()));
        fs::create_directories(work_);
        // As on a machine without a display: nothing may try to open one.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    }
    void TearDown() override {
        // The overload with an error code keeps a failed cleanup from throwing out of TearDown().
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fixtures::ProgramRun run(const std::vector<std::string>& arguments) {
        return fixtures::run_program(KELPMOOR_WINDOW_PROGRAM, arguments, work_, "");
    }

    fs::path work_;
};

TEST_F(WindowArgsTest, HelpAndVersionAnswerWithoutADisplay) {
    const auto help = run({"--help"});
    EXPECT_EQ(help.exit_code, 0) << help.err;
    for (const char* text : {"用法: kelpmoor", "--demo", "--demo-items N", "--version"}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
    EXPECT_EQ(help.err, "");

    const auto version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0) << version.err;
    EXPECT_EQ(version.out, "kelpmoor " KELPMOOR_VERSION "\n");
}

TEST_F(WindowArgsTest, RefusedArgumentsExitWithTwoAndSayWhyOnStandardError) {
    // The last row puts --help first and is still refused: the whole line is checked before any
    // answer is given.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--bogus"}, "未知选项 --bogus"},
        {{"extra"}, "多余的参数 extra"},
        {{"--demo-items", "5"}, "--demo-items 只能与 --demo 一起使用"},
        {{"--demo", "--demo-items", "many"}, "--demo-items 需要 0 到 1000000 之间的整数"},
        {{"--demo", "--demo-items"}, "选项 --demo-items 需要一个值"},
        {{"--version=2"}, "选项 --version 不接受值"},
        {{"--help", "--bogus"}, "未知选项 --bogus"},
    };
    for (const auto& c : cases) {
        // The trace shows the first argument alone, so the two rows that begin with --demo are
        // told apart by the expected message.
        SCOPED_TRACE(c.arguments.front());
        const auto refused = run(c.arguments);
        EXPECT_EQ(refused.exit_code, 2);
        EXPECT_THAT(refused.err, HasSubstr(c.message));
        EXPECT_THAT(refused.err, HasSubstr("kelpmoor --help"));
        EXPECT_EQ(refused.out, "");
    }
}

TEST_F(WindowArgsTest, DemoStartsOffscreenWithQtsChineseTextsAndQuits) {
    // This has to follow SetUp(), which removes the variable.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const auto started = run({"--demo", "--demo-items=20", "--self-test"});
    EXPECT_EQ(started.exit_code, 0) << started.err;
    EXPECT_EQ(started.out, "窗口已打开；Qt 中文翻译已加载\n");
}

}  // namespace
}  // namespace kelpmoor
