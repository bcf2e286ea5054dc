// The Windows branches that carry real logic, run on Windows (or wine): the demo's child process
// in its job object, UTF-8 paths and the result directory, and the atomic replacement of a file.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/content_store.h"
#include "model/log.h"
#include "output/export_file.h"
#include "output/result_dir.h"
#include "output/utf8_path.h"
#include "service/service_addresses.h"
#include "session/child_process.h"
#include "session/demo_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kelpmoor::native_path;

// Counts failed checks over the whole run; main turns a non-zero count into exit code 1.
int failures = 0;

// A failed check is only counted and the caller goes on, so a test whose next lines depend on the
// checked value has to return by itself.
void check(bool passed, const std::string& what) {
    std::printf("%s %s\n", passed ? "ok  " : "FAIL", what.c_str());
    if (!passed) ++failures;
}

// Binary mode keeps the stored line ends, which the comparisons with "second\r\n" rely on. A file
// that cannot be opened reads as an empty string.
std::string contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The directory iterator gives no fixed order, so comparing the result with a list is only sound
// for a single name, unless it is sorted first.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(kelpmoor::path_text(entry.path().filename()));
    }
    return names;
}

// Whether the process of this id has ended (or never was).
bool has_ended(DWORD pid) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process) return true;
    // A timeout of zero makes this a poll: the handle is signalled once the process has ended,
    // otherwise the wait returns at once with another value.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

// "pid 4321" gives 4321. No line, or a line with another start, gives 0, which the callers treat
// as no id.
DWORD pid_from(const std::optional<std::string>& line) {
    return line && line->starts_with("pid ") ? std::stoul(line->substr(4)) : 0;
}

void child_process_passes_arguments_and_ends_with_its_input(const fs::path& child) {
    // Each argument strains the command line in its own way: a space needs quotes, an inner quote
    // needs escaping, a last backslash could swallow the closing quote, and the empty one
    // disappears unless it is quoted.
    const std::vector<std::string> arguments{
        "plain", "two words", "say \"hi\"", "C:\\dir\\", "尾\\\"", "汉字 文件夹", ""};
    DWORD pid = 0;
    {
        // The block ends the object's life before has_ended looks at the process; pid is declared
        // outside so that it outlives the object.
        kelpmoor::ChildProcess process(child, arguments);
        check(process.read_line(10s) == "http://127.0.0.1:18080", "the child's first line");
        pid = pid_from(process.read_line(10s));
        check(pid != 0, "the child's process id");
        // The stub echoes its arguments in order, one to a line, so reading in the same order
        // pairs them up; the empty argument arrives as an empty line.
        for (const std::string& argument : arguments) {
            check(process.read_line(10s) == argument, "argument [" + argument + "] arrives whole");
        }
    }
    // Without the test for 0 a missed id would pass, because an id that cannot be opened counts as
    // ended.
    check(pid != 0 && has_ended(pid), "the child has ended once the object is gone");
}

void child_that_ignores_its_input_is_ended_by_its_job(const fs::path& child) {
    DWORD pid = 0;
    const auto start = std::chrono::steady_clock::now();
    {
        kelpmoor::ChildProcess process(child, {"--ignore-input"});
        // Drops the address line, so that the next read gets the line with the process id.
        process.read_line(10s);
        pid = pid_from(process.read_line(10s));
    }
    // Taken after the block, so the time includes the destructor, where the waiting for the
    // stubborn child takes place.
    const auto took = std::chrono::steady_clock::now() - start;
    check(pid != 0 && has_ended(pid), "a child that ignores its input is ended by its job");
    check(took < 20s, "ending it takes the grace time, not forever");
}

void child_that_cannot_start_is_reported(const fs::path& folder) {
    bool threw = false;
    try {
        kelpmoor::ChildProcess process(folder / "no-such-program.exe", {});
    } catch (const std::runtime_error&) {
        threw = true;
    }
    check(threw, "a program that does not exist is reported as an error");
}

void demo_finds_its_service_and_takes_its_address() {
    const std::optional<fs::path> program = kelpmoor::find_simulator_program();
    check(program.has_value(), "the demo finds qzone-sim.exe at the installation's helper path");
    // The rest dereferences program, so it stops here after the failed check.
    if (!program) return;
    const std::string before = kelpmoor::service_base(kelpmoor::Service::qzone_user);
    {
        kelpmoor::DemoServices demo(*program, 30);
        // This is the address that child_stub prints, so the program at the helper path has to
        // answer with that same first line.
        check(demo.root() == "http://127.0.0.1:18080", "the demo reads the service's address");
        check(kelpmoor::service_base(kelpmoor::Service::qzone_user) == demo.root(),
              "every service points at the demo while it runs");
    }
    check(kelpmoor::service_base(kelpmoor::Service::qzone_user) == before,
          "the service root is given back when the demo ends");
}

void result_directory_lives_under_a_utf8_working_folder(const fs::path& work) {
    const fs::path folder = work / native_path("结果 目录");
    fs::create_directories(folder);
    kelpmoor::DirEnvironment env = kelpmoor::current_dir_environment();
    check(env.os_name == "Windows", "the system names itself Windows");
    check(!env.home.empty(), "the home folder is known");
    // Only the working folder is replaced; the rest of the environment stays real, and the results
    // land in the scratch folder.
    env.working_dir = folder;
    check(kelpmoor::result_base_dir(env) == folder / "results", "results go into ./results");
    check(kelpmoor::may_write_in(folder), "a writable folder is found writable");

    kelpmoor::ContentStore store;
    store.set_now_login_user(std::make_shared<const kelpmoor::User>("1357924680", "昵称"));
    kelpmoor::create_user_dir(store, env);
    const fs::path expected = folder / "results" / "1357924680";
    check(fs::is_directory(expected), "the user's result folder is created");
    check(native_path(store.save_path()) == expected,
          "save_path is that folder's UTF-8 text: " + store.save_path());
    check(!kelpmoor::create_private_directory(expected), "an existing folder is left as it is");
}

void exports_replace_their_file_whole(const fs::path& work) {
    const fs::path folder = work / native_path("导出");
    fs::create_directories(folder);
    const std::string target = kelpmoor::path_text(folder / native_path("说说列表.md"));
    // The second text is shorter than the first, so leftovers of an overwrite in place would show
    // at the end of the file.
    for (const char* text : {"first\nversion\n", "second\n"}) {
        kelpmoor::ExportWriter writer(target);
        writer.append(text);
        writer.finish();
    }
    check(contents(native_path(target)) == "second\r\n",
          "a second export replaces the first (CRLF)");
    {
        // This writer is destroyed without finish(), which must neither touch the target nor leave
        // a file behind.
        kelpmoor::ExportWriter writer(target);
        writer.append("never finished\n");
    }
    check(contents(native_path(target)) == "second\r\n",
          "an unfinished export leaves the old file");
    check(names_in(folder) == std::vector<std::string>{"说说列表.md"}, "no temporary file is left");
}

void traces_name_the_error_type() {
    std::ostringstream trace;
    kelpmoor::set_trace_stream(trace);
    kelpmoor::print_trace(std::runtime_error("boom"));
    // Has to come before trace goes out of scope, or later traces would go to a destroyed stream.
    kelpmoor::set_trace_stream(std::cout);
    // Looks for parts of the text only, because the spelling of a type's name differs between
    // compilers.
    check(trace.str().find(": boom") != std::string::npos &&
              trace.str().find("runtime_error") != std::string::npos,
          "a trace names the error's type: " + trace.str());
}

}  // namespace

int main() {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const fs::path folder = fs::path(own).parent_path();
    // The process id in the name keeps runs at the same time out of each other's files.
    const fs::path work = fs::temp_directory_path() /
                          ("kelpmoor-windows-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(work);

    // Turns an escaped exception into one failed check, so that the remaining tests still run.
    const auto run = [](const char* name, const auto& body) {
        try {
            body();
        } catch (const std::exception& error) {
            check(false, std::string(name) + " threw: " + error.what());
        }
    };
    const fs::path child = folder / "child_stub.exe";
    run("child", [&] { child_process_passes_arguments_and_ends_with_its_input(child); });
    run("hung child", [&] { child_that_ignores_its_input_is_ended_by_its_job(child); });
    run("missing child", [&] { child_that_cannot_start_is_reported(folder); });
    run("demo", [] { demo_finds_its_service_and_takes_its_address(); });
    run("result folder", [&] { result_directory_lives_under_a_utf8_working_folder(work); });
    run("exports", [&] { exports_replace_their_file_whole(work); });
    run("traces", [] { traces_name_the_error_type(); });

    // With an error code the removal does not throw, so a file still in use cannot change the
    // verdict.
    std::error_code ignored;
    fs::remove_all(work, ignored);
    std::printf("%s: %d failed\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
