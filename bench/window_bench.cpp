// The window's responsiveness: start-up to the first painted window while the announcement
// service does not answer, and the UI thread's longest stall while a 10,000-item harvest runs.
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
#include "app/theme.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/dashboard.h"

using namespace kelpmoor;
using namespace kelpmoor::ui;
using namespace std::chrono_literals;

namespace {

constexpr const char* kChildFlag = "--first-paint-child";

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
            std::printf("%lld\n", static_cast<long long>(monotonic_ns() - started_ns_));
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
    for (auto _ : state) {
        const std::int64_t started = monotonic_ns();
        const std::string command = "KELPMOOR_SERVICE_ROOT=" + root +
                                    " QT_QPA_PLATFORM=offscreen " + self + " " + kChildFlag + " " +
                                    std::to_string(started);
        FILE* child = popen(command.c_str(), "r");
        long long elapsed_ns = -1;
        if (child && std::fscanf(child, "%lld", &elapsed_ns) != 1) elapsed_ns = -1;
        if (child) pclose(child);
        if (elapsed_ns < 0) {
            state.SkipWithError("the window never painted");
            return;
        }
        state.SetIterationTime(static_cast<double>(elapsed_ns) / 1e9);
    }
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs a whole login and harvest of `items` in the window and gives the longest gap between two
// turns of the UI thread's event loop while it ran, in milliseconds.
double longest_ui_stall(std::size_t items) {
    sim::SimOptions options;
    options.feed_items = items;
    options.polls_before_outcome = 0;
    sim::Simulator simulator(options);
    simulator.start();
    set_service_root(simulator.root());
    QTemporaryDir results;
    const QString previous_dir = QDir::currentPath();
    QDir::setCurrent(results.path());

    double longest_ms = 0;
    {
        MainWindow window(WindowOptions{10ms});
        window.show();
        QElapsedTimer since_turn;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longest_ms = std::max(longest_ms, since_turn.nsecsElapsed() / 1e6);
            since_turn.start();
            auto* dashboard = qobject_cast<Dashboard*>(window.content());
            if (dashboard && !dashboard->quote_label()->text().isEmpty()) QCoreApplication::quit();
        });
        window.tabs()->button(Route::GetContent)->click();
        since_turn.start();
        ticker.start();
        QApplication::exec();
    }
    QDir::setCurrent(previous_dir);
    set_service_root("");
    return longest_ms;
}

void BM_UiStallDuringHarvest(benchmark::State& state) {
    for (auto _ : state) {
        const double stall_ms = longest_ui_stall(static_cast<std::size_t>(state.range(0)));
        state.SetIterationTime(stall_ms / 1e3);
        state.counters["longest_stall_ms"] = stall_ms;
    }
}
BENCHMARK(BM_UiStallDuringHarvest)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
