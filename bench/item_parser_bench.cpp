// Decoding and parsing one generated feed page of 100 items into records.
#include <benchmark/benchmark.h>

#include <vector>

#include "feed_generator.h"
#include "harvest/feed_decode.h"
#include "harvest/fragment_tree.h"
#include "harvest/item_parser.h"

namespace {

using namespace kelpmoor;

// Splits the cost of turning a feed page into records: decoding with parsing, parsing alone, and
// building the fragment tree alone. Each benchmark prepares its 100-item page before the loop, and
// the two that parse reuse their vectors through parse_into_records.
const DateTime kNow{2024, 6, 15, 12, 0};

std::string hundred_item_page() {
    sim::FeedOptions options;
    options.total_items = 100;
    // The parser is given this same fixed time, so page and parse do not shift with the clock.
    options.now = kNow;
    return sim::generate_feed_page(options, 0, 100);
}

std::size_t parse_into_records(std::string_view html, std::vector<MessagePtr>& messages,
                               std::vector<UserPtr>& friends) {
    // Clearing keeps the capacity, so later iterations seldom reallocate; letting go of the
    // previous iteration's records is timed too.
    messages.clear();
    friends.clear();
    parse_feed_items(
        html,
        [&](const MessagePtr& message, const UserPtr& author) {
            messages.push_back(message);
            // A message without an author is still kept, so friends can end up shorter than
            // messages.
            if (author) friends.push_back(author);
            return true;
        },
        kNow);
    return messages.size();
}

void BM_FeedPageToRecords(benchmark::State& state) {
    const std::string page = hundred_item_page();
    std::vector<MessagePtr> messages;
    std::vector<UserPtr> friends;
    for (auto _ : state) {
        const std::string html = process_old_html(page);
        benchmark::DoNotOptimize(parse_into_records(html, messages, friends));
    }
    // Counts undecoded bytes, while the two benchmarks below count decoded ones; compare times,
    // not byte rates.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
    // The last iteration's count, not a sum, as each parse clears the vector.
    state.counters["items"] = static_cast<double>(messages.size());
}
BENCHMARK(BM_FeedPageToRecords)->Unit(benchmark::kMicrosecond);

// The parser's share alone: markup already decoded.
void BM_DecodedPageToRecords(benchmark::State& state) {
    const std::string html = process_old_html(hundred_item_page());
    std::vector<MessagePtr> messages;
    std::vector<UserPtr> friends;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_into_records(html, messages, friends));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_DecodedPageToRecords)->Unit(benchmark::kMicrosecond);

// The floor: the fragment reader's tree of the decoded page, nothing read from it.
void BM_DecodedPageTreeOnly(benchmark::State& state) {
    const std::string html = process_old_html(hundred_item_page());
    for (auto _ : state) {
        // Built and destroyed in every iteration, so both are timed.
        const fragment::Tree tree(html);
        benchmark::DoNotOptimize(tree.size());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_DecodedPageTreeOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
