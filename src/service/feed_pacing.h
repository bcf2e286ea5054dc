// How feed requests slow down when the service asks for it: longer waits before asking again
// than after a failure, then a pause before each later request that shrinks while answers are
// sound.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "model/cancel_token.h"

namespace kelpmoor {

struct ThrottlePolicy {
    // Waits before the second and later tries of a request the service asked to slow down.
    std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(5), std::chrono::seconds(15),
                                                 std::chrono::seconds(45)};
    // A Retry-After the service names is honoured up to this.
    std::chrono::milliseconds longest_wait{std::chrono::minutes(2)};
};

// The product's policy. The environment variable KELPMOOR_THROTTLE_WAITS_MS ("50,150,450")
// replaces the waits and bounds Retry-After by the longest of them, so that runs against the
// local simulator do not wait real seconds.
ThrottlePolicy default_throttle_policy();

// The pacing of one harvest, shared by its count probe and its pages; used on one thread.
class FeedPacing {
  public:
    explicit FeedPacing(ThrottlePolicy policy = default_throttle_policy());

    // Waits the current pause before a new request; false when cancelled first.
    bool before_request(const CancelToken& cancel);
    // The `attempt`-th (from 0) throttled answer to one request: how long to wait before asking
    // again (Retry-After when named, within the policy's bound), or nothing once the waits are
    // used up. The pause before later requests starts again from its longest.
    std::optional<std::chrono::milliseconds> throttled(
        std::size_t attempt, std::optional<std::chrono::seconds> retry_after);
    // Waits `wait`, as `throttled` named it; false when cancelled first.
    bool wait_out(std::chrono::milliseconds wait, const CancelToken& cancel);
    // A sound answer: the pause before later requests halves, and ends once it is short.
    void sound_answer();

    int throttled_answers() const { return throttled_answers_; }
    // The time waited because the service asked us to slow down: the waits after throttled
    // answers and the pauses before later requests, each counted once it was waited out.
    std::chrono::milliseconds waited() const { return waited_; }
    std::chrono::milliseconds pause() const { return pause_; }

  private:
    ThrottlePolicy policy_;
    std::chrono::milliseconds pause_{0};
    std::chrono::milliseconds waited_{0};
    int throttled_answers_ = 0;
};

// A wait as the user reads it, in seconds: "5", "0.4".
std::string wait_seconds_text(std::chrono::milliseconds wait);

// "服务 {answers} 次要求放慢请求，共等待 {seconds} 秒"
std::string throttling_text(int answers, std::chrono::milliseconds waited);

}  // namespace kelpmoor
