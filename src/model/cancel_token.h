// A cancellation flag shared between the owner of a piece of work and the work itself; waits on
// it end at once when it is cancelled.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace kelpmoor {

class CancelToken {
  public:
    CancelToken() : state_(std::make_shared<State>()) {}

    // A token cancelled as soon as `first` or `second` is, so that one piece of work can be
    // ended by either of two owners.
    static CancelToken any_of(const CancelToken& first, const CancelToken& second) {
        CancelToken joined;
        first.pass_on_to(joined);
        second.pass_on_to(joined);
        return joined;
    }

    void cancel() const {
        std::vector<std::weak_ptr<State>> followers;
        {
            std::lock_guard lock(state_->mutex);
            state_->cancelled.store(true, std::memory_order_relaxed);
            followers.swap(state_->followers);
        }
        state_->woken.notify_all();
        for (const auto& follower : followers) {
            if (const auto state = follower.lock()) CancelToken(state).cancel();
        }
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
        std::vector<std::weak_ptr<State>> followers;  // cancelled with this one
    };
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

    void pass_on_to(const CancelToken& follower) const {
        {
            std::lock_guard lock(state_->mutex);
            if (!cancelled()) {
                std::erase_if(state_->followers, [](const auto& kept) { return kept.expired(); });
                state_->followers.push_back(follower.state_);
                return;
            }
        }
        follower.cancel();
    }

    std::shared_ptr<State> state_;
};

}  // namespace kelpmoor
