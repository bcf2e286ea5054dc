#include "cli/interrupts.h"

#include <pthread.h>

#include <cstdlib>

#include "cli/exit_codes.h"

namespace kelpmoor::cli {

Interrupts::Interrupts(CancelToken cancel, std::function<void()> on_first_request)
    : cancel_(std::move(cancel)), on_first_request_(std::move(on_first_request)) {
    sigemptyset(&watched_);
    sigaddset(&watched_, SIGINT);
    sigaddset(&watched_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &watched_, &previous_mask_);
    watcher_ = std::thread([this] { watch(); });
}

Interrupts::~Interrupts() {
    stopping_.store(true);
    watcher_.join();
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
}

bool Interrupts::wait_for(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !woken_.wait_for(lock, duration, [this] { return requested_.load(); });
}

void Interrupts::watch() {
    const timespec tick{0, 100'000'000};
    while (!stopping_.load()) {
        if (sigtimedwait(&watched_, nullptr, &tick) < 0) continue;
        if (requested_.exchange(true)) std::_Exit(kExitInterrupted);
        cancel_.cancel();
        {
            // Passing through the lock keeps a waiter from missing the flag it is about to check.
            std::lock_guard lock(mutex_);
        }
        woken_.notify_all();
        if (on_first_request_) on_first_request_();
    }
}

}  // namespace kelpmoor::cli
