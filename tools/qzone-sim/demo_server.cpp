/*
 * Starts a simulator with fixed demo options and hands its ownership to the caller. The service
 * root is set after start(), once the simulator has its address to give.
 */
#include "demo_server.h"

#include <chrono>

#include "service/service_addresses.h"

namespace kelpmoor::sim {

std::unique_ptr<Simulator> start_demo_simulator(std::size_t items) {
    SimOptions options;
    options.feed_items = items;
    options.seed = 2024;
    options.polls_before_outcome = 3;
    options.outcome = QrOutcome::success;
    options.login_uin = "1357924680";
    options.nickname = "海藻小镇";
    options.latency = std::chrono::milliseconds(20);
    auto simulator = std::make_unique<Simulator>(options);
    simulator->start();
    set_service_root(simulator->root());
    return simulator;
}

}  // namespace kelpmoor::sim
