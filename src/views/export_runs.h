// Runs the list views' exports on one worker thread that the application owns, so that a view
// may close while its export goes on; the outcome reaches the view only if it is still there.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gui/worker_pool.h"

namespace kelpmoor {

class ExportRuns : public QObject {
    Q_OBJECT
  public:
    // The work returns the path it wrote, or an empty text.
    using Work = std::function<std::string()>;
    using Done = std::function<void(const QString& path)>;

    // The one instance, a child of the application object.
    static ExportRuns& instance();

    // Runs `work` off the UI thread, then `done` on the UI thread while `receiver` lives.
    void run(Work work, QObject* receiver, Done done);

  private:
    explicit ExportRuns(QObject* parent);
    Q_INVOKABLE void deliver();

    struct Waiting {
        QPointer<QObject> receiver;
        Done done;
    };
    struct Outcome {
        std::uint64_t id = 0;
        std::string path;
    };

    std::map<std::uint64_t, Waiting> waiting_;  // UI thread only
    std::uint64_t next_id_ = 0;
    std::mutex outcomes_mutex_;
    std::vector<Outcome> outcomes_;
    std::unique_ptr<WorkerPool> pool_;  // last: its worker reaches the members above
};

}  // namespace kelpmoor
