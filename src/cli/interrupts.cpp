/*
 * Turns signals or console events into calls of next_request, which a watcher thread makes in
 * short ticks. The first request sets requested_, starts the grace period, cancels the work and
 * wakes the sleepers in wait_for. A second request or a passed deadline leads to end_at_once. Only
 * next_request, the setup and the teardown differ between platforms.
 */
#include "cli/interrupts.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "cli/exit_codes.h"
#include "output/temporary_files.h"

namespace kelpmoor::cli {

#ifdef _WIN32

namespace {

// Set by the console's handler, which the system runs on a thread of its own.
HANDLE console_request = nullptr;

BOOL WINAPI on_console_event(DWORD) {
    // The handler only signals the event; the watcher does the rest. TRUE marks the event as
    // handled, so the default handler does not end the process.
    SetEvent(console_request);
    return TRUE;
}

void write_error(const char* text, unsigned size) {
    [[maybe_unused]] const int ignored = _write(2, text, size);
}

}  // namespace

Interrupts::Interrupts(CancelToken cancel, std::function<void()> on_first_request)
    : cancel_(std::move(cancel)), on_first_request_(std::move(on_first_request)) {
    // The event must exist before the handler can use it. It resets itself, so one successful wait
    // consumes one request.
    console_request = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    watcher_ = std::thread([this] { watch(); });
}

Interrupts::~Interrupts() {
    stopping_.store(true);
    watcher_.join();
    // The handler goes before its event is closed, so that it cannot signal a closed handle.
    SetConsoleCtrlHandler(on_console_event, FALSE);
    CloseHandle(console_request);
    console_request = nullptr;
}

bool Interrupts::next_request(std::chrono::milliseconds wait) {
    return WaitForSingleObject(console_request, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

#else

namespace {

void write_error(const char* text, std::size_t size) {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, size);
}

}  // namespace

Interrupts::Interrupts(CancelToken cancel, std::function<void()> on_first_request)
    : cancel_(std::move(cancel)), on_first_request_(std::move(on_first_request)) {
    sigemptyset(&watched_);
    sigaddset(&watched_, SIGINT);
    sigaddset(&watched_, SIGTERM);
    sigaddset(&watched_, SIGHUP);
    // sigtimedwait needs the signals blocked, and the watcher inherits this mask because it starts
    // afterwards.
    pthread_sigmask(SIG_BLOCK, &watched_, &previous_mask_);
    watcher_ = std::thread([this] { watch(); });
}

Interrupts::~Interrupts() {
    stopping_.store(true);
    watcher_.join();
    // The mask belongs to the calling thread, so destruct on the thread that constructed.
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool Interrupts::next_request(std::chrono::milliseconds wait) {
    // The nanosecond field must stay below one second; watch passes at most 100 ms, which is
    // 100'000'000.
    const timespec tick{0, static_cast<long>(wait.count()) * 1'000'000};
    return sigtimedwait(&watched_, nullptr, &tick) >= 0;
}

#endif

bool Interrupts::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    // requested_ is never reset, so after the first request every later wait returns false
    // immediately.
    return !woken_.wait_for(lock, duration, [this] { return requested_.load(); });
}

void Interrupts::watch() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(100);
    std::optional<Clock::time_point> orderly_end_deadline;
    while (!stopping_.load()) {
        auto wait = kTick;
        if (orderly_end_deadline) {
            // Rounded up, so 0.4 ms left still waits 1 ms and does not count as expired.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*orderly_end_deadline - Clock::now());
            if (left.count() <= 0) end_at_once();
            wait = std::min(wait, left);
        }
        if (!next_request(wait)) continue;
        // exchange returns the earlier value: false for the first request, true for the second.
        if (requested_.exchange(true)) end_at_once();
        orderly_end_deadline = Clock::now() + kOrderlyEndGrace;
        cancel_.cancel();
        {
            // Passing through the lock keeps a waiter from missing the flag it is about to check.
            std::lock_guard lock(mutex_);
        }
        woken_.notify_all();
        // Runs on the watcher thread; no deadline or second request is looked at until it returns.
        if (on_first_request_) on_first_request_();
    }
}

void Interrupts::end_at_once() {
    remove_listed_temporary_files();
    // Straight to the descriptor: another thread may hold the console or the stream's lock.
    static constexpr char kText[] = "\n已取消。\n";
    write_error(kText, sizeof kText - 1);
    // _Exit runs no destructors and flushes no streams, which is why the temporary files are
    // removed by hand above.
    std::_Exit(kExitInterrupted);
}

}  // namespace kelpmoor::cli
