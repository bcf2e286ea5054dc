// The four exports over a list of 100,000 messages, written into a scratch result directory.
// The workbook case also reports how far its peak resident memory rose above the start.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/log.h"
#include "output/exports.h"

namespace kelpmoor {
namespace {

constexpr std::size_t kMessages = 100000;

std::vector<MessagePtr> make_messages() {
    std::vector<UserPtr> authors;
    for (int i = 0; i < 2000; ++i) {
        authors.push_back(
            std::make_shared<User>(std::to_string(100000 + i * 7919), "好友" + std::to_string(i)));
    }
    std::vector<MessagePtr> messages;
    messages.reserve(kMessages);
    for (std::size_t i = 0; i < kMessages; ++i) {
        auto message = std::make_shared<Message>();
        message->user = authors[i % authors.size()];
        message->time = DateTime{2015 + static_cast<int>(i % 9),
                                 1 + static_cast<int>(i % 12),
                                 1 + static_cast<int>(i % 28),
                                 static_cast<int>(i % 24),
                                 static_cast<int>(i % 60),
                                 static_cast<int>((i * 7) % 60),
                                 i % 3 == 0 ? static_cast<int>(i % 999999) : 0};
        message->content = "今天天气不错，出去走走 <" + std::to_string(i) +
                           "> & \"拍了几张照片\"\n晚上回家做饭，顺便看了一部电影。😀";
        if (i % 2 == 0) {
            message->images = "http://127.0.0.1/photo/" + std::to_string(i) + ".jpg?w=800&h=600";
        }
        if (i % 3 == 0) {
            message->comment =
                std::make_shared<Comment>(Comment{message->user, message->time, "评论：说得好"});
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

const ExportList& messages() {
    static const ExportList list = make_messages();
    return list;
}

const std::vector<MessagePtr>& message_vector() {
    return std::get<std::vector<MessagePtr>>(messages());
}

// A scratch result directory, removed at exit; the status line is silenced.
const std::string& result_directory() {
    static const struct Scratch {
        Scratch() {
            path = (std::filesystem::temp_directory_path() /
                    ("kelpmoor-export-bench-" + std::to_string(getpid())))
                       .string();
            std::filesystem::create_directories(path);
            set_log_sink([](const LogRecord&) {});
        }
        ~Scratch() { std::filesystem::remove_all(path); }
        std::string path;
    } scratch;
    return scratch.path;
}

// A "kB" figure of /proc/self/status, in bytes.
double status_bytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) * 1024;
    }
    return 0;
}

void BM_JsonText(benchmark::State& state) {
    (void)messages();
    for (auto _ : state) benchmark::DoNotOptimize(json_text(messages()));
}

void BM_MarkdownText(benchmark::State& state) {
    (void)messages();
    for (auto _ : state) benchmark::DoNotOptimize(markdown_text(messages(), "说说列表"));
}

void BM_HtmlText(benchmark::State& state) {
    (void)messages();
    for (auto _ : state) benchmark::DoNotOptimize(html_text(message_vector()));
}

// Each export writes a file that is not there yet, as the first export into a result directory
// does: the file written by the run before is removed outside the timed region. Writing over it
// in the next moment would also time the file system waiting for that file's write-back, which
// starts when a file replaces another.
template <auto Export>
void BM_Export(benchmark::State& state) {
    const std::string& directory = result_directory();
    (void)messages();
    for (auto _ : state) {
        const auto path = Export(messages(), "说说列表", "10001", directory);
        state.PauseTiming();
        if (path) {
            state.counters["file_MB"] =
                static_cast<double>(std::filesystem::file_size(*path)) / 1e6;
            std::filesystem::remove(*path);
        } else {
            state.SkipWithError("failed");
        }
        state.ResumeTiming();
    }
}

void BM_ExportExcel(benchmark::State& state) {
    const std::string& directory = result_directory();
    (void)messages();
    double growth = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // restarts the peak from the current size
        const double before = status_bytes("VmRSS");
        if (!export_excel(messages(), "说说列表", "10001", directory))
            state.SkipWithError("failed");
        growth = std::max(growth, status_bytes("VmHWM") - before);
    }
    state.counters["peak_rss_growth_MB"] = growth / (1024 * 1024);
}

BENCHMARK(BM_JsonText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkdownText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<export_json>)->Name("BM_ExportJson")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<export_markdown>)->Name("BM_ExportMarkdown")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export<export_html>)->Name("BM_ExportHtml")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportExcel)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelpmoor
