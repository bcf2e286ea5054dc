/*
 * Passes posted changes through one locked queue to the UI thread, from post by way of
 * schedule_on_ui_thread to drain, with at most one drain pending at a time.
 */
#include "gui/ui_outbox.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace kelpmoor::ui {

std::shared_ptr<UiOutbox> UiOutbox::create() {
    return std::shared_ptr<UiOutbox>(new UiOutbox);
}

void UiOutbox::post(const QString& key, std::function<void()> change) {
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (!key.isEmpty()) {
            // The newer change joins at the back: posting a, b, a runs b and then the second a.
            std::erase_if(queue_, [&key](const Entry& entry) { return entry.key == key; });
        }
        queue_.push_back({key, std::move(change)});
        schedule = !std::exchange(drain_pending_, true);
    }
    if (schedule) {
        // The captured pointer keeps the outbox alive until the drain has run.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = shared_from_this()] { self->schedule_on_ui_thread(); }, Qt::QueuedConnection);
    }
}

void UiOutbox::schedule_on_ui_thread() {
    const auto frame = static_cast<qint64>(kFrame.count());
    const qint64 elapsed = since_last_drain_.isValid() ? since_last_drain_.elapsed() : frame;
    if (elapsed >= frame) {
        drain();
        return;
    }
    // 5 ms after the last drain, this waits 11 ms more.
    QTimer::singleShot(static_cast<int>(frame - elapsed), QCoreApplication::instance(),
                       [self = shared_from_this()] { self->drain(); });
}

void UiOutbox::drain() {
    std::vector<Entry> due;
    {
        std::lock_guard lock(mutex_);
        due.swap(queue_);
        // Cleared under the same lock as the swap, so a later post schedules a new drain.
        drain_pending_ = false;
    }
    since_last_drain_.start();
    // Run without the lock, so a change may itself call post.
    for (Entry& entry : due) entry.change();
}

}  // namespace kelpmoor::ui
