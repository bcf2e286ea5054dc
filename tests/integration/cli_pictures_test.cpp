// kelpmoor-cli --pictures as a user runs it: the built program against the simulator's pictures in
// every format, run after run, with a failure and with Ctrl-C.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "program_run.h"
#include "qzone_sim.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using fixtures::kCli;
using fixtures::temporary_files;
// The four lists that have an HTML page. The friends list is left out, so the page names can be
// built from each title here.
const char* const kMessageLists[] = {"说说列表", "留言列表", "转发列表", "其他列表"};

// A set, so one file of a format is enough to show it and repeats collapse. The folder must exist,
// as the iterator throws on a missing one.
std::set<std::string> extensions_in(const fs::path& dir) {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().extension());
    return found;
}

// A missing folder counts as empty, so a run that ended before making it gives 0 rather than an
// exception.
std::size_t files_in(const fs::path& dir) {
    if (!fs::exists(dir)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {}));
}

// Requests the simulator answered with a picture: feed pictures and avatars.
std::size_t picture_requests(const sim::Simulator& simulator) {
    std::size_t count = 0;
    for (const std::string& request : simulator.request_log()) {
        // The match is on the start of the request line, so each hit adds 0 or 1. The question
        // mark after `g` keeps other paths that merely begin with that letter out of the count.
        count += std::regex_search(request, std::regex("^GET /(pic|psc|img|g\\?)"));
    }
    return count;
}

// Each test has one simulator of its own. start() must come before run(), which takes the service
// root from it, and successive runs in a test share the folder `out`, so a later run meets the
// files of an earlier one.
class CliPictures : public fixtures::CliWorkFolderTest {
  protected:
    CliPictures() : CliWorkFolderTest("kelpmoor-cli-pictures-") {}

    sim::Simulator& start(sim::SimOptions options) {
        // These two settings are fixed for the whole fixture and overwrite what the caller passed.
        // The other options, such as faults or stalling pictures, stay as the test chose them.
        options.feed_items = 120;
        options.mixed_picture_formats = true;
        simulator_ = std::make_unique<sim::Simulator>(options);
        simulator_->start();
        return *simulator_;
    }
    fixtures::ProgramRun run(std::vector<std::string> arguments,
                             const fixtures::WhileRunning& while_running = {}) {
        arguments.insert(arguments.begin(), {"--poll-interval-ms", "20", "--out", "out"});
        return fixtures::run_program(kCli, arguments, work_, simulator_->root(), while_running);
    }

    std::unique_ptr<sim::Simulator> simulator_;
};

// Three runs into the same folder: one without pictures as the baseline, one that downloads them,
// and one that must find them all in place.
TEST_F(CliPictures, KeepsEveryPictureOnceAndTheOfflinePagesShowThemWithoutTheNetwork) {
    sim::Simulator& simulator = start({});
    const fixtures::ProgramRun plain = run({"--formats", "html"});
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    std::vector<std::string> plain_pages;
    // The pages are kept in the order of kMessageLists, since the later loop compares them by the
    // same index.
    for (const std::string title : kMessageLists) {
        plain_pages.push_back(
            fixtures::read_file(work_ / "out" / ("10001_" + title + "_data.html")));
    }
    EXPECT_EQ(picture_requests(simulator), 0u) << "a plain run fetches no picture";

    const fixtures::ProgramRun first = run({"--formats", "html", "--pictures"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_THAT(simulator.violations(), IsEmpty());
    const fs::path pictures = work_ / "out" / "pictures";
    EXPECT_EQ(extensions_in(pictures),
              (std::set<std::string>{".bin", ".gif", ".jpg", ".png", ".webp"}));
    // The plain run was just shown to ask for no picture, so this total belongs to the first
    // --pictures run alone.
    const std::size_t fetched = picture_requests(simulator);
    EXPECT_THAT(first.err, HasSubstr("新下载 " + std::to_string(fetched) + " 张"));
    EXPECT_THAT(first.err, HasSubstr("不是可识别的图片，已保存为 .bin："));

    const std::regex source("src=\"([^\"]*)\"");
    for (std::size_t i = 0; i < std::size(kMessageLists); ++i) {
        const std::string title = kMessageLists[i];
        SCOPED_TRACE(title);
        EXPECT_EQ(fixtures::read_file(work_ / "out" / ("10001_" + title + "_data.html")),
                  plain_pages[i])
            << "the plain page stays as it is";
        const std::string page =
            fixtures::read_file(work_ / "out" / ("10001_" + title + "_data.offline.html"));
        std::size_t links = 0;
        // Group 1 is the text between the quotes of each src attribute. Every link that is not
        // empty must lead into the local folder and to a file that exists.
        for (std::sregex_iterator it(page.begin(), page.end(), source), end; it != end; ++it) {
            const std::string link = (*it)[1];
            if (link.empty()) continue;  // an item without an author has no avatar
            EXPECT_TRUE(link.starts_with("pictures/")) << link;
            EXPECT_TRUE(fs::is_regular_file(work_ / "out" / link)) << link;
            ++links;
        }
        // Without this a page with no pictures at all would pass, as the checks in the loop would
        // never run.
        EXPECT_GT(links, 0u);
    }

    const fixtures::ProgramRun second = run({"--formats", "html", "--pictures"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(picture_requests(simulator), fetched) << "the second run fetches nothing";
    EXPECT_THAT(second.err, HasSubstr("新下载 0 张"));
    EXPECT_THAT(temporary_files(work_), IsEmpty());
}

TEST_F(CliPictures, AFailedPictureIsListedAndTheNextRunFetchesIt) {
    sim::Simulator& simulator =
        start({.faults = {{sim::Endpoint::picture, sim::Fault::status_500, 2, 1}}});
    const fixtures::ProgramRun first = run({"--formats", "json", "--pictures"});
    EXPECT_EQ(first.exit_code, 6) << first.err;
    EXPECT_THAT(first.err, HasSubstr("失败 1 张"));
    EXPECT_THAT(first.err, HasSubstr("（HTTP 500）"));
    EXPECT_THAT(first.err, HasSubstr("下次使用 --pictures 时会重新下载失败的图片"));

    // Counted after the first run, so whatever that run asked for is left out. The second run may
    // add exactly one request, for the picture that failed, and must not fetch the others again.
    const std::size_t before = picture_requests(simulator);
    const fixtures::ProgramRun second = run({"--formats", "json", "--pictures"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(picture_requests(simulator), before + 1);
    EXPECT_THAT(second.err, HasSubstr("新下载 1 张"));
}

// The pictures stall, so the downloads that have begun stay open and no later one can take their
// place. That makes the number of requests equal to the number of downloads under way at once.
TEST_F(CliPictures, CtrlCEndsTheDownloadWithinASecondAndLeavesNoPartialFile) {
    sim::Simulator& simulator = start({.pictures_stall = true});
    std::chrono::steady_clock::time_point sent;
    // The local `run` hides the method of that name, hence `this->`.
    const fixtures::ProgramRun run =
        this->run({"--formats", "json", "--pictures"}, [&](pid_t pid, const fs::path&) {
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The signal must arrive while the downloads are open. The 60 second limit keeps the
            // test from hanging if four requests never come; the signal is then sent anyway and
            // the count below fails.
            while (picture_requests(simulator) < 4 && std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            sent = std::chrono::steady_clock::now();
            kill(pid, SIGINT);
        });
    // run() returns once the program has ended, so this measures from the signal to the end of the
    // process.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(1));
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr("已取消"));
    EXPECT_EQ(picture_requests(simulator), 4u) << "four downloads at once";
    EXPECT_EQ(files_in(work_ / "out" / "pictures"), 0u);
    EXPECT_THAT(temporary_files(work_), IsEmpty());
}

}  // namespace
}  // namespace kelpmoor
