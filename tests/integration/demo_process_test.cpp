// The demo's simulator as a child process: started on a free port, the service root pointed at
// it, and ended with the object that started it.
#include "session/demo_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <regex>

#include "program_run.h"
#include "service/http_client.h"
#include "service/service_addresses.h"

namespace kelpmoor {
namespace {

using ::testing::HasSubstr;

// Drives a simulator process in two ways: through DemoServices, whose lifetime brackets the
// process and the global service root, and through a bare fork with pipes, which shows what the
// process does without that wrapper. The first two tests set the service root before building a
// DemoServices, so they can tell afterwards whether it was put back.
const char* const kSimulator = KELPMOOR_BINARY_DIR "/tools/qzone-sim/qzone-sim";

TEST(DemoServicesTest, ServesTheDemoWhileItLivesAndEndsTheSimulatorWithItself) {
    set_service_root("");
    std::string root;
    {
        // The inner block ends the object before the checks below, so root is copied out to an
        // outer string first.
        const DemoServices demo(kSimulator, 20);
        root = demo.root();
        EXPECT_TRUE(std::regex_match(root, std::regex(R"(http://127\.0\.0\.1:\d+)"))) << root;
        EXPECT_EQ(service_base(Service::qq_login), root);
        EXPECT_EQ(service_base(Service::quote), root);
        const HttpResponse announcement = http_get({announcement_address()});
        EXPECT_EQ(announcement.status, 200);
    }
    EXPECT_EQ(service_root(), "");
    EXPECT_THROW(http_get({root + "/kelpmoor/kelpmoor/main/announcement.md"}), HttpError)
        << "the simulator still answers";
}

TEST(DemoServicesTest, AProgramThatGivesNoAddressIsReportedAndRestoresNothing) {
    struct Case {
        const char* program;
        const char* reason;
    };
    for (const Case& failure : {
             // /bin/echo prints the arguments it was given, so its first line is "--demo --items
             // 20", with the 20 passed to the constructor.
             Case{"/nonexistent/qzone-sim", "cannot run /nonexistent/qzone-sim"},
             Case{"/bin/false", "ended or hung before it gave its address"},
             Case{"/bin/echo", "did not start: --demo --items 20"},
         }) {
        SCOPED_TRACE(failure.program);
        // A non-empty root makes a failed start that cleared or replaced it visible; with "" a
        // cleared root would pass unnoticed.
        set_service_root("http://127.0.0.1:9");
        try {
            const DemoServices demo(failure.program, 20);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), HasSubstr(failure.reason));
        }
        EXPECT_EQ(service_root(), "http://127.0.0.1:9");
    }
    set_service_root("");
}

// A parent that vanishes without a word closes the simulator's input; that alone ends it, whatever
// becomes of signals on the way.
TEST(DemoServicesTest, SimulatorForAParentStopsWhenItsInputCloses) {
    int input[2];
    int output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        // While the child holds a write end of its own input, that input cannot reach end of file.
        close(input[1]);
        close(output[0]);
        execl(kSimulator, kSimulator, "--demo", "--child", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(input[0]);
    close(output[1]);
    FILE* from_child = fdopen(output[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, from_child), nullptr);
    EXPECT_TRUE(std::regex_match(line, std::regex("http://127\\.0\\.0\\.1:\\d+\n"))) << line;

    close(input[1]);
    const std::optional<int> status = fixtures::wait_for_exit(pid, std::chrono::seconds(10));
    // A child that outlasts the ten seconds is killed and reaped here, because the ASSERT below
    // leaves the test.
    if (!status) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    fclose(from_child);
    ASSERT_TRUE(status) << "the simulator outlived its input";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
}

}  // namespace
}  // namespace kelpmoor
