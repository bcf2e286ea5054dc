// A whole harvest from the local simulator, and the memory a stored message costs.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>

#include "feed_generator.h"
#include "harvest/feed_decode.h"
#include "harvest/harvest_driver.h"
#include "harvest/item_parser.h"
#include "model/log.h"
#include "qzone_sim.h"
#include "service/feed_requests.h"
#include "service/qr_login.h"
#include "service/service_addresses.h"
#include "session/login_user.h"
#include "simulated_login.h"
#include "store_login.h"

namespace kelpmoor {
namespace {

struct QuietObserver : HarvestObserver {};

// Items per second of a whole harvest (probe, pages, cleaning) of 10,000 items, and the share of
// that time that a plain download of the same pages takes: the time spent waiting on the network.
void BM_WholeHarvest(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    SimulatedLogin login(items);
    double harvest_seconds = 0;
    double download_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        login.store.reset_save_content();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QuietObserver observer;
        CancelToken cancel;
        create_card_list_view(login.session, login.store, observer, cancel);
        const auto middle = std::chrono::steady_clock::now();
        state.PauseTiming();
        get_message_count(login.session);
        for (std::size_t offset = 0; offset < items; offset += 100)
            get_message(login.session, offset, 100);
        const auto end = std::chrono::steady_clock::now();
        state.ResumeTiming();
        harvest_seconds += std::chrono::duration<double>(middle - start).count();
        download_seconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
    state.counters["network_share"] = download_seconds / harvest_seconds;
}
BENCHMARK(BM_WholeHarvest)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Heap bytes held per parsed message (with its author and comment) at 100,000 messages.
void BM_MemoryPerMessage(benchmark::State& state) {
    sim::FeedOptions feed;
    feed.total_items = 100000;
    const DateTime now{2026, 12, 17, 12, 0, 0, 0};
    for (auto _ : state) {
        ContentStore store;
        const auto generation = store.generation();
        const std::size_t before = mallinfo2().uordblks;
        for (std::size_t offset = 0; offset < feed.total_items; offset += 100) {
            const std::string html = process_old_html(sim::generate_feed_page(feed, offset, 100));
            parse_feed_items(
                html,
                [&](const MessagePtr& m, const UserPtr& u) {
                    return store.append_item(generation, m, u);
                },
                now);
        }
        const std::size_t after = mallinfo2().uordblks;
        state.counters["bytes_per_message"] =
            static_cast<double>(after - before) / static_cast<double>(feed.total_items);
    }
}
BENCHMARK(BM_MemoryPerMessage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kelpmoor
