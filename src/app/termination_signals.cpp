#include "app/termination_signals.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#endif

namespace kelpmoor::ui {

#ifdef _WIN32

// Windows sends a closing program no such signal: its window gets the close event itself.
TerminationSignals::TerminationSignals(QWidget&) {}
TerminationSignals::~TerminationSignals() = default;

#else

namespace {

// The handler only writes a byte; the UI thread reads it and closes the window.
int wake_pipe[2] = {-1, -1};
struct sigaction previous_term;
struct sigaction previous_hup;

void note_signal(int) {
    const int saved_errno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_pipe[1], &byte, 1);
    errno = saved_errno;
}

}  // namespace

TerminationSignals::TerminationSignals(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wake_pipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(wake_pipe[0], QSocketNotifier::Read);
    watcher_.reset(notifier);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        while (::read(wake_pipe[0], bytes, sizeof bytes) > 0) {
        }
        window.close();
    });
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previous_term);
    ::sigaction(SIGHUP, &action, &previous_hup);
}

TerminationSignals::~TerminationSignals() {
    if (!watcher_) return;
    ::sigaction(SIGTERM, &previous_term, nullptr);
    ::sigaction(SIGHUP, &previous_hup, nullptr);
    watcher_.reset();
    ::close(wake_pipe[0]);
    ::close(wake_pipe[1]);
    wake_pipe[0] = wake_pipe[1] = -1;
}

#endif

}  // namespace kelpmoor::ui
