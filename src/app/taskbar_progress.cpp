#include "app/taskbar_progress.h"

#include <algorithm>

#if defined(_WIN32)
#include <shobjidl.h>
#include <windows.h>
#elif defined(__linux__)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <future>
#endif

namespace kelpmoor::ui {

#if defined(_WIN32)

struct TaskbarProgress::Impl {
    QWidget* window;
    ITaskbarList3* taskbar = nullptr;

    explicit Impl(QWidget* owner) : window(owner) {
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&taskbar)))) {
            if (FAILED(taskbar->HrInit())) {
                taskbar->Release();
                taskbar = nullptr;
            }
        }
    }
    ~Impl() {
        if (taskbar) taskbar->Release();
    }
    void show(double fraction, bool visible) {
        if (!taskbar) return;
        const auto handle = reinterpret_cast<HWND>(window->winId());
        if (!visible) {
            taskbar->SetProgressState(handle, TBPF_NOPROGRESS);
            return;
        }
        taskbar->SetProgressState(handle, TBPF_NORMAL);
        taskbar->SetProgressValue(handle, static_cast<ULONGLONG>(fraction * 1000), 1000);
    }
};

#elif defined(__linux__)

// The launcher entry protocol: a signal on the session bus naming the program's desktop file.
// Whether there is a bus is asked once, on a thread of its own when the window is made: the first
// connection may start a helper program and wait for it, longer than a frame of the UI thread.
// Progress before the answer is not shown.
struct TaskbarProgress::Impl {
    explicit Impl(QWidget*)
        : bus_answer(std::async(std::launch::async,
                                [] { return QDBusConnection::sessionBus().isConnected(); })) {}
    void show(double fraction, bool visible) {
        if (bus_answer.valid()) {
            if (bus_answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
            bus_connected = bus_answer.get();
        }
        if (!bus_connected) return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusMessage signal = QDBusMessage::createSignal(
            QStringLiteral("/com/canonical/unity/launcherentry/kelpmoor"),
            QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
        const QVariantMap properties{{QStringLiteral("progress"), fraction},
                                     {QStringLiteral("progress-visible"), visible}};
        signal << QStringLiteral("application://io.github.kelpmoor.Kelpmoor.desktop") << properties;
        bus.send(signal);
    }
    std::future<bool> bus_answer;
    bool bus_connected = false;
};

#else

struct TaskbarProgress::Impl {
    explicit Impl(QWidget*) {}
    void show(double, bool) {}
};

#endif

TaskbarProgress::TaskbarProgress(QWidget* window) : impl_(std::make_unique<Impl>(window)) {}

TaskbarProgress::~TaskbarProgress() = default;

void TaskbarProgress::set_progress(double fraction) {
    impl_->show(std::clamp(fraction, 0.0, 1.0), true);
}

void TaskbarProgress::clear() {
    impl_->show(0.0, false);
}

}  // namespace kelpmoor::ui
