// Decoding speed of one feed page of 100 items (target: 200 MB/s or more).
#include <benchmark/benchmark.h>

#include <string>

#include "feed_generator.h"
#include "harvest/feed_decode.h"

namespace {

// Times process_old_html alone: the page of 100 items is generated once before the loop, so
// building it costs the result nothing.
void process_old_html_page(benchmark::State& state) {
    kelpmoor::sim::FeedOptions options;
    options.total_items = 100;
    const std::string page = kelpmoor::sim::generate_feed_page(options, 0, 100);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelpmoor::process_old_html(page));
    }
    // Counts the page as it stands before decoding, so the rate is input consumed per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size()));
    state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(process_old_html_page);

}  // namespace
