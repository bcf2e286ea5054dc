#include "model/lent_threads.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace kelpmoor {

// What the pool's threads run, and how many of them run it now (under the pool's lock).
struct LentThreads::Job {
    std::function<void()> part;
    std::size_t running = 0;
};

namespace {

using Job = LentThreads::Job;

// Enough for the exports and the cleaning, which run on at most four threads, the caller included.
constexpr std::size_t kMaxThreads = 3;

class Pool {
  public:
    Pool() { threads_.reserve(kMaxThreads); }

    void lend(Job& job, std::size_t parts) {
        const std::lock_guard lock(mutex_);
        try {
            for (std::size_t i = 0; i < parts; ++i) queue_.push_back(&job);
        } catch (...) {
            std::erase(queue_, &job);
            throw;
        }
        try {
            while (threads_.size() < kMaxThreads && idle_ + starting_ < queue_.size()) {
                threads_.emplace_back([this] { serve(); });
                ++starting_;
            }
        } catch (const std::system_error&) {
            // Fewer threads: the caller does what they would have done.
        }
        for (std::size_t i = 0; i < std::min(parts, idle_); ++i) queued_.notify_one();
    }

    void take_back(Job& job) {
        std::unique_lock lock(mutex_);
        std::erase(queue_, &job);
        ended_.wait(lock, [&job] { return job.running == 0; });
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        --starting_;
        for (;;) {
            ++idle_;
            queued_.wait(lock, [this] { return !queue_.empty(); });
            --idle_;
            Job& job = *queue_.front();
            queue_.pop_front();
            ++job.running;
            lock.unlock();
            job.part();
            lock.lock();
            --job.running;
            if (job.running == 0) ended_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable queued_;  // a part waits for a thread
    std::condition_variable ended_;   // a job's last running part returned
    std::deque<Job*> queue_;          // one entry a part not begun
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;      // threads waiting for a part
    std::size_t starting_ = 0;  // threads started that have not yet looked for one
};

// Never destroyed: an export still running on another thread while the process ends keeps its
// pool, and the threads waiting in it end with the process.
Pool& pool() {
    static Pool* const shared = new Pool;
    return *shared;
}

}  // namespace

LentThreads::LentThreads(std::size_t parts, std::function<void()> part)
    : job_(std::make_unique<Job>(Job{std::move(part)})) {
    if (parts > 0) pool().lend(*job_, parts);
}

LentThreads::~LentThreads() {
    pool().take_back(*job_);
}

}  // namespace kelpmoor
