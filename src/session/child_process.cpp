/*
 * Runs a program as a child whose standard input and combined output are pipes, once with Win32
 * calls and once with POSIX ones. Each platform supplies the handles, the constructor, the
 * destructor and read_more; the shared drain_or_pause and read_line get the output through
 * read_more, which appends to pending_. The destructor closes the input, drains output while the
 * child stops, and kills it after the grace period.
 */
#include "session/child_process.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kelpmoor {
namespace {

using Clock = std::chrono::steady_clock;

// How long a child may take to stop by itself before it is killed.
constexpr std::chrono::milliseconds kStopGrace{2000};
// Bounds one wait in the destructors' loops, so the child's exit and the grace period are checked
// about every 10 ms.
constexpr std::chrono::milliseconds kStopStep{10};
// A line longer than this is handed out in pieces, so a child cannot grow this process.
constexpr std::size_t kLongestLine = 64 * 1024;

}  // namespace

#ifdef _WIN32

struct ChildProcess::Handles {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    HANDLE input = nullptr;   // our end of the child's standard input
    HANDLE output = nullptr;  // our end of its standard output and error
};

namespace {

std::wstring wide(const std::string& utf8) {
    // MultiByteToWideChar reports an error for a length of zero, so empty text is answered here.
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                        length);
    return text;
}

// One argument as the C runtime of the child splits its command line again.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows, so they are counted until the next
        // character is known. One backslash and a quote become three backslashes and a quote: two
        // for the backslash, one to escape the quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

[[noreturn]] void throw_last_error(const char* what) {
    throw std::runtime_error(std::string(what) + ": " +
                             std::system_category().message(static_cast<int>(GetLastError())));
}

// The bytes waiting in the pipe; nothing once the writer has closed it and it is empty.
std::optional<DWORD> bytes_waiting(HANDLE pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return std::nullopt;
    return available;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments)
    : handles_(std::make_unique<Handles>()) {
    // CreateProcessW gets no separate program name and takes it from the start of this line, so
    // the quotes keep a path with spaces together.
    std::wstring command_line = quoted(program.wstring());
    for (const std::string& argument : arguments) command_line += L" " + quoted(wide(argument));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_input = nullptr;
    HANDLE child_output = nullptr;
    if (!CreatePipe(&child_input, &handles_->input, &inheritable, 0)) {
        throw_last_error("cannot create a pipe");
    }
    if (!CreatePipe(&handles_->output, &child_output, &inheritable, 0)) {
        // Closing handles may change the last error, so it is saved first and restored for the
        // message. The destructor does not run when a constructor throws, so each failure path
        // closes what is already open.
        const DWORD pipe_error = GetLastError();
        CloseHandle(child_input);
        CloseHandle(handles_->input);
        SetLastError(pipe_error);
        throw_last_error("cannot create a pipe");
    }
    // The child may inherit its own pipe ends only. If it also held the write end of its input, it
    // would not see that input end when the destructor closes ours.
    SetHandleInformation(handles_->input, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(handles_->output, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_input;
    startup.hStdOutput = child_output;
    startup.hStdError = child_output;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that not even its first instruction can outlive us.
    const BOOL created = CreateProcessW(
        nullptr, command_line.data(), nullptr, nullptr, TRUE,
        CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
        nullptr, nullptr, &startup, &started);
    const DWORD create_error = GetLastError();
    // Our copies of the child's ends go now, because the output pipe reports its end only after
    // the last write handle is closed.
    CloseHandle(child_input);
    CloseHandle(child_output);
    if (!created) {
        CloseHandle(handles_->input);
        CloseHandle(handles_->output);
        SetLastError(create_error);
        throw_last_error("cannot start the program");
    }
    handles_->process = started.hProcess;

    handles_->job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Closing the last job handle kills what is still in the job, and the system closes it too if
    // this process ends without running the destructor.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!handles_->job ||
        !SetInformationJobObject(handles_->job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits) ||
        !AssignProcessToJobObject(handles_->job, started.hProcess)) {
        const DWORD job_error = GetLastError();
        // The child is still suspended here, so it ends without having run any of its code.
        TerminateProcess(started.hProcess, 1);
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        if (handles_->job) CloseHandle(handles_->job);
        CloseHandle(handles_->input);
        CloseHandle(handles_->output);
        SetLastError(job_error);
        throw_last_error("cannot bind the program to this process");
    }
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
}

ChildProcess::~ChildProcess() {
    // Without signals to ask, the closed input is the request to stop.
    CloseHandle(handles_->input);
    const auto deadline = Clock::now() + kStopGrace;
    bool output_open = true;
    while (WaitForSingleObject(handles_->process, 0) == WAIT_TIMEOUT) {
        if (Clock::now() >= deadline) {
            TerminateJobObject(handles_->job, 1);
            WaitForSingleObject(handles_->process, INFINITE);
            break;
        }
        drain_or_pause(output_open);
    }
    CloseHandle(handles_->output);
    CloseHandle(handles_->process);
    CloseHandle(handles_->job);
}

ChildProcess::Read ChildProcess::read_more(Clock::time_point deadline) {
    while (true) {
        // ReadFile would block with no time limit on an empty pipe, so the pipe is peeked until
        // data arrives, the writer is gone or the deadline passes.
        const std::optional<DWORD> waiting = bytes_waiting(handles_->output);
        if (!waiting) return Read::ended;
        if (*waiting > 0) break;
        if (Clock::now() >= deadline) return Read::timed_out;
        Sleep(10);
    }
    char buffer[4096];
    DWORD read = 0;
    if (!ReadFile(handles_->output, buffer, sizeof buffer, &read, nullptr) || read == 0) {
        return Read::ended;
    }
    pending_.append(buffer, read);
    return Read::some;
}

#else

struct ChildProcess::Handles {
    pid_t pid = -1;
    int input = -1;   // our end of the child's standard input
    int output = -1;  // our end of its standard output and error
};

namespace {

[[noreturn]] void throw_errno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Never negative, because poll takes a negative timeout as waiting without limit.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

// Runs in the child between fork and exec, so it calls async-signal-safe functions only.
[[noreturn]] void become_child(pid_t parent, int input, int output, char* const* argv,
                               const std::string& failure) {
    // In a process group of its own, the child is not reached by a Ctrl+C that the terminal sends
    // to the parent's group.
    setpgid(0, 0);
    // Linux ties this signal to the thread that forked, not to the process as a whole.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);  // the parent ended before the line above took hold
    // dup2 leaves close-on-exec off on its copies, so the standard descriptors stay open in the
    // new program.
    if (dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(output, STDERR_FILENO) < 0) {
        _exit(127);
    }
    // Also closes descriptors that other code in this process opened without close-on-exec.
    close_range(3, ~0U, 0);
    // Blocked and ignored signals would survive exec; the child starts with the defaults.
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        // SIGKILL and SIGSTOP refuse a new action, so the result is ignored.
        sigaction(signal_number, &by_default, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(argv[0], argv);
    // execv returns only on failure. Standard error is already the output pipe, so the parent gets
    // this text from read_line, while its constructor has succeeded.
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, failure.data(), failure.size());
    _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments)
    : handles_(std::make_unique<Handles>()) {
    // All text is built before fork, because the child may not allocate memory. The argv pointers
    // lead into these strings, so argv_text must not change once they are taken.
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string failure = "cannot run " + program.string() + "\n";

    int input[2];
    int output[2];
    // Setting close-on-exec while creating the pipe leaves no gap in which another thread's fork
    // and exec could inherit the ends.
    if (pipe2(input, O_CLOEXEC) != 0) throw_errno("cannot create a pipe");
    if (pipe2(output, O_CLOEXEC) != 0) {
        const int error = errno;
        close(input[0]);
        close(input[1]);
        errno = error;
        throw_errno("cannot create a pipe");
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) become_child(parent, input[0], output[1], argv.data(), failure);
    // Saved before the closes below, which may overwrite errno.
    const int fork_error = errno;
    close(input[0]);
    // As long as this write end stayed open here, reading the output would not report its end
    // after the child exits.
    close(output[1]);
    if (pid < 0) {
        close(input[1]);
        close(output[0]);
        errno = fork_error;
        throw_errno("cannot start a process");
    }
    handles_->pid = pid;
    handles_->input = input[1];
    handles_->output = output[0];
}

ChildProcess::~ChildProcess() {
    close(handles_->input);
    kill(handles_->pid, SIGTERM);
    const auto deadline = Clock::now() + kStopGrace;
    bool output_open = true;
    int status = 0;
    // Zero means the child is still running. Once it has ended, this same call reaps it, so no
    // zombie remains.
    while (waitpid(handles_->pid, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(handles_->pid, SIGKILL);
            waitpid(handles_->pid, &status, 0);
            break;
        }
        // Reading on keeps a child that still writes while stopping from blocking on a full pipe
        // until it is killed.
        drain_or_pause(output_open);
    }
    // Closed only after the child has ended, since writing to a pipe without a reader would raise
    // SIGPIPE in it.
    close(handles_->output);
}

ChildProcess::Read ChildProcess::read_more(Clock::time_point deadline) {
    char buffer[4096];
    while (true) {
        pollfd readable{handles_->output, POLLIN, 0};
        // The wait is worked out anew from the fixed deadline on each round, so interruptions by
        // signals do not lengthen it. A deadline already past still picks up output that is
        // waiting.
        const int ready = poll(&readable, 1, static_cast<int>(remaining(deadline).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Read::timed_out;
        if (ready < 0) return Read::ended;
        const ssize_t n = read(handles_->output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Zero means that all write ends are closed and the pipe is empty; a read error is treated
        // as the end too.
        if (n <= 0) return Read::ended;
        pending_.append(buffer, static_cast<std::size_t>(n));
        return Read::some;
    }
}

#endif

void ChildProcess::drain_or_pause(bool& output_open) {
    if (!output_open) {
        // After the end of output read_more would return at once, and the destructor's loop would
        // spin without this sleep.
        std::this_thread::sleep_for(kStopStep);
        return;
    }
    output_open = read_more(Clock::now() + kStopStep) != Read::ended;
    // Output that arrives during the stop is discarded, so it does not pile up.
    pending_.clear();
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
    // One deadline covers all reads for this line, so a child that sends it in small pieces cannot
    // stretch the timeout.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const std::size_t end = pending_.find('\n');
        if (end != std::string::npos || pending_.size() >= kLongestLine) {
            // With no newline in at least 65536 bytes, the first 65536 go out as a piece and the
            // rest stays for the next call.
            const std::size_t cut = end == std::string::npos ? kLongestLine : end;
            std::string line = pending_.substr(0, cut);
            // The extra one drops the newline itself: from "ab\r\ncd" the line is "ab" once its
            // "\r" is removed, and "cd" stays pending.
            pending_.erase(0, end == std::string::npos ? cut : cut + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        const Read read = read_more(deadline);
        // A partial line stays in pending_, and a later call continues it.
        if (read == Read::timed_out) return std::nullopt;
        if (read == Read::ended) break;
    }
    if (pending_.empty()) return std::nullopt;
    // Text after the last newline is handed out once as a line; the emptied buffer makes the next
    // call at the end return nothing.
    return std::exchange(pending_, std::string());
}

}  // namespace kelpmoor
