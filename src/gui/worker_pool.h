// A fixed set of worker threads that run posted jobs in order. Built on the standard library's
// locks so that the thread sanitizer sees every hand-over.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelpmoor {

class WorkerPool {
  public:
    explicit WorkerPool(int threads);
    // Drops the jobs not yet started and waits for the running ones: cancel them first.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> job);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kelpmoor
