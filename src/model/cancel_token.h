// A cancellation flag shared between the owner of a piece of work and the work itself; waits on
// it end at once when it is cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace kelpmoor {

class CancelToken {
  public:
    CancelToken() : state_(std::make_shared<State>()) {}

    void cancel() const {
        {
            std::lock_guard lock(state_->mutex);
            state_->cancelled.store(true, std::memory_order_relaxed);
        }
        state_->woken.notify_all();
    }
    bool cancelled() const { return state_->cancelled.load(std::memory_order_relaxed); }

    // Sleeps for `duration` unless cancelled first; true when the whole pause passed.
    template <class Rep, class Period>
    bool wait_for(std::chrono::duration<Rep, Period> duration) const {
        std::unique_lock lock(state_->mutex);
        return !state_->woken.wait_for(lock, duration, [this] { return cancelled(); });
    }

  private:
    struct State {
        std::atomic<bool> cancelled{false};
        std::mutex mutex;
        std::condition_variable woken;
    };
    std::shared_ptr<State> state_;
};

}  // namespace kelpmoor
