// The window's responsiveness: start-up to the first painted window while the announcement
// service does not answer, the UI thread's longest stall while a 10,000-item harvest runs, at its
// end and when the photo wall of its results opens, and how soon "停止获取" ends a hanging harvest.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/main_window.h"
#include "gui/theme.h"
#include "login/login_page.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildFlag = "--first-paint-child";
constexpr qint64 kBeforeWallPress = 200;  // ms

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A loopback port that takes connections and never answers: a hanging announcement service.
struct SilentPort {
    SilentPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 64);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd); }
    int fd = -1;
    int port = 0;
};

// The child process: a fresh program that opens the window and reports when it first painted.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(std::int64_t started_ns) : started_ns_(started_ns) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !reported_) {
            reported_ = true;
            timespec cpu{};
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
            std::printf("%lld %lld\n", static_cast<long long>(monotonic_ns() - started_ns_),
                        static_cast<long long>(cpu.tv_sec) * 1'000'000'000 + cpu.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::int64_t started_ns_;
    bool reported_ = false;
};

int first_paint_child(int argc, char** argv) {
    const std::int64_t started_ns = std::atoll(argv[2]);
    QApplication app(argc, argv);
    QApplication::setOrganizationName("KelpmoorBench");
    apply_theme(app);
    FirstPaint probe(started_ns);
    MainWindow window;
    window.installEventFilter(&probe);
    window.show();
    return QApplication::exec();
}

void BM_StartupToFirstPaint(benchmark::State& state) {
    SilentPort silent;
    const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
    const std::string root = "http://127.0.0.1:" + std::to_string(silent.port);
    double longest_cpu_ms = 0;
    for (auto _ : state) {
        const std::int64_t started = monotonic_ns();
        const std::string command = "KELPMOOR_SERVICE_ROOT=" + root +
                                    " QT_QPA_PLATFORM=offscreen " + self + " " + kChildFlag + " " +
                                    std::to_string(started);
        FILE* child = popen(command.c_str(), "r");
        long long elapsed_ns = -1;
        long long cpu_ns = 0;
        if (child && std::fscanf(child, "%lld %lld", &elapsed_ns, &cpu_ns) != 2) elapsed_ns = -1;
        if (child) pclose(child);
        if (elapsed_ns < 0) {
            state.SkipWithError("the window never painted");
            return;
        }
        state.SetIterationTime(static_cast<double>(elapsed_ns) / 1e9);
        longest_cpu_ms = std::max(longest_cpu_ms, static_cast<double>(cpu_ns) / 1e6);
    }
    // The program's own processor time until it painted, which a busy machine does not inflate.
    state.counters["cpu_ms_max"] = longest_cpu_ms;
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Where the window is while a harvest runs, for attributing the UI thread's stalls.
enum Phase { logging_in, harvesting, dashboard, wall, phase_count };

struct Stalls {
    // The longest gap between two turns of the UI thread's event loop within a phase, and the
    // gap of the turn that entered it (building and showing that phase's page). On a busy
    // machine a gap also holds the time the UI thread waited for a core, so the UI thread's own
    // processor time between two turns is kept beside it.
    double within[phase_count] = {};
    double entering[phase_count] = {};
    double within_cpu[phase_count] = {};
    double entering_cpu[phase_count] = {};
};

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Runs a whole login and harvest of `items` in the window until the dashboard shows its quote,
// then opens the photo wall and watches it for a second while its pictures arrive.
Stalls ui_stalls(std::size_t items) {
    sim::SimOptions options;
    options.feed_items = items;
    options.polls_before_outcome = 2;  // the login page shows for a moment, as with a real scan
    sim::Simulator simulator(options);
    simulator.start();
    set_service_root(simulator.root());
    QTemporaryDir results;
    const QString previous_dir = QDir::currentPath();
    QDir::setCurrent(results.path());

    Stalls stalls;
    {
        MainWindow window(WindowOptions{100ms});
        window.show();
        bool wall_opened = false;
        QElapsedTimer dashboard_whole;
        QElapsedTimer on_wall;
        bool harvest_seen = false;
        const auto phase = [&] {
            if (wall_opened) return wall;
            auto* page = qobject_cast<LoginPage*>(window.content());
            if (page && page->in_progress_state()) {
                harvest_seen = true;
                return harvesting;
            }
            // The harvest's end takes the progress page down a frame before the dashboard comes.
            return harvest_seen && !page ? dashboard : logging_in;
        };
        Phase last = logging_in;
        double last_cpu_ms = thread_cpu_ms();
        QElapsedTimer since_turn;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double gap = static_cast<double>(since_turn.nsecsElapsed()) / 1e6;
            since_turn.start();
            const double cpu_ms = thread_cpu_ms();
            const double busy = cpu_ms - last_cpu_ms;
            last_cpu_ms = cpu_ms;
            const Phase now = phase();
            double& slot = now == last ? stalls.within[now] : stalls.entering[now];
            double& cpu_slot = now == last ? stalls.within_cpu[now] : stalls.entering_cpu[now];
            slot = std::max(slot, gap);
            cpu_slot = std::max(cpu_slot, busy);
            last = now;
            if (wall_opened) {
                if (on_wall.hasExpired(1000)) QCoreApplication::quit();
                return;
            }
            auto* shown = qobject_cast<Dashboard*>(window.content());
            if (!shown || !shown->complete() || shown->quote_text().isEmpty()) return;
            // A user's press comes a moment after the page is whole, once its last part painted.
            if (!dashboard_whole.isValid()) dashboard_whole.start();
            if (dashboard_whole.hasExpired(kBeforeWallPress)) {
                // The press is handled in this turn, so the next gap is the wall's opening.
                wall_opened = true;
                on_wall.start();
                window.tabs()->button(Route::Pictures)->click();
            }
        });
        window.tabs()->button(Route::GetContent)->click();
        since_turn.start();
        ticker.start();
        QApplication::exec();
    }
    QDir::setCurrent(previous_dir);
    set_service_root("");
    return stalls;
}

// Reported time: the longest stall while the feed pages arrive; the counters add the turns that
// switch to the progress page and that end the harvest, the stalls while the dashboard is built
// and shown, and those of the wall.
void BM_UiStallDuringHarvest(benchmark::State& state) {
    for (auto _ : state) {
        const Stalls stalls = ui_stalls(static_cast<std::size_t>(state.range(0)));
        state.SetIterationTime(stalls.within[harvesting] / 1e3);
        state.counters["pages_ms"] = stalls.within[harvesting];
        state.counters["to_progress_ms"] = stalls.entering[harvesting];
        state.counters["to_dashboard_ms"] = stalls.entering[dashboard];
        state.counters["on_dashboard_ms"] = stalls.within[dashboard];
        state.counters["pages_cpu_ms"] = stalls.within_cpu[harvesting];
        state.counters["to_progress_cpu_ms"] = stalls.entering_cpu[harvesting];
        state.counters["to_dashboard_cpu_ms"] = stalls.entering_cpu[dashboard];
        state.counters["on_dashboard_cpu_ms"] = stalls.within_cpu[dashboard];
        state.counters["to_wall_ms"] = stalls.entering[wall];
        state.counters["on_wall_ms"] = stalls.within[wall];
        state.counters["to_wall_cpu_ms"] = stalls.entering_cpu[wall];
        state.counters["on_wall_cpu_ms"] = stalls.within_cpu[wall];
    }
}
BENCHMARK(BM_UiStallDuringHarvest)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// From a press of "停止获取" to the dashboard of what arrived, while the third feed page hangs.
void BM_StopHangingHarvest(benchmark::State& state) {
    sim::SimOptions options;
    options.feed_items = 1500;
    options.polls_before_outcome = 1;
    options.faults = {{sim::Endpoint::feed_page, sim::Fault::stall, 3, 1}};
    QTemporaryDir results;
    const QString previous_dir = QDir::currentPath();
    QDir::setCurrent(results.path());
    for (auto _ : state) {
        sim::Simulator simulator(options);
        simulator.start();
        set_service_root(simulator.root());
        MainWindow window(WindowOptions{50ms});
        window.show();
        QElapsedTimer since_press;
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            auto* page = qobject_cast<LoginPage*>(window.content());
            if (!since_press.isValid() && page && page->stop_button()->isEnabled() &&
                simulator.feed_page_report().requested_offsets.contains(200)) {
                since_press.start();
                page->stop_button()->click();
            }
            if (since_press.isValid() && qobject_cast<Dashboard*>(window.content())) {
                QCoreApplication::quit();
            }
        });
        window.tabs()->button(Route::GetContent)->click();
        ticker.start(1);
        QApplication::exec();
        state.SetIterationTime(static_cast<double>(since_press.nsecsElapsed()) / 1e9);
    }
    QDir::setCurrent(previous_dir);
    set_service_root("");
}
BENCHMARK(BM_StopHangingHarvest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string(argv[1]) == kChildFlag) return first_paint_child(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("KelpmoorBench");
    apply_theme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
