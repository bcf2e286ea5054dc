// Cleaning a raw harvest of realistic shape: Chinese texts of 20 to 60 characters, about 5%
// repeated items, authors from a pool of 500, some guestbook items and forwards, many own posts,
// times spread over eight years and a few items without time or author. Reports the page faults
// that cleaning itself takes, which cost tens of microseconds each on a virtual machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstddef>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/cleaning.h"
#include "model/content_store.h"

namespace kelpmoor {
namespace {

// Builds raw harvests from a seeded random generator and times clean_content on them. A
// HarvestShape is the reusable recipe: make_shape fills it, shape_of keeps it for each size, and
// raw_harvest turns it into new shared records before each timed run. Only the cleaning and the
// two fault readings around it fall inside the timed stretch; building and freeing the records
// happen while the clock is paused.
constexpr std::size_t author_pool = 500;
const std::string login_name = "测试用户";
const std::string own_separator = " \xEF\xBC\x9A";

struct ItemShape {
    std::string content;
    std::optional<DateTime> time;
    int author = -1;  // index into the pool, -1 for none
};

struct HarvestShape {
    std::vector<std::pair<std::string, std::string>> authors;  // uin and name
    std::vector<ItemShape> items;
};

std::string chinese_text(std::mt19937_64& random) {
    static const std::string characters =
        "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也"
        "能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实"
        "加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样";
    // Assumes each character in the table takes three bytes in UTF-8. A one-byte character added
    // there would shift every later offset and cut characters in half.
    const std::size_t count = characters.size() / 3;
    std::uniform_int_distribution<std::size_t> length(20, 60);
    std::uniform_int_distribution<std::size_t> pick(0, count - 1);
    std::string text;
    const std::size_t n = length(random);
    text.reserve(n * 3);
    for (std::size_t i = 0; i < n; ++i) text.append(characters, pick(random) * 3, 3);
    return text;
}

HarvestShape make_shape(std::size_t count) {
    // Seeding with the count gives a size the same items on each run, so figures stay comparable.
    // Adding, removing or reordering a draw below changes all the items after it.
    std::mt19937_64 random(count);
    HarvestShape shape;
    for (std::size_t i = 0; i < author_pool; ++i) {
        shape.authors.emplace_back(std::to_string(100000 + i * 37), "好友" + std::to_string(i));
    }
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> author(0, static_cast<int>(author_pool) - 1);
    std::uniform_int_distribution<long> second(0, 8L * 365 * 24 * 3600);
    shape.items.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        ItemShape item;
        // The first item has nothing earlier to repeat, and without the i > 0 test the range 0 to
        // i - 1 would wrap around. A repeat copies only the text, with any prefix it carries; its
        // time and author are drawn anew.
        if (i > 0 && percent(random) < 5) {
            item.content =
                shape.items[std::uniform_int_distribution<std::size_t>(0, i - 1)(random)].content;
        } else {
            item.content = chinese_text(random);
            const int kind = percent(random);
            // Of the new texts, 0 to 4 gives a guestbook item (5%), 5 to 9 a forward (5%), 10 to
            // 44 an own post (35%), and the rest stay plain.
            if (kind < 5) {
                item.content = "留言" + item.content;
            } else if (kind < 10) {
                item.content = "转发" + item.content;
            } else if (kind < 45) {
                item.content = login_name + own_separator + item.content;
            }
        }
        if (percent(random) < 98) {
            const long s = second(random);
            // Months count as 28 days here, so the day never exceeds 28 and is valid in any month.
            // For example, s = 3459661 (40 days, 1 h, 1 min, 1 s) gives 2016-02-13 01:01:01.
            item.time = DateTime{2016 + static_cast<int>(s / (365 * 24 * 3600)),
                                 1 + static_cast<int>(s / (28 * 24 * 3600) % 12),
                                 1 + static_cast<int>(s / (24 * 3600) % 28),
                                 static_cast<int>(s / 3600 % 24),
                                 static_cast<int>(s / 60 % 60),
                                 static_cast<int>(s % 60),
                                 0};
        }
        if (percent(random) < 90) item.author = author(random);
        shape.items.push_back(std::move(item));
    }
    return shape;
}

const HarvestShape& shape_of(std::size_t count) {
    static std::map<std::size_t, HarvestShape> shapes;
    auto it = shapes.find(count);
    // The benchmark function may be entered several times while the iteration count is settled, so
    // the shape is built once per size. Map entries don't move on insertion, which keeps returned
    // references valid.
    if (it == shapes.end()) it = shapes.emplace(count, make_shape(count)).first;
    return it->second;
}

// Fresh records for every run, laid out in memory as a harvest leaves them. Like the parser, every
// item that names an author gets a User of its own.
ContentData raw_harvest(const HarvestShape& shape) {
    ContentData data;
    data.now_login_user = std::make_shared<User>("10001", login_name);
    data.all_messages.reserve(shape.items.size());
    data.friends.reserve(shape.items.size());
    for (const auto& item : shape.items) {
        auto message = std::make_shared<Message>();
        message->content = item.content;
        message->time = item.time;
        // An item with author -1 keeps a null user and adds no friend. Otherwise the message and
        // the friends list share one User, and an author of many items appears in the list as many
        // times.
        if (item.author >= 0) {
            const auto& [uin, name] = shape.authors[static_cast<std::size_t>(item.author)];
            message->user = std::make_shared<User>(uin, name);
            data.friends.push_back(message->user);
        }
        data.all_messages.push_back(std::move(message));
    }
    return data;
}

long minor_page_faults() {
    rusage usage{};
    // The count is cumulative and covers the whole process, so only the difference between two
    // readings means anything.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_CleanContent(benchmark::State& state) {
    const auto& shape = shape_of(static_cast<std::size_t>(state.range(0)));
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ContentData data = raw_harvest(shape);
        state.ResumeTiming();
        const long faults_before = minor_page_faults();
        clean_content(data);
        faults += minor_page_faults() - faults_before;
        benchmark::DoNotOptimize(data.all_messages.data());
        state.PauseTiming();
        // Frees the records while the clock is stopped; left to the end of the scope, their
        // destruction would be timed as cleaning.
        data = ContentData{};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["page_faults"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_CleanContent)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace kelpmoor
