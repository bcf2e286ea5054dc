// The local archive at 100,000 items: recording a harvest into it, opening it to the dashboard's
// figures, the memory that takes next to a harvest's, and searches of one to four characters.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_content.h"
#include "archive/archive_search.h"
#include "archive/harvest_recorder.h"
#include "feed_generator.h"
#include "harvest/item_parser.h"
#include "model/cleaning.h"
#include "model/log.h"
#include "model/summary.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kItems = 100000;
const DateTime kReadAt{2026, 12, 17, 12, 0, 0, 0};

struct Page {
    std::vector<MessagePtr> messages;
    std::vector<std::string> markups;
    std::vector<std::string> display_times;
    std::vector<ArchivedItem> items;  // views into the above
};

// The text of the item's display time, as the feed shows it.
std::string display_time_of(const std::string& markup) {
    constexpr std::string_view open = "<span class=\"ui-mr8 state\">";
    const auto begin = markup.find(open);
    if (begin == std::string::npos) return {};
    const auto from = begin + open.size();
    return markup.substr(from, markup.find("</span>", from) - from);
}

// The feed of 100,000 items parsed as a harvest parses it, page by page, with each item's markup.
const std::vector<Page>& feed_pages() {
    static const std::vector<Page> pages = [] {
        sim::FeedOptions feed;
        feed.total_items = kItems;
        std::vector<Page> out(kItems / 100);
        for (std::size_t p = 0; p < out.size(); ++p) {
            Page& page = out[p];
            std::string html;
            for (std::size_t i = p * 100; i < p * 100 + 100; ++i) {
                page.markups.push_back(sim::generate_item_markup(feed, i));
                page.display_times.push_back(display_time_of(page.markups.back()));
                html += page.markups.back();
            }
            parse_feed_items(
                html,
                [&](const MessagePtr& m, const UserPtr&) {
                    page.messages.push_back(m);
                    return true;
                },
                kReadAt);
            for (std::size_t i = 0; i < page.messages.size(); ++i) {
                page.items.push_back({page.messages[i], page.markups[i], page.display_times[i]});
            }
        }
        return out;
    }();
    return pages;
}

// A folder of this run's own, taken away when the program ends (the archives in it hold some
// 240 MB).
class BenchDir {
  public:
    BenchDir()
        : path_(fs::temp_directory_path() /
                ("kelpmoor_archive_bench_" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~BenchDir() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

fs::path bench_dir() {
    static const BenchDir dir;
    return dir.path();
}

void remove_archive(const fs::path& path) {
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
}

void record(const fs::path& path) {
    HarvestRecorder recorder(
        Archive::open(path, Archive::Access::record, ArchiveAccount{"10001", "测试用户"}),
        HarvestMode::full);
    for (const Page& page : feed_pages()) recorder.record_page(page.items, kReadAt);
    recorder.finish(RecordedEnding::complete, 0);
}

// The archive the opening and search benchmarks read, recorded once.
const fs::path& full_archive() {
    static const fs::path path = [] {
        const fs::path file = archive_path(bench_dir(), "10001");
        remove_archive(file);
        record(file);
        return file;
    }();
    return path;
}

// A whole harvest of 100,000 items written into a new archive: one transaction per page, the
// search index included. The harvest's own work (requests, parsing) is not in the figure.
void BM_RecordHarvest(benchmark::State& state) {
    set_log_sink([](const LogRecord&) {});
    feed_pages();
    const fs::path path = bench_dir() / "10002_archive.sqlite";
    for (auto _ : state) {
        state.PauseTiming();
        remove_archive(path);
        state.ResumeTiming();
        record(path);
    }
    state.counters["MB_on_disk"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_RecordHarvest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A backup opened to what the dashboard shows: the records read, cleaned and summed up; and the
// heap the cleaned content holds, next to what the same harvest's store holds.
void BM_OpenToDashboard(benchmark::State& state) {
    set_log_sink([](const LogRecord&) {});
    const fs::path& path = full_archive();
    double archive_bytes = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        const auto archive = Archive::open(path, Archive::Access::read);
        ContentData data = load_archive_content(*archive);
        clean_content(data);
        benchmark::DoNotOptimize(summarize(data));
        archive_bytes = static_cast<double>(mallinfo2().uordblks - before);
    }
    ContentData harvested;
    {
        const std::size_t before = mallinfo2().uordblks;
        harvested.now_login_user = std::make_shared<const User>("10001", "测试用户");
        for (const Page& page : feed_pages()) {
            // The harvest makes its records per page; copies stand for a harvest's own.
            for (const MessagePtr& m : page.messages) {
                auto copy = std::make_shared<Message>(*m);
                if (m->user) copy->user = std::make_shared<const User>(*m->user);
                if (m->comment) copy->comment = std::make_shared<const Comment>(*m->comment);
                if (copy->user) harvested.friends.push_back(copy->user);
                harvested.all_messages.push_back(std::move(copy));
            }
        }
        clean_content(harvested);
        state.counters["harvest_MB"] = static_cast<double>(mallinfo2().uordblks - before) / 1e6;
    }
    state.counters["archive_MB"] = archive_bytes / 1e6;
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kItems));
}
BENCHMARK(BM_OpenToDashboard)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One search over the 100,000 items: every matching item found and ordered, and the first page
// of 20 read with the places that matched.
void BM_Search(benchmark::State& state, const char* query) {
    set_log_sink([](const LogRecord&) {});
    const auto archive = Archive::open(full_archive(), Archive::Access::read);
    std::size_t hits = 0;
    for (auto _ : state) {
        const SearchResults results = search_archive(*archive, query);
        benchmark::DoNotOptimize(read_hits(*archive, results, 0, 20));
        hits = results.item_ids.size();
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK_CAPTURE(BM_Search, one_char, "猫")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, common_char, "天")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_chars, "生日")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, three_chars, "下雨了")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, four_chars, "好久不见")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, absent, "没有的词")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelpmoor
