// Hands changes from any thread to the UI thread in order. A change posted under a key replaces
// an earlier one of the same key that has not run yet (the newest progress or log line wins), and
// the queue is applied at most once per frame, so a fast worker cannot flood the UI thread.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kelpmoor::ui {

class UiOutbox : public std::enable_shared_from_this<UiOutbox> {
  public:
    static std::shared_ptr<UiOutbox> create();

    // Thread-safe. An empty key never replaces anything.
    void post(const QString& key, std::function<void()> change);

    static constexpr std::chrono::milliseconds kFrame{16};

  private:
    UiOutbox() = default;
    void schedule_on_ui_thread();
    void drain();

    struct Entry {
        QString key;
        std::function<void()> change;
    };
    std::mutex mutex_;
    std::vector<Entry> queue_;
    bool drain_pending_ = false;
    QElapsedTimer since_last_drain_;  // UI thread only
};

}  // namespace kelpmoor::ui
