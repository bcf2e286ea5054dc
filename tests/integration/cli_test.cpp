// kelpmoor-cli as a user runs it: the built program against the simulator, its exit status, what
// it prints and the files it leaves behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "loopback_server.h"
#include "program_run.h"
#include "qzone_sim.h"
#include "service/uin.h"
#include "time_scale.h"
#include "wait.h"

extern char** environ;

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// All five lists, including the friends list, which has no HTML page. Three formats for five lists
// and HTML for four make the 19 exports of a full run; the archive makes it 20 files.
const char* const kTitles[] = {"说说列表", "留言列表", "好友列表", "转发列表", "其他列表"};

using CliRun = fixtures::ProgramRun;
using fixtures::kCli;
using fixtures::read_file;
using fixtures::temporary_files;
using fixtures::WhileRunning;

// Runs the command line in `work` with the service root and a private TMPDIR.
CliRun run_cli(const std::vector<std::string>& arguments, const fs::path& work,
               const std::string& service_root, const WhileRunning& while_running = {},
               rlim_t limit_file_size = RLIM_INFINITY) {
    // Unlike CliTest::run this adds no arguments, so a caller that wants the short poll interval
    // passes it itself.
    return fixtures::run_program(kCli, arguments, work, service_root, while_running,
                                 limit_file_size);
}

// A missing folder gives the same empty set as an empty one, so a test that must tell them apart
// checks fs::exists. Folders are listed by name too, not only files.
std::set<std::string> file_names(const fs::path& dir) {
    std::set<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
    return names;
}

std::set<std::string> export_names(const std::string& uin,
                                   const std::vector<std::string>& formats) {
    std::set<std::string> names;
    for (const std::string title : kTitles) {
        for (const std::string& format : formats) {
            // The friends list has no HTML page. For {"json", "html"} the result is therefore 5 +
            // 4 = 9 names.
            if (format == "html" && title == "好友列表") continue;
            names.insert(uin + "_" + title + "_data." + format);
        }
    }
    return names;
}

// What a harvest leaves in its result folder: the exports and the account's archive.
std::set<std::string> harvest_names(const std::string& uin,
                                    const std::vector<std::string>& formats) {
    // For {"json"} this gives the 5 exports and the archive, 6 names in all.
    std::set<std::string> names = export_names(uin, formats);
    names.insert(uin + "_archive.sqlite");
    return names;
}

// Every text the user could see: both streams, and every written file with workbooks unpacked.
std::string everything_visible(const CliRun& run, const fs::path& dir) {
    // The raw bytes of each file are searched as they are. A workbook is a zip whose parts may be
    // compressed, so a text inside it would go unseen there; its parts are unpacked and added as
    // well.
    std::string all = run.out + run.err;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        all += read_file(entry.path());
        if (entry.path().extension() != ".xlsx") continue;
        // The path stands between single quotes in a shell command, so it must not contain one
        // itself.
        const std::string command =
            "/usr/bin/python3 -c \"import sys,zipfile;z=zipfile.ZipFile(sys.argv[1]);"
            "sys.stdout.buffer.write(b''.join(z.read(n) for n in z.namelist()))\" '" +
            entry.path().string() + "'";
        FILE* pipe = popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::string unpacked;
        char buffer[65536];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            unpacked.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << entry.path();
        // An unpacking that yielded nothing would make a later search for secrets pass without
        // having looked. The worksheet tag shows that real contents came out.
        EXPECT_THAT(unpacked, HasSubstr("<worksheet")) << entry.path();
        all += unpacked;
    }
    return all;
}

// Each test gets its own working folder from the base class and starts its own simulator, which it
// hands to run().
class CliTest : public fixtures::CliWorkFolderTest {
  protected:
    CliTest() : CliWorkFolderTest("kelpmoor-cli-test-") {}

    CliRun run(sim::Simulator& simulator, std::vector<std::string> arguments,
               const WhileRunning& while_running = {}, rlim_t limit_file_size = RLIM_INFINITY,
               fixtures::ChildStreams streams = {}) {
        // Only the service root is taken from the simulator. The other overload does the work, and
        // also serves tests whose server is not a Simulator.
        return run(simulator.root(), std::move(arguments), while_running, limit_file_size, streams);
    }
    CliRun run(const std::string& service_root, std::vector<std::string> arguments,
               const WhileRunning& while_running = {}, rlim_t limit_file_size = RLIM_INFINITY,
               fixtures::ChildStreams streams = {}) {
        // The option goes in front, so the test's own arguments stay last. A trailing `--out`
        // without its value thus still reaches the program as incomplete.
        arguments.insert(arguments.begin(), {"--poll-interval-ms", "20"});
        return fixtures::run_program(kCli, arguments, work_, service_root, while_running,
                                     limit_file_size, streams);
    }
};

std::unique_ptr<sim::Simulator> started(sim::SimOptions options) {
    // The options are read at construction, so a test sets them all before calling this. The
    // simulator lives as long as the returned pointer and must outlast the run that talks to it.
    auto simulator = std::make_unique<sim::Simulator>(options);
    simulator->start();
    return simulator;
}

std::size_t json_entries(const fs::path& file) {
    // Malformed JSON throws and so fails the test; the size is the number of entries at the top
    // level.
    return nlohmann::json::parse(read_file(file)).size();
}

TEST_F(CliTest, FullRunWritesEveryListPrintsTheSummaryAndKeepsSecrets) {
    sim::SimOptions options;
    options.feed_items = 250;
    // Some polls before the outcome let the program report that it is waiting for the scan, a
    // status line checked further down.
    options.polls_before_outcome = 2;
    const auto simulator = started(options);
    const fs::path out = work_ / "results" / "deep";
    const CliRun run = this->run(*simulator, {"--out", out.string()});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(simulator->violations(), ::testing::IsEmpty());
    EXPECT_EQ(file_names(out), harvest_names("10001", {"json", "md", "xlsx", "html"}));
    EXPECT_EQ(file_names(out).size(), 20u);
    // The folder is open to its owner alone (0700), and the archive in it can be read and written
    // by the owner alone (0600).
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(out / "10001_archive.sqlite").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_THAT(file_names(work_ / "tmp"), ::testing::IsEmpty()) << "the QR picture stays behind";

    // The numbers expected in the summary come from the JSON files just written, so the test
    // compares the two outputs of one run and needs no fixed counts.
    const auto count = [&](const char* title) {
        return std::to_string(json_entries(out / ("10001_" + std::string(title) + "_data.json")));
    };
    EXPECT_THAT(run.out, HasSubstr("你发布了 " + count("说说列表") + " 条说说\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("留言列表") + " 条留言\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("好友列表") + " 个人与你空间有过交互\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("转发列表") + " 条转发，" + count("其他列表") +
                                   " 条其他消息\n"));
    // Rules out that the summary and the files agree merely because both are empty.
    EXPECT_NE(count("说说列表"), "0");
    EXPECT_TRUE(std::regex_search(run.out, std::regex("最早的说说发布在 \\d{4}-\\d\\d-\\d\\d ")));
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n1\\. @\\S+ 交互\\d+次\n")));
    EXPECT_THAT(run.out, HasSubstr("结果目录：" + out.string() + "\n已写入 19 个文件\n"));
    for (const char* status : {"二维码状态：等待扫描", "二维码状态：已登录", "二维码图片："}) {
        EXPECT_THAT(run.err, HasSubstr(status));
    }

    std::vector<std::string> secrets;
    for (const auto& [name, value] : simulator->issued_cookie_history()) {
        // The account number is meant to be visible, for instance in every file name, so a cookie
        // that carries it is no secret here. An empty value is left out because every text
        // contains the empty string.
        if (normalize_uin(value) == options.login_uin || value.empty()) continue;
        secrets.push_back(name + "=" + value);
        secrets.push_back(value);
    }
    for (const std::string& request : simulator->request_log()) {
        // The match holds iterators into `request`, so it is valid only within this pass of the
        // loop; push_back copies the found text into a string of its own.
        const std::smatch found = [&] {
            std::smatch match;
            std::regex_search(request, match, std::regex("ptsigx=([^&]+)"));
            return match;
        }();
        if (!found.empty()) secrets.push_back(found[1]);
    }
    // With no secrets collected the loop below would check nothing, so a minimum is required
    // first.
    ASSERT_GT(secrets.size(), 4u);
    const std::string visible = everything_visible(run, work_);
    for (const std::string& secret : secrets) EXPECT_THAT(visible, Not(HasSubstr(secret)));
}

TEST_F(CliTest, FormatsChooseTheFilesWritten) {
    // --quiet silences the progress on standard error, while the summary still goes to standard
    // output.
    const auto simulator = started({});
    const CliRun run =
        this->run(*simulator, {"--out", "json-only", "--formats", "json", "--quiet"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_names(work_ / "json-only"), harvest_names("10001", {"json"}));
    EXPECT_THAT(run.err, Not(HasSubstr("[SUCCESS]")));
    EXPECT_THAT(run.err, Not(HasSubstr("二维码状态")));
    EXPECT_THAT(run.out, HasSubstr("已写入 5 个文件\n"));
}

TEST_F(CliTest, WithoutOutItWritesIntoTheAccountsFolderOfTheWorkingDirectory) {
    const auto simulator = started({});
    const CliRun run = this->run(*simulator, {"--formats", "md"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Without --out the folder is named after the account that logged in, below the directory the
    // program was started in.
    EXPECT_EQ(file_names(work_ / "10001"), harvest_names("10001", {"md"}));
}

// One way for a login to fail: `configure` changes a fresh set of options, `arguments` go before
// --out, and `message` must appear on standard error.
struct FailedLogin {
    const char* name;
    std::function<void(sim::SimOptions&)> configure;
    std::vector<std::string> arguments;
    const char* message;
};

TEST_F(CliTest, FailedLoginsExitWithThreeAndLeaveNothingBehind) {
    // In the last case 1000 polls at 20 ms apart would take some 20 seconds, so the login timeout
    // given in its arguments ends the wait first.
    const std::vector<FailedLogin> cases = {
        {"expired", [](auto& o) { o.outcome = sim::QrOutcome::expired; }, {}, "二维码已失效"},
        {"refused", [](auto& o) { o.outcome = sim::QrOutcome::refused; }, {}, "拒绝"},
        {"no nickname", [](auto& o) { o.nickname_without_data = true; }, {}, "登录过程问题："},
        {"no QR picture", [](auto& o) { o.qr_fetch_status = 500; }, {}, "无法获取二维码"},
        {"never scanned",
         [](auto& o) { o.polls_before_outcome = 1000; },
         {"--login-timeout", "1"},
         "等待扫码超时"},
    };
    for (const FailedLogin& failure : cases) {
        SCOPED_TRACE(failure.name);
        sim::SimOptions options;
        failure.configure(options);
        const auto simulator = started(options);
        std::vector<std::string> arguments = failure.arguments;
        // Two levels that do not exist yet, so the check on `made` shows that the parent folder is
        // taken away again along with the inner one.
        arguments.insert(arguments.end(), {"--out", "made/out"});
        // A file the program did not make, which its cleanup must leave alone. The temporary
        // stream is closed at the end of the statement, before the program starts.
        std::ofstream(work_ / "already-there") << "x";
        const CliRun run = this->run(*simulator, arguments);
        EXPECT_EQ(run.exit_code, 3) << run.err;
        EXPECT_THAT(run.err, HasSubstr(failure.message));
        EXPECT_FALSE(fs::exists(work_ / "made")) << "the folders made for the results stay";
        EXPECT_TRUE(fs::exists(work_ / "already-there"));
        EXPECT_THAT(file_names(work_ / "tmp"), ::testing::IsEmpty());
        EXPECT_EQ(simulator->request_count("/cgi-bin/feeds/feeds2_html_pav_all"), 0u);
    }
}

// One simulator serves all the runs, so the single count after the loop covers every bad command
// line together.
TEST_F(CliTest, UsageErrorsExitWithTwoBeforeAnyRequest) {
    const auto simulator = started({});
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--frobnicate"},
                                               {"--formats", "json,pdf"},
                                               {"--out"},
                                               {"surplus"},
                                               {"--demo-items", "5"},
                                               {"--demo-items=5", "--out", "x"}}) {
        const CliRun run = this->run(*simulator, arguments);
        EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(arguments);
        EXPECT_THAT(run.err, HasSubstr("--help"));
        // Both spellings, with the value as a separate argument and after an equals sign, must get
        // the same explanation.
        if (arguments[0].starts_with("--demo-items")) {
            EXPECT_THAT(run.err, HasSubstr("--demo-items 只能与 --demo 一起使用"));
        }
    }
    EXPECT_EQ(simulator->request_count("/ptqrshow"), 0u);

    const CliRun help = this->run(*simulator, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The entries that are a digit and a space stand for the exit statuses, which the help is
    // expected to list beside the options.
    for (const char* text :
         {"--out DIR", "--formats LIST", "--demo", "0 ", "2 ", "3 ", "4 ", "5 "}) {
        EXPECT_THAT(help.out, HasSubstr(text));
    }
    const CliRun version = this->run(*simulator, {"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out, "kelpmoor-cli 1.0.2\n");
}

TEST_F(CliTest, OutputFailuresExitWithFive) {
    const auto simulator = started({});
    // A folder cannot be made below a plain file, so this output path is unusable for any user,
    // whatever the permissions.
    std::ofstream(work_ / "plain-file") << "x";
    const CliRun unusable =
        this->run(*simulator, {"--out", (work_ / "plain-file" / "sub").string()});
    EXPECT_EQ(unusable.exit_code, 5);
    EXPECT_THAT(unusable.err, HasSubstr("无法创建结果目录"));
    EXPECT_EQ(simulator->request_count("/ptqrshow"), 0u) << "it refuses before the login";

    // A folder where one export belongs: that file fails, the others are still written.
    fs::create_directories(work_ / "out" / "10001_留言列表_data.json" / "blocker");
    // The folder in the export's place holds another one, so it cannot simply be replaced by a
    // file or removed as empty.
    const CliRun blocked = this->run(*simulator, {"--out", "out"});
    EXPECT_EQ(blocked.exit_code, 5);
    // The blocked name still counts, as the folder standing there: 18 exports written, 1 blocked
    // and the archive make 20.
    EXPECT_EQ(file_names(work_ / "out").size(), 20u);
    EXPECT_THAT(blocked.out, HasSubstr("已写入 18 个文件，1 个文件写入失败"));
}

// Waits until the program's standard error holds `text` (at once for an empty text).
void wait_for_text(const fs::path& err, const std::string& text) {
    // The file is read afresh every 5 ms. The outcome of the wait is dropped, so after 60 seconds
    // the caller goes on and its own expectations have to fail.
    fixtures::wait_until([&] { return read_file(err).find(text) != std::string::npos; },
                         std::chrono::seconds(60), std::chrono::milliseconds(5));
}

// A summary that cannot be written is an output failure, like a file that cannot; the help too.
TEST_F(CliTest, StandardOutputThatCannotBeWrittenExitsWithFive) {
    // Opening /dev/full succeeds but every write to it fails for lack of space, so the error
    // appears only when the program writes its output.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const auto simulator = started({});
    const CliRun run = this->run(*simulator, {"--out", "out", "--formats", "json"}, {},
                                 RLIM_INFINITY, {.out = full});
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_THAT(run.err, HasSubstr("无法写出汇总"));
    // The summary comes after the exports, so its failure changes the exit status but not the
    // files.
    EXPECT_EQ(file_names(work_ / "out"), harvest_names("10001", {"json"}));
    const CliRun help = this->run(*simulator, {"--help"}, {}, RLIM_INFINITY, {.out = full});
    EXPECT_EQ(help.exit_code, 5);
    close(full);
}

// `kelpmoor-cli 2>&1 | tee log` and Ctrl-C: the reader ends with the same Ctrl-C, and the
// program's next lines meet a closed pipe. It still ends as interrupted, not by SIGPIPE.
TEST_F(CliTest, CtrlCIntoAClosedPipeStillExitsWith130) {
    int pipe_ends[2];
    // Close-on-exec keeps the child from inheriting the read end. With a reader's descriptor of
    // its own open, the program would never meet a closed pipe.
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    const auto simulator = started({.feed_items = 20000, .latency = std::chrono::milliseconds(30)});
    // The text is gathered across reads because a line may arrive in pieces. The thread ends when
    // the harvest's message has been seen, or at the end of the stream.
    std::thread reader([&] {
        std::string seen;
        char buffer[4096];
        for (ssize_t n; seen.find("获取空间消息列表中") == std::string::npos &&
                        (n = read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
            seen.append(buffer, static_cast<std::size_t>(n));
        }
    });
    const CliRun run = this->run(*simulator, {"--out", "out"},
                                 [&](pid_t pid, const fs::path&) {
                                     // This process gives up its write end first. Otherwise, if
                                     // the program ended early, the reader would never see the end
                                     // of the stream and the join below would wait forever.
                                     close(pipe_ends[1]);
                                     reader.join();
                                     // From here the pipe has no reader, and only then is the
                                     // signal sent, so the lines about the cancellation are the
                                     // ones that meet the closed pipe.
                                     close(pipe_ends[0]);
                                     kill(pid, SIGINT);
                                 },
                                 RLIM_INFINITY, {.out = pipe_ends[1], .err = pipe_ends[1]});
    // A death by signal is reported as the negative signal number, so 130 means that the program
    // chose its own exit status.
    EXPECT_EQ(run.exit_code, 130);
    EXPECT_THAT(temporary_files(work_), ::testing::IsEmpty());
}

// The result folder removed while the harvest runs: the exports make it again and say so. The
// archive went with the folder: the run says it could not be written and ends with 7.
TEST_F(CliTest, AResultFolderRemovedDuringTheRunIsMadeAgain) {
    const auto simulator = started({.feed_items = 3000, .latency = std::chrono::milliseconds(10)});
    const fs::path out = work_ / "out";
    const CliRun run = this->run(*simulator, {"--out", "out"}, [&](pid_t, const fs::path&) {
        // The archive's file shows that the result folder is in use. The 3000 items and the
        // latency keep the harvest going long enough for the removal to fall into it.
        fixtures::wait_until([&] { return fs::exists(out / "10001_archive.sqlite"); },
                             std::chrono::seconds(60), std::chrono::milliseconds(1));
        fs::remove_all(out);
    });
    EXPECT_EQ(run.exit_code, 7) << run.err;
    EXPECT_THAT(run.err, HasSubstr("[WARNING] 结果目录已不存在，已重新创建"));
    EXPECT_THAT(run.err, HasSubstr("本次获取的内容只保存在内存中"));
    // All 19 exports are back in the new folder, without the archive, which would have made it 20.
    EXPECT_EQ(file_names(out).size(), 19u);
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_all);
}

// A QR service whose answer never ends: it stalls, or it drips one byte every 200 ms.
class EndlessQrService {
  public:
    // The route is registered before the server starts. The server calls the content provider
    // again and again, and each call is one round: it sleeps, counts itself and then says whether
    // to go on.
    explicit EndlessQrService(bool drips) {
        server_.server().Get(
            "/ptqrshow", [this, drips](const httplib::Request&, httplib::Response& response) {
                response.set_chunked_content_provider(
                    "image/png", [this, drips](std::size_t, httplib::DataSink& sink) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(200));
                        rounds_.fetch_add(1);
                        // Returning false ends the answer. A stalling service returns true without
                        // having written anything, so the connection stays open and silent; a
                        // dripping one also ends if the write fails.
                        return !stopping_.load() && (!drips || sink.write("\x89", 1));
                    });
            });
        server_.start();
    }
    ~EndlessQrService() {
        // The flag comes first, so that a provider still under way gives up after its current
        // round. The server is stopped here because the provider uses the two atomics, which are
        // destroyed before `server_`.
        stopping_.store(true);
        server_.stop();
    }
    std::string root() const { return server_.root(); }
    // How many 200 ms rounds the answer has been under way.
    int rounds() const { return rounds_.load(); }

  private:
    fixtures::LoopbackServer server_;
    std::atomic<int> rounds_{0};
    std::atomic<bool> stopping_{false};
};

// The beginning of `phase` also chooses what the result folder may hold afterwards: "exports" and
// "pages" have rules of their own, and with any other name the folder must be empty or missing.
struct InterruptCase {
    const char* phase;
    sim::SimOptions options;
    const char* begun;  // standard error shows that the phase has begun
    bool twice = false;
    int signal = SIGINT;
};

// One Ctrl-C ends the run in order within a second, whatever it is doing; a second one ends it
// at once. Either way nothing temporary is left behind and no summary is printed. A closed
// terminal (SIGHUP) and a termination request (SIGTERM) end it the same way.
TEST_F(CliTest, CtrlCEndsEveryPhaseWithinASecondAndLeavesNoTemporaryFile) {
    // The sizes make each phase last far longer than the test needs: a million polls at 20 ms
    // apart would take over five hours, so the signal surely falls into the wait for the scan.
    const std::vector<InterruptCase> cases = {
        {"polls", {.polls_before_outcome = 1'000'000}, "二维码状态：等待扫描"},
        {"probe",
         {.feed_items = 1'000'000, .latency = std::chrono::milliseconds(30)},
         "获取空间消息数量中"},
        {"pages",
         {.feed_items = 20000, .latency = std::chrono::milliseconds(30)},
         "获取空间消息列表中"},
        {"exports", {.feed_items = 20000}, "导出成功"},
        {"pages, Ctrl-C twice",
         {.feed_items = 20000, .latency = std::chrono::milliseconds(30)},
         "获取空间消息列表中",
         true},
        {"polls, terminal closed",
         {.polls_before_outcome = 1'000'000},
         "二维码状态：等待扫描",
         false,
         SIGHUP},
        {"pages, terminated",
         {.feed_items = 20000, .latency = std::chrono::milliseconds(30)},
         "获取空间消息列表中",
         false,
         SIGTERM},
        {"exports, terminal closed", {.feed_items = 20000}, "导出成功", false, SIGHUP},
    };
    const auto interrupt_when = [](const InterruptCase& interrupt,
                                   std::chrono::steady_clock::time_point& sent) {
        // The case is copied but `sent` is held by reference, so the caller's variable must
        // outlive the run. It is set just before the first signal and not again for a second one.
        return [&sent, interrupt](pid_t pid, const fs::path& err) {
            wait_for_text(err, interrupt.begun);
            sent = std::chrono::steady_clock::now();
            kill(pid, interrupt.signal);
            if (!interrupt.twice) return;
            // The second request once the first one has been taken up.
            wait_for_text(err, "正在取消");
            // Two equal signals pending at once can merge into one, so the second is sent only
            // after the program has reported the first.
            kill(pid, interrupt.signal);
        };
    };
    const auto expect_ended_cleanly = [&](const CliRun& run,
                                          std::chrono::steady_clock::time_point sent) {
        // Taken before the other checks, so that their cost, above all the walk through the
        // folder, is not counted as the program's time.
        const auto took = std::chrono::steady_clock::now() - sent;
        EXPECT_EQ(run.exit_code, 130) << run.err;
        EXPECT_LT(took, fixtures::scaled(std::chrono::seconds(1)));
        EXPECT_THAT(run.err, HasSubstr("已取消"));
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(temporary_files(work_), ::testing::IsEmpty());
    };

    for (const InterruptCase& interrupt : cases) {
        SCOPED_TRACE(interrupt.phase);
        // SetUp runs once for the whole test, so the results of the previous case have to be
        // removed here.
        fs::remove_all(work_ / "out");
        const auto simulator = started(interrupt.options);
        std::chrono::steady_clock::time_point sent;
        const CliRun run = this->run(*simulator, {"--out", "out"}, interrupt_when(interrupt, sent));
        expect_ended_cleanly(run, sent);
        // The signal is sent after the first report of a finished export, so the archive and at
        // least one export are there; all 20 names would mean that the interrupt stopped nothing.
        if (std::string(interrupt.phase).starts_with("exports")) {
            // The archive and some of the 19 exports.
            EXPECT_THAT(file_names(work_ / "out").size(),
                        ::testing::AllOf(::testing::Ge(2u), ::testing::Lt(20u)));
            // In order it finishes the file at hand; a slow machine may end it at once instead.
            EXPECT_THAT(run.err, ::testing::AnyOf(HasSubstr("没有显示汇总"),
                                                  ::testing::EndsWith("\n已取消。\n")));
        } else if (std::string(interrupt.phase).starts_with("pages")) {
            // The archive keeps the pages written before the interrupt.
            for (const std::string& name : file_names(work_ / "out")) {
                // SQLite keeps its journal files beside the database under the same name with a
                // suffix, so only the beginning of the name is compared.
                EXPECT_TRUE(name.starts_with("10001_archive.sqlite")) << name;
            }
        } else {
            EXPECT_THAT(file_names(work_ / "out"), ::testing::IsEmpty());
        }
        if (interrupt.twice) {
            EXPECT_THAT(run.err, ::testing::EndsWith("\n已取消。\n")) << "it ended at once";
        }
    }

    // The QR fetch waiting on an answer that never ends: one that stalls, and one that drips.
    for (const bool drips : {false, true}) {
        SCOPED_TRACE(drips ? "a dripping answer" : "a stalled answer");
        const EndlessQrService service(drips);
        std::chrono::steady_clock::time_point sent;
        const CliRun run =
            this->run(service.root(), {"--out", "out"}, [&](pid_t pid, const fs::path&) {
                // Two finished rounds mean that the answer has been open for at least 400 ms, so
                // the signal meets a fetch that is waiting and not one about to begin.
                fixtures::wait_until([&] { return service.rounds() >= 2; });
                sent = std::chrono::steady_clock::now();
                kill(pid, SIGINT);
            });
        expect_ended_cleanly(run, sent);
    }
}

// Past the file-size limit a write fails instead of the signal killing the program: the export
// reports its error, the other files are still written, and nothing partial stays behind.
TEST_F(CliTest, FileSizeLimitFailsTheExportsThatExceedIt) {
    const auto simulator = started({});
    // 12 KiB is small enough that some exports exceed it and fail, while others fit and are still
    // written.
    const rlim_t limit = 12 * 1024;
    const CliRun run = this->run(*simulator, {"--out", "out"}, {}, limit);
    EXPECT_EQ(run.exit_code, 5) << run.err;
    EXPECT_THAT(run.err, HasSubstr("File too large"));
    EXPECT_THAT(run.err, HasSubstr("Traceback")) << "the Markdown export's trace";
    EXPECT_TRUE(run.out.starts_with("你好！")) << "standard output holds the summary alone";
    EXPECT_THAT(run.out, HasSubstr("个文件写入失败"));
    EXPECT_THAT(temporary_files(work_), ::testing::IsEmpty());
    for (const auto& entry : fs::directory_iterator(work_ / "out")) {
        // A file cut off by the limit would be exactly 12288 bytes long, so each file that was
        // kept must be strictly smaller.
        EXPECT_LT(entry.file_size(), limit) << entry.path() << " may be cut off";
    }
}

// The launch of the demo: the simulator program found beside the build, a QR code that confirms
// itself, the demo account's files.
TEST_F(CliTest, DemoRunsTheSimulatorProgramAndWritesTheDemoAccount) {
    // The service root passed here is not that of a simulator started by the test. The demo
    // account's files and greeting show that the program talked to a simulator of its own.
    const CliRun run =
        run_cli({"--demo", "--demo-items", "40", "--out", "out", "--poll-interval-ms", "20"}, work_,
                "http://127.0.0.1:9");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("演示模式"));
    EXPECT_EQ(file_names(work_ / "out"),
              harvest_names("1357924680", {"json", "md", "xlsx", "html"}));
    EXPECT_THAT(run.out, HasSubstr("你好！海藻小镇（1357924680）"));

    // The demo's posts lie in the past.
    char now[32];
    // The clock is read after the run has ended, so a post dated at any moment up to then still
    // counts as past.
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
    std::string latest;
    for (const char* title : kTitles) {
        const auto list = nlohmann::json::parse(
            read_file(work_ / "out" / ("1357924680_" + std::string(title) + "_data.json")));
        for (const auto& entry : list) {
            // Entries without a time, or with one that is not text, have nothing to compare.
            if (!entry.contains("time") || !entry["time"].is_string()) continue;
            const std::string time = entry["time"];
            // The times have fixed-width fields from year to second, so comparing them as text
            // compares them as times. "None" must stay out: its N sorts after every digit and
            // would win as the latest.
            if (time != "None") latest = std::max(latest, time);
        }
    }
    // An empty text sorts before any time, so without this check lists holding no times at all
    // would pass the next one.
    EXPECT_FALSE(latest.empty());
    EXPECT_LE(latest, std::string(now)) << "a post dated in the future";
}

// The process ids of the children of `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the folders of /proc whose names are all digits belong to processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // the last one is the reliable mark. In "12 (a) b) S 7" the text after it and a space is
        // "S 7": state S, parent 7.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// A front end killed outright cannot end its demo simulator itself; the simulator notices and
// ends on its own.
TEST_F(CliTest, DemoSimulatorEndsWhenTheFrontEndIsKilled) {
    // Orphans of this test's descendants become its children, so it can wait for the simulator.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    pid_t simulator = 0;
    const CliRun run =
        run_cli({"--demo", "--demo-items", "50000", "--out", "out", "--poll-interval-ms", "20"},
                work_, "http://127.0.0.1:9", [&](pid_t pid, const fs::path& err) {
                    // The text is the common beginning of the messages for counting and for
                    // listing, so either will do. Both come after the login, so the simulator is
                    // certainly running by then.
                    wait_for_text(err, "获取空间消息");
                    const std::vector<pid_t> children = children_of(pid);
                    // A failed assertion here leaves only the lambda, before the kill. `simulator`
                    // then stays 0 and the check after the run stops the test.
                    ASSERT_EQ(children.size(), 1u);
                    simulator = children[0];
                    kill(pid, SIGKILL);
                });
    EXPECT_EQ(run.exit_code, -SIGKILL);
    // A process id of 0 would make the kill below hit this test's own process group, so the test
    // must not go on with it.
    ASSERT_GT(simulator, 0);
    const bool ended = fixtures::wait_for_exit(simulator, std::chrono::seconds(10)).has_value();
    // The setting belongs to the whole process, so it is taken back before other tests run.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // A simulator that did not end is killed and reaped here, so that a failing test leaves no
    // process behind. The failure itself is reported after this cleanup.
    if (!ended) {
        kill(simulator, SIGKILL);
        waitpid(simulator, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "the simulator outlived the front end";
}

}  // namespace
}  // namespace kelpmoor
