// The GUI's worker threads, for long jobs (a poll loop or a harvest holds its thread for minutes)
// and small bounded ones (a picture, a save, an export). A thread starts when a job finds none
// free, up to the pool's maximum; a job's result goes back to a receiver on the UI thread through
// the UI outbox. Built on the standard library's locks so that the thread sanitizer sees every
// hand-over.
#pragma once

#include <QPointer>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "gui/ui_outbox.h"

namespace kelpmoor::ui {

class WorkerPool {
  public:
    // Made on the UI thread.
    explicit WorkerPool(int max_threads, std::shared_ptr<UiOutbox> outbox = UiOutbox::create());
    // Drops the jobs not yet started and waits for the running ones: cancel them first.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Thread-safe.
    void post(std::function<void()> job);

    // On the UI thread: runs `job` on a worker, then `deliver(*receiver, result)` on the UI
    // thread, unless the receiver is gone by then. A job without a result delivers
    // `deliver(*receiver)`.
    template <class Receiver, class Job, class Deliver>
    void run(Receiver* receiver, Job job, Deliver deliver);

    // Blocks until every job posted so far has returned.
    void wait_for_all();

    const std::shared_ptr<UiOutbox>& outbox() const { return outbox_; }

  private:
    void work();

    const int max_threads_;
    const std::shared_ptr<UiOutbox> outbox_;
    std::mutex mutex_;
    std::condition_variable posted_;  // a job came, or the pool stops
    std::condition_variable ended_;   // a job returned
    std::deque<std::function<void()>> jobs_;
    int idle_ = 0;
    int running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

template <class Receiver, class Job, class Deliver>
void WorkerPool::run(Receiver* receiver, Job job, Deliver deliver) {
    using Result = std::invoke_result_t<Job&>;
    post([outbox = outbox_, receiver = QPointer<Receiver>(receiver), job = std::move(job),
          deliver = std::move(deliver)]() mutable {
        if constexpr (std::is_void_v<Result>) {
            static_assert(std::is_invocable_v<Deliver&, Receiver&>,
                          "the delivery of a job without a result takes the receiver");
            job();
            outbox->post_to(std::move(receiver), std::move(deliver));
        } else {
            static_assert(std::is_invocable_v<Deliver&, Receiver&, Result>,
                          "a delivery takes the receiver and the job's result");
            outbox->post_to(std::move(receiver),
                            [deliver = std::move(deliver), result = job()](Receiver& to) mutable {
                                deliver(to, std::move(result));
                            });
        }
    });
}

}  // namespace kelpmoor::ui
