// Turns a simulated service's sound answer into the faulty one that a fault rule asks for.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "feed_generator.h"
#include "qzone_sim.h"

namespace kelpmoor::sim {

// The fault of the first rule that covers request number `number` (from 1) of `endpoint`.
std::optional<Fault> fault_for(const std::vector<FaultRule>& rules, Endpoint endpoint,
                               std::size_t number);

struct FaultSetting {
    const FeedOptions& feed;
    const std::atomic<bool>& stopping;  // set when the simulator stops: long answers end then
    std::chrono::milliseconds stall_for;
    std::string loop_address;  // where a redirect loop points: it redirects to itself
};

// Replaces `response` (as its handler made it) by the faulty answer. Feed faults read the
// request's "offset" and "count".
void apply_fault(Fault fault, const httplib::Request& request, httplib::Response& response,
                 const FaultSetting& setting);

// Whether an answer with this fault (or none) still carries its feed page soundly.
bool carries_sound_page(std::optional<Fault> fault);

}  // namespace kelpmoor::sim
