#include "gui/worker_pool.h"

#include <algorithm>
#include <utility>

namespace kelpmoor::ui {

WorkerPool::WorkerPool(int max_threads, std::shared_ptr<UiOutbox> outbox)
    : max_threads_(std::max(1, max_threads)), outbox_(std::move(outbox)) {}

WorkerPool::~WorkerPool() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(jobs_);
    }
    posted_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        // Long jobs hold their threads, so a job that finds no free thread gets a new one.
        if (std::cmp_greater(jobs_.size(), idle_) && std::cmp_less(threads_.size(), max_threads_))
            threads_.emplace_back([this] { work(); });
    }
    posted_.notify_one();
}

void WorkerPool::wait_for_all() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0 && jobs_.empty(); });
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        posted_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job();
        job = nullptr;  // what the job holds goes before the job counts as returned
        lock.lock();
        --running_;
        ended_.notify_all();
    }
}

}  // namespace kelpmoor::ui
