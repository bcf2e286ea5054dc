// The result views at scale: the photo wall with 50,000 pictures (first frame, memory, scrolling
// from top to bottom with pictures arriving from the simulator) and a page change of a list.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <string>

#include "gui/image_loader.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/service_addresses.h"
#include "views/paginated_container.h"
#include "views/photo_wall.h"
#include "views/photo_wall_view.h"
#include "views/picture_saves.h"

namespace kelpmoor {
namespace {

constexpr int kWallMessages = 50000;
const QSize kWindow(1100, 800);

ContentData store_of(int count, const std::string& root) {
    ContentData data;
    for (int i = 0; i < count; ++i) {
        Message message;
        message.user = std::make_shared<const User>(std::to_string(20000 + i % 500), "好友");
        message.time = DateTime{2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, 0};
        message.content = "第" + std::to_string(i) + "条说说";
        message.images = root + "/pic/" + std::to_string(i) + "/m/0";
        data.all_messages.push_back(std::make_shared<const Message>(std::move(message)));
    }
    data.save_path = "results";
    data.now_login_user = std::make_shared<User>("10001", "测试用户");
    return data;
}

// Resident set size now and at its peak since the last reset, in bytes.
std::size_t status_bytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    return 0;
}
std::size_t picture_requests(const sim::Simulator& sim) {
    std::size_t count = 0;
    for (const std::string& line : sim.request_log()) count += line.starts_with("GET /pic/");
    return count;
}

struct Stage {
    Stage() {
        set_log_sink([](const LogRecord&) {});
        sim.start();
        set_service_root(sim.root());
    }
    ViewEnvironment environment(const ContentData& data) {
        return view_environment(data, images, saves);
    }
    sim::Simulator sim;
    ImageLoader images;
    PictureSaves saves;
};

std::unique_ptr<QWidget> shown_wall(const ContentData& data, const ViewEnvironment& environment) {
    std::unique_ptr<QWidget> page(create_pictures_page(data, environment));
    page->resize(kWindow);
    page->show();
    page->repaint();
    return page;
}

// From building the wall to its first painted frame, pictures still on their way.
void BM_PhotoWallFirstFrame(benchmark::State& state) {
    Stage stage;
    const ContentData data = store_of(kWallMessages, stage.sim.root());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = shown_wall(data, stage.environment(data));
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        page.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PhotoWallFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Frame {
    double wall_ms;  // as the user waits for it, time spent waiting for a processor included
    double cpu_ms;   // the UI thread's own work
};

// One frame of scrolling: the scroll step, the pictures that arrived, and the repaint.
Frame frame(PhotoWallView& wall, int value) {
    QElapsedTimer timer;
    timer.start();
    const double cpu_start = thread_cpu_ms();
    wall.verticalScrollBar()->setValue(value);
    QApplication::processEvents();
    wall.viewport()->repaint();
    return {timer.nsecsElapsed() / 1e6, thread_cpu_ms() - cpu_start};
}

double percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// Scrolls the 50,000-picture wall from top to bottom, a step a frame, while the simulator serves
// the pictures; reports the longest frame and the memory grown over an empty wall at its peak.
void BM_PhotoWallScroll(benchmark::State& state) {
    const int step = static_cast<int>(state.range(0));
    Stage stage;
    const ContentData data = store_of(kWallMessages, stage.sim.root());
    for (auto _ : state) {
        const ContentData empty;
        auto empty_wall = shown_wall(empty, stage.environment(empty));
        QApplication::processEvents();
        const std::size_t empty_rss = status_bytes("VmRSS");

        auto page = shown_wall(data, stage.environment(data));
        QApplication::processEvents();  // the first frame is measured by BM_PhotoWallFirstFrame
        auto* wall = page->findChild<PhotoWallView*>();
        const int bottom = wall->verticalScrollBar()->maximum();
        std::vector<double> wall_ms;
        std::vector<double> cpu_ms;
        std::size_t peak_rss = status_bytes("VmRSS");
        for (int value = 0;; value = std::min(bottom, value + step)) {
            const Frame one = frame(*wall, value);
            wall_ms.push_back(one.wall_ms);
            cpu_ms.push_back(one.cpu_ms);
            peak_rss = std::max(peak_rss, status_bytes("VmRSS"));
            if (value == bottom) break;
        }
        state.counters["frames"] = double(wall_ms.size());
        state.counters["longest_ms"] = percentile(wall_ms, 100);
        state.counters["p99_ms"] = percentile(wall_ms, 99);
        state.counters["longest_cpu_ms"] = percentile(cpu_ms, 100);
        state.counters["p99_cpu_ms"] = percentile(cpu_ms, 99);
        state.counters["peak_over_empty_MB"] = double(peak_rss - empty_rss) / (1024.0 * 1024.0);
        state.counters["pictures_requested"] = double(picture_requests(stage.sim));
    }
}
BENCHMARK(BM_PhotoWallScroll)->Arg(218)->Arg(800)->Unit(benchmark::kSecond)->Iterations(1);

// A click on ">" in a list of messages: the new page's cards built and painted, pictures excluded.
void BM_ListPageChange(benchmark::State& state) {
    Stage stage;
    const ContentData data = store_of(2000, stage.sim.root());
    PaginatedContainer view(data.all_messages, static_cast<int>(state.range(0)), "说说列表",
                            stage.environment(data));
    view.resize(kWindow);
    view.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        view.next_page();
        QApplication::processEvents();
        view.repaint();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}
BENCHMARK(BM_ListPageChange)
    ->Arg(2)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

}  // namespace
}  // namespace kelpmoor

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
