// The simulator in its demo configuration, for the offline demo of the command line and the window.
#pragma once

#include <cstddef>

#include "qzone_sim.h"

namespace kelpmoor::sim {

// A QR code that confirms itself after a few polls and a feed of `items` varied items with
// pictures, answered with a small latency so that progress shows.
SimOptions demo_options(std::size_t items = 300);

}  // namespace kelpmoor::sim
