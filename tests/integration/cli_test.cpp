// kelpmoor-cli as a user runs it: the built program against the simulator, its exit status, what
// it prints and the files it leaves behind.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qzone_sim.h"
#include "service/uin.h"

extern char** environ;

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kCli = KELPMOOR_BINARY_DIR "/src/cli/kelpmoor-cli";
const char* const kTitles[] = {"说说列表", "留言列表", "好友列表", "转发列表", "其他列表"};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct CliRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

// Runs the program in `work` with the service root and a private TMPDIR; `while_running` gets the
// child's process id and the path its standard error goes to.
CliRun run_cli(const std::vector<std::string>& arguments, const fs::path& work,
               const std::string& service_root,
               const std::function<void(pid_t, const fs::path&)>& while_running = {}) {
    const fs::path tmp = work / "tmp";
    fs::create_directories(tmp);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with("KELPMOOR_SERVICE_ROOT=") || text.starts_with("TMPDIR=")) continue;
        env_text.emplace_back(text);
    }
    env_text.push_back("KELPMOOR_SERVICE_ROOT=" + service_root);
    env_text.push_back("TMPDIR=" + tmp.string());
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{kCli};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    const fs::path out_path = work / "stdout.txt";
    const fs::path err_path = work / "stderr.txt";
    const std::string work_text = work.string();

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(work_text.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (while_running) while_running(pid, err_path);
    int status = 0;
    waitpid(pid, &status, 0);
    CliRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_file(out_path);
    run.err = read_file(err_path);
    return run;
}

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
            if (format == "html" && title == "好友列表") continue;
            names.insert(uin + "_" + title + "_data." + format);
        }
    }
    return names;
}

// Every text the user could see: both streams, and every written file with workbooks unpacked.
std::string everything_visible(const CliRun& run, const fs::path& dir) {
    std::string all = run.out + run.err;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        all += read_file(entry.path());
        if (entry.path().extension() != ".xlsx") continue;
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
        EXPECT_THAT(unpacked, HasSubstr("<worksheet")) << entry.path();
        all += unpacked;
    }
    return all;
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        work_ = fs::temp_directory_path() /
                ("kelpmoor-cli-test-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(work_);
        fs::create_directories(work_);
    }
    void TearDown() override { fs::remove_all(work_); }

    CliRun run(sim::Simulator& simulator, std::vector<std::string> arguments,
               const std::function<void(pid_t, const fs::path&)>& while_running = {}) {
        arguments.insert(arguments.begin(), {"--poll-interval-ms", "20"});
        return run_cli(arguments, work_, simulator.root(), while_running);
    }

    fs::path work_;
};

std::unique_ptr<sim::Simulator> started(sim::SimOptions options) {
    auto simulator = std::make_unique<sim::Simulator>(options);
    simulator->start();
    return simulator;
}

std::size_t json_entries(const fs::path& file) {
    return nlohmann::json::parse(read_file(file)).size();
}

TEST_F(CliTest, FullRunWritesEveryListPrintsTheSummaryAndKeepsSecrets) {
    sim::SimOptions options;
    options.feed_items = 250;
    options.polls_before_outcome = 2;
    const auto simulator = started(options);
    const fs::path out = work_ / "results" / "deep";
    const CliRun run = this->run(*simulator, {"--out", out.string()});

    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(simulator->violations(), ::testing::IsEmpty());
    EXPECT_EQ(file_names(out), export_names("10001", {"json", "md", "xlsx", "html"}));
    EXPECT_EQ(file_names(out).size(), 19u);
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_all);
    EXPECT_THAT(file_names(work_ / "tmp"), ::testing::IsEmpty()) << "the QR picture stays behind";

    const auto count = [&](const char* title) {
        return std::to_string(json_entries(out / ("10001_" + std::string(title) + "_data.json")));
    };
    EXPECT_THAT(run.out, HasSubstr("你发布了 " + count("说说列表") + " 条说说\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("留言列表") + " 条留言\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("好友列表") + " 个人与你空间有过交互\n"));
    EXPECT_THAT(run.out, HasSubstr("有 " + count("转发列表") + " 条转发，" + count("其他列表") +
                                   " 条其他消息\n"));
    EXPECT_NE(count("说说列表"), "0");
    EXPECT_TRUE(std::regex_search(run.out, std::regex("最早的说说发布在 \\d{4}-\\d\\d-\\d\\d ")));
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n1\\. @\\S+ 交互\\d+次\n")));
    EXPECT_THAT(run.out, HasSubstr("结果目录：" + out.string() + "\n已写入 19 个文件\n"));
    for (const char* status : {"二维码状态：等待扫描", "二维码状态：已登录", "二维码图片："}) {
        EXPECT_THAT(run.err, HasSubstr(status));
    }

    std::vector<std::string> secrets;
    for (const auto& [name, value] : simulator->issued_cookie_history()) {
        if (normalize_uin(value) == options.login_uin || value.empty()) continue;
        secrets.push_back(name + "=" + value);
        secrets.push_back(value);
    }
    for (const std::string& request : simulator->request_log()) {
        const std::smatch found = [&] {
            std::smatch match;
            std::regex_search(request, match, std::regex("ptsigx=([^&]+)"));
            return match;
        }();
        if (!found.empty()) secrets.push_back(found[1]);
    }
    ASSERT_GT(secrets.size(), 4u);
    const std::string visible = everything_visible(run, work_);
    for (const std::string& secret : secrets) EXPECT_THAT(visible, Not(HasSubstr(secret)));
}

TEST_F(CliTest, FormatsChooseTheFilesWritten) {
    const auto simulator = started({});
    const CliRun run =
        this->run(*simulator, {"--out", "json-only", "--formats", "json", "--quiet"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_names(work_ / "json-only"), export_names("10001", {"json"}));
    EXPECT_THAT(run.err, Not(HasSubstr("[SUCCESS]")));
    EXPECT_THAT(run.err, Not(HasSubstr("二维码状态")));
    EXPECT_THAT(run.out, HasSubstr("已写入 5 个文件\n"));
}

TEST_F(CliTest, WithoutOutItWritesIntoTheAccountsFolderOfTheWorkingDirectory) {
    const auto simulator = started({});
    const CliRun run = this->run(*simulator, {"--formats", "md"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_names(work_ / "10001"), export_names("10001", {"md"}));
}

struct FailedLogin {
    const char* name;
    std::function<void(sim::SimOptions&)> configure;
    std::vector<std::string> arguments;
    const char* message;
};

TEST_F(CliTest, FailedLoginsExitWithThreeAndWriteNothing) {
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
        arguments.insert(arguments.end(), {"--out", "out"});
        const CliRun run = this->run(*simulator, arguments);
        EXPECT_EQ(run.exit_code, 3) << run.err;
        EXPECT_THAT(run.err, HasSubstr(failure.message));
        EXPECT_THAT(file_names(work_ / "out"), ::testing::IsEmpty());
        EXPECT_THAT(file_names(work_ / "tmp"), ::testing::IsEmpty());
        EXPECT_EQ(simulator->request_count("/cgi-bin/feeds/feeds2_html_pav_all"), 0u);
    }
}

// The feed service answering every page with an error looks to the harvest like an account
// without feed items: the run completes with empty lists and says so.
TEST_F(CliTest, FailingFeedGivesEmptyListsAndAWarning) {
    sim::SimOptions options;
    options.feed_fails = true;
    const auto simulator = started(options);
    const CliRun run = this->run(*simulator, {"--out", "out"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(file_names(work_ / "out").size(), 19u);
    EXPECT_EQ(json_entries(work_ / "out" / "10001_说说列表_data.json"), 0u);
    EXPECT_THAT(run.out, HasSubstr("你发布了 0 条说说\n"));
    EXPECT_THAT(run.out, HasSubstr("没有获取到任何消息")) << run.err;
}

TEST_F(CliTest, UsageErrorsExitWithTwoBeforeAnyRequest) {
    const auto simulator = started({});
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"--frobnicate"}, {"--formats", "json,pdf"}, {"--out"}, {"surplus"}}) {
        const CliRun run = this->run(*simulator, arguments);
        EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(arguments);
        EXPECT_THAT(run.err, HasSubstr("--help"));
    }
    EXPECT_EQ(simulator->request_count("/ptqrshow"), 0u);

    const CliRun help = this->run(*simulator, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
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
    std::ofstream(work_ / "plain-file") << "x";
    const CliRun unusable =
        this->run(*simulator, {"--out", (work_ / "plain-file" / "sub").string()});
    EXPECT_EQ(unusable.exit_code, 5);
    EXPECT_THAT(unusable.err, HasSubstr("无法创建结果目录"));
    EXPECT_EQ(simulator->request_count("/ptqrshow"), 0u) << "it refuses before the login";

    // A folder where one export belongs: that file fails, the others are still written.
    fs::create_directories(work_ / "out" / "10001_留言列表_data.json" / "blocker");
    const CliRun blocked = this->run(*simulator, {"--out", "out"});
    EXPECT_EQ(blocked.exit_code, 5);
    EXPECT_EQ(file_names(work_ / "out").size(), 19u);
    EXPECT_THAT(blocked.out, HasSubstr("已写入 18 个文件，1 个文件写入失败"));
}

TEST_F(CliTest, InterruptDuringTheHarvestEndsCleanly) {
    sim::SimOptions options;
    options.feed_items = 20000;
    options.latency = std::chrono::milliseconds(30);
    const auto simulator = started(options);
    const CliRun run = this->run(*simulator, {"--out", "out"}, [](pid_t pid, const fs::path& err) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (read_file(err).find("获取空间消息") == std::string::npos &&
               std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGINT);
    });
    EXPECT_EQ(run.exit_code, 130) << run.err;
    EXPECT_THAT(run.err, HasSubstr("已取消"));
    EXPECT_THAT(file_names(work_ / "out"), ::testing::IsEmpty());
    EXPECT_THAT(file_names(work_ / "tmp"), ::testing::IsEmpty());
    EXPECT_LT(simulator->request_count("/cgi-bin/feeds/feeds2_html_pav_all"), 100u);
}

}  // namespace
}  // namespace kelpmoor
