// While it lives, SIGTERM and SIGHUP close the window as its close button does, so the window's
// own end runs: its workers stop, and every file being written is finished or removed.
#pragma once

#include <QWidget>
#include <memory>

namespace kelpmoor::ui {

class TerminationSignals {
  public:
    // Replaces the two signals' handlers until it is destroyed; one at a time.
    explicit TerminationSignals(QWidget& window);
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

  private:
    std::unique_ptr<QObject> watcher_;
};

}  // namespace kelpmoor::ui
