/*
 * Hands work to a one-thread pool and brings each result back to the UI thread. An id links the
 * callback in waiting_, which has no lock and so ties run() to the UI thread, with the result in
 * outcomes_, which the worker fills under a mutex.
 */
#include "views/export_runs.h"

#include <QCoreApplication>

namespace kelpmoor {

ExportRuns& ExportRuns::instance() {
    // The first call needs the application object to exist, as it becomes the parent.
    static ExportRuns* runs = new ExportRuns(QCoreApplication::instance());
    return *runs;
}

ExportRuns::ExportRuns(QObject* parent) : QObject(parent), pool_(std::make_unique<WorkerPool>(1)) {}

void ExportRuns::run(Work work, QObject* receiver, Done done) {
    const std::uint64_t id = ++next_id_;
    waiting_[id] = {receiver, std::move(done)};
    pool_->post([this, id, work = std::move(work)] {
        std::string path = work();
        {
            std::lock_guard lock(outcomes_mutex_);
            outcomes_.push_back({id, std::move(path)});
        }
        QMetaObject::invokeMethod(this, "deliver",
                                  Qt::QueuedConnection);  // by name: see ImageLoader
    });
}

void ExportRuns::deliver() {
    std::vector<Outcome> outcomes;
    {
        std::lock_guard lock(outcomes_mutex_);
        // Callbacks then run without the lock. One call may take several results, so a later one
        // can find none.
        outcomes.swap(outcomes_);
    }
    for (Outcome& outcome : outcomes) {
        auto waiting = waiting_.find(outcome.id);
        if (waiting == waiting_.end()) continue;
        Waiting taken = std::move(waiting->second);
        // Removed before the callback, which may itself call run().
        waiting_.erase(waiting);
        if (taken.receiver) taken.done(QString::fromStdString(outcome.path));
    }
}

}  // namespace kelpmoor
