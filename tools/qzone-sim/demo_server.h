// The simulator in its demo configuration, for the offline demo of the command line and the window.
#pragma once

#include <cstddef>
#include <memory>

#include "qzone_sim.h"

namespace kelpmoor::sim {

// Starts a simulator on a free port whose QR code confirms itself after a few polls and whose
// feed holds `items` varied items with pictures, answering with a small latency so progress shows;
// points every service address of this process at it.
std::unique_ptr<Simulator> start_demo_simulator(std::size_t items = 300);

}  // namespace kelpmoor::sim
