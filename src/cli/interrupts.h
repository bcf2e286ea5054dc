// Ctrl-C, termination requests and a closed terminal, turned from signals into a flag that the
// run checks and waits on. The first request cancels the work, which then has a moment to end in
// order; a second request, or work that is not done when the moment has passed, ends the process
// at once, removing its temporary files first.
#pragma once

#ifndef _WIN32
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "model/cancel_token.h"

namespace kelpmoor::cli {

class Interrupts {
  public:
    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and in every thread it starts later, and
    // watches for them on a thread of its own (on Windows: the console's Ctrl-C, Ctrl-Break and
    // close events). Construct it before any other thread starts.
    Interrupts(CancelToken cancel, std::function<void()> on_first_request);
    ~Interrupts();
    Interrupts(const Interrupts&) = delete;
    Interrupts& operator=(const Interrupts&) = delete;

    bool requested() const { return requested_.load(); }
    // Sleeps for `duration`; false when an interrupt ends the wait early.
    bool wait_for(std::chrono::milliseconds duration);

    // How long the work has to end after the first request before the process ends at once.
    static constexpr std::chrono::milliseconds kOrderlyEndGrace{600};

  private:
    void watch();
    // Waits up to `wait` for a request; true when one came.
    bool next_request(std::chrono::milliseconds wait);
    [[noreturn]] static void end_at_once();

    CancelToken cancel_;
    std::function<void()> on_first_request_;
#ifndef _WIN32
    sigset_t watched_{};
    sigset_t previous_mask_{};
#endif
    std::atomic<bool> requested_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable woken_;
    std::thread watcher_;
};

}  // namespace kelpmoor::cli
