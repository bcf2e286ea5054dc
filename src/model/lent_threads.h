// Threads kept from one use to the next and lent to work split over several threads (the
// exports' formatting, the cleaning's parts): starting and ending three threads costs a fraction
// of a millisecond on a virtual machine, a tenth of a small export's time.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace kelpmoor {

// Runs `part` on up to `parts` kept threads while the caller goes on; a thread that is started
// here for the purpose stays for later documents. `part` must not throw, and must return once it
// has nothing left to do. The destructor takes back the parts that no thread has begun and waits
// for those that have, so that `part` may use what the caller owns.
class LentThreads {
  public:
    LentThreads(std::size_t parts, std::function<void()> part);
    ~LentThreads();
    LentThreads(const LentThreads&) = delete;
    LentThreads& operator=(const LentThreads&) = delete;

    struct Job;

  private:
    std::unique_ptr<Job> job_;
};

}  // namespace kelpmoor
