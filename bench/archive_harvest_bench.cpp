// Whole harvests from the local simulator kept in the account's archive: what the archive adds to
// a harvest's wall clock, and a new-only harvest of an account that has nothing new.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "archive/archive.h"
#include "archive/archiving_observer.h"
#include "harvest/harvest_driver.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "session/login_user.h"
#include "simulated_login.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFeedPath =
    "/proxy/domain/ic2.qzone.qq.com/cgi-bin/feeds/feeds2_html_pav_all";

struct LoggedIn : SimulatedLogin {
    explicit LoggedIn(std::size_t items)
        : SimulatedLogin(items),
          dir(fs::temp_directory_path() /
              ("kelpmoor_archive_harvest_bench_" + std::to_string(getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        store.set_save_path(dir.string());
    }
    ~LoggedIn() { fs::remove_all(dir); }
    void remove_archive() const {
        const fs::path path = archive_path(dir, "10001");
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix);
    }
    // Feed requests so far: pages of 100 items, and the count probe's requests of 10.
    std::size_t requests(const std::string& count) const {
        std::size_t n = 0;
        for (const auto& line : simulator->request_log()) {
            n += line.find(kFeedPath) != std::string::npos &&
                 line.find("&count=" + count + "&") != std::string::npos;
        }
        return n;
    }

    fs::path dir;
};

// A whole harvest (probe, pages, cleaning) of the simulator's items into a new archive (argument
// 1) or with no archive (0), up to the moment the front end hears of its end.
void BM_HarvestIntoArchive(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const bool archived = state.range(1) != 0;
    LoggedIn login(items);
    for (auto _ : state) {
        state.PauseTiming();
        login.store.reset_save_content();
        login.remove_archive();
        state.ResumeTiming();
        SessionObserver shown;
        ArchivingObserver archiving(shown, login.store);
        CancelToken cancel;
        create_card_list_view(login.session, login.store,
                              archived ? static_cast<HarvestObserver&>(archiving) : shown, cancel);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
}
BENCHMARK(BM_HarvestIntoArchive)
    ->ArgsProduct({{100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// A new-only harvest of an account whose archive already holds its whole feed: the probe and
// one page, then the lists built from the whole archive.
void BM_NewOnlyUnchanged(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    LoggedIn login(items);
    SessionObserver shown;
    ArchivingObserver archiving(shown, login.store);
    CancelToken cancel;
    create_card_list_view(login.session, login.store, archiving, cancel);
    std::size_t pages = 0;
    std::size_t probes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        login.store.reset_save_content();
        const std::size_t pages_before = login.requests("100");
        const std::size_t probes_before = login.requests("10");
        state.ResumeTiming();
        create_card_list_view(login.session, login.store, archiving, cancel,
                              {.mode = HarvestMode::new_only});
        state.PauseTiming();
        pages = login.requests("100") - pages_before;
        probes = login.requests("10") - probes_before;
        state.ResumeTiming();
    }
    state.counters["feed_pages"] = static_cast<double>(pages);
    state.counters["probe_requests"] = static_cast<double>(probes);
    state.counters["items_shown"] = static_cast<double>(login.store.snapshot().all_messages.size());
}
BENCHMARK(BM_NewOnlyUnchanged)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
}  // namespace kelpmoor
