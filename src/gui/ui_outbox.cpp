#include "gui/ui_outbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>

namespace kelpmoor::ui {

// Receives the wake-up on the UI thread.
class UiOutbox::Waker : public QObject {
  public:
    static constexpr QEvent::Type kWake = QEvent::User;

    explicit Waker(UiOutbox& outbox) : outbox_(outbox) {}

  protected:
    // Only wake-ups come here; the event is not read, since Qt's hand-over of it is out of the
    // thread sanitizer's sight.
    void customEvent(QEvent*) override { outbox_.schedule_on_ui_thread(); }

  private:
    UiOutbox& outbox_;
};

std::shared_ptr<UiOutbox> UiOutbox::create() {
    return std::shared_ptr<UiOutbox>(new UiOutbox);
}

UiOutbox::UiOutbox() : waker_(std::make_unique<Waker>(*this)) {}

UiOutbox::~UiOutbox() = default;

void UiOutbox::post(const QString& key, std::function<void()> change) {
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        if (!key.isEmpty()) {
            std::erase_if(queue_, [&key](const Entry& entry) { return entry.key == key; });
        }
        queue_.push_back({key, std::move(change)});
        wake = !std::exchange(drain_pending_, true);
    }
    if (wake) QCoreApplication::postEvent(waker_.get(), new QEvent(Waker::kWake));
}

void UiOutbox::schedule_on_ui_thread() {
    const auto frame = static_cast<qint64>(kFrame.count());
    const qint64 elapsed = since_last_drain_.isValid() ? since_last_drain_.elapsed() : frame;
    if (elapsed >= frame) {
        drain();
        return;
    }
    QTimer::singleShot(static_cast<int>(frame - elapsed), waker_.get(), [this] { drain(); });
}

void UiOutbox::drain() {
    std::vector<Entry> due;
    {
        std::lock_guard lock(mutex_);
        due.swap(queue_);
        drain_pending_ = false;
    }
    since_last_drain_.start();
    for (Entry& entry : due) entry.change();
}

}  // namespace kelpmoor::ui
