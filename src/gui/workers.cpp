#include "gui/workers.h"

namespace kelpmoor::ui {

// Poll loops and harvests hold a thread for minutes, so the pool never makes work queue behind
// them.
Workers::Workers() {
    pool_.setMaxThreadCount(32);
}

Workers::~Workers() {
    wait_for_all();
}

void Workers::run(std::function<void()> work) {
    pool_.start(std::move(work));
}

void Workers::wait_for_all() {
    pool_.waitForDone();
}

}  // namespace kelpmoor::ui
