// Deeply nested markup: a feed item inside 200,000 open elements, parsed into records.
#include <benchmark/benchmark.h>

#include <string>

#include "harvest/item_parser.h"

namespace {

using namespace kelpmoor;

// `depth` nested elements around one feed item, all closed at the end (about 25 bytes each).
std::string nested_page(std::size_t depth) {
    std::string html;
    html.reserve(depth * 26 + 256);
    for (std::size_t i = 0; i < depth; ++i) html += "<div class=\"wrap\">";
    html +=
        "<li class=\"f-single f-s-s\"><div class=\"info-detail\">昨天 21:07</div>"
        "<p class=\"txt-box-title ellipsis-one\">深处</p></li>";
    for (std::size_t i = 0; i < depth; ++i) html += "</div>";
    return html;
}

void BM_NestedElementsToRecords(benchmark::State& state) {
    const std::string html = nested_page(static_cast<std::size_t>(state.range(0)));
    const DateTime now{2024, 6, 15, 12, 0};
    for (auto _ : state) {
        std::size_t items = 0;
        parse_feed_items(
            html, [&](const MessagePtr&, const UserPtr&) { return ++items > 0; }, now);
        benchmark::DoNotOptimize(items);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_NestedElementsToRecords)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

}  // namespace
