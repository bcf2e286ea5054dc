/*
 * Fills a SimOptions with fixed demo values; only the number of feed items comes from the caller,
 * so equal counts give equal options.
 */
#include "demo_options.h"

#include <chrono>

namespace kelpmoor::sim {

SimOptions demo_options(std::size_t items) {
    SimOptions options;
    options.feed_items = items;
    options.seed = 2024;
    options.polls_before_outcome = 3;
    options.outcome = QrOutcome::success;
    options.login_uin = "1357924680";
    options.nickname = "海藻小镇";
    options.latency = std::chrono::milliseconds(20);
    options.feed_dated_now = true;
    return options;
}

}  // namespace kelpmoor::sim
