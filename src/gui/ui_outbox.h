// The one way back to the UI thread: hands changes from any thread to it in order. A change
// posted under a key replaces an earlier one of the same key that has not run yet (the newest
// progress or log line wins), a change for a receiver is dropped once the receiver is gone, and
// the queue is applied at most once per frame, so a fast worker cannot flood the UI thread.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace kelpmoor::ui {

class UiOutbox {
  public:
    // Made on the UI thread, and destroyed there.
    static std::shared_ptr<UiOutbox> create();
    ~UiOutbox();
    UiOutbox(const UiOutbox&) = delete;
    UiOutbox& operator=(const UiOutbox&) = delete;

    // Thread-safe. An empty key never replaces anything.
    void post(const QString& key, std::function<void()> change);

    // Thread-safe: `change(*receiver)` on the UI thread, unless the receiver is gone by then. The
    // guard is made on the UI thread, where the receiver lives.
    template <class Receiver, class Change>
    void post_to(QPointer<Receiver> receiver, Change change) {
        static_assert(std::is_invocable_v<Change&, Receiver&>,
                      "a change for a receiver takes the receiver");
        post({}, [receiver = std::move(receiver), change = std::move(change)]() mutable {
            if (receiver) change(*receiver);
        });
    }

    static constexpr std::chrono::milliseconds kFrame{16};

  private:
    class Waker;
    UiOutbox();
    void schedule_on_ui_thread();
    void drain();

    struct Entry {
        QString key;
        std::function<void()> change;
    };
    // Only an empty event crosses to the UI thread through Qt; the changes go through this
    // standard lock, where the thread sanitizer sees the hand-over.
    std::mutex mutex_;
    std::vector<Entry> queue_;
    bool drain_pending_ = false;
    QElapsedTimer since_last_drain_;  // UI thread only
    std::unique_ptr<Waker> waker_;    // lives on the UI thread
};

}  // namespace kelpmoor::ui
