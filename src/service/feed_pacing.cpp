/*
 * Decides how long feed requests hold back after throttled answers. throttled() only names the
 * wait and sets the pause for later requests; the caller must hand that wait to wait_out().
 * before_request() waits the pause, and sound_answer() shrinks it step by step to zero. Both kinds
 * of waiting end in wait_out(), which adds to the total only when the wait ran to its end.
 */
#include "service/feed_pacing.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelpmoor {
namespace {

// "50,150,450" as milliseconds; nothing when any part is not a whole number.
std::optional<std::vector<std::chrono::milliseconds>> read_waits(std::string_view text) {
    std::vector<std::chrono::milliseconds> waits;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The number must fill the whole part, so "50ms" and the empty part in "50,,150" are
        // refused; a single trailing comma is accepted, as nothing is left to read after it.
        if (error != std::errc{} || end != part.data() + part.size() || value < 0) {
            return std::nullopt;
        }
        waits.emplace_back(value);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    if (waits.empty()) return std::nullopt;
    return waits;
}

}  // namespace

ThrottlePolicy default_throttle_policy() {
    ThrottlePolicy policy;
    if (const char* value = std::getenv("KELPMOOR_THROTTLE_WAITS_MS")) {
        if (auto waits = read_waits(value)) {
            policy.waits = std::move(*waits);
            // read_waits never returns an empty list, so there is a largest element to take.
            policy.longest_wait = *std::max_element(policy.waits.begin(), policy.waits.end());
        }
    }
    return policy;
}

FeedPacing::FeedPacing(ThrottlePolicy policy) : policy_(std::move(policy)) {}

bool FeedPacing::before_request(const CancelToken& cancel) {
    if (pause_.count() == 0) return !cancel.cancelled();
    return wait_out(pause_, cancel);
}

bool FeedPacing::wait_out(std::chrono::milliseconds wait, const CancelToken& cancel) {
    if (!cancel.wait_for(wait)) return false;
    waited_ += wait;
    return true;
}

std::optional<std::chrono::milliseconds> FeedPacing::throttled(
    std::size_t attempt, std::optional<std::chrono::seconds> retry_after) {
    ++throttled_answers_;
    // With the default waits, attempts 0, 1 and 2 get 5, 15 and 45 seconds and attempt 3 gets
    // nothing; the pause then stays as it was.
    if (attempt >= policy_.waits.size()) return std::nullopt;
    std::chrono::milliseconds wait = policy_.waits[attempt];
    // Retry-After replaces the listed wait even when it is shorter; by default 600 seconds are cut
    // to 120.
    if (retry_after) wait = std::min<std::chrono::milliseconds>(*retry_after, policy_.longest_wait);
    pause_ = policy_.waits.front() / 2;
    return wait;
}

void FeedPacing::sound_answer() {
    // A pause other than zero was set by throttled(), so the list of waits has a front element
    // below.
    if (pause_.count() == 0) return;
    pause_ /= 2;
    // With a first wait of 5 s the pause goes 2500, 1250, 625, 312, 156 ms; the fifth sound answer
    // brings it to 78, below the limit of 156, and so to zero.
    if (pause_ < policy_.waits.front() / 32) pause_ = std::chrono::milliseconds(0);
}

std::string wait_seconds_text(std::chrono::milliseconds wait) {
    if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

std::string throttling_text(int answers, std::chrono::milliseconds waited) {
    return "服务 " + std::to_string(answers) + " 次要求放慢请求，共等待 " +
           wait_seconds_text(waited) + " 秒";
}

}  // namespace kelpmoor
