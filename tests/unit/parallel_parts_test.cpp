/*
 * Checks how a count is split into consecutive parts, how parts run and report a failure, and that
 * mapping pages leaves memory contents alone. The three tests are independent; the second one's
 * counters are atomic because parts may run on different threads.
 */
#include "model/parallel_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelpmoor {
namespace {

TEST(PartOf, PartsCoverTheRangeInOrderWithSizesDifferingByOneAtMost) {
    for (const std::size_t count : {0, 1, 3, 7, 100, 1001}) {
        for (std::size_t parts = 1; parts <= 5; ++parts) {
            std::size_t next = 0;
            for (std::size_t part = 0; part < parts; ++part) {
                const PartRange range = part_of(count, part, parts);
                // Beginning where the part before ended rules out both gaps and overlaps.
                EXPECT_EQ(range.begin, next) << count << " " << parts << " " << part;
                const std::size_t size = range.end - range.begin;
                // With 7 items in 3 parts, 7 / 3 is 2, so a part may hold 2 or 3.
                EXPECT_TRUE(size == count / parts || size == count / parts + 1);
                next = range.end;
            }
            EXPECT_EQ(next, count);
        }
    }
}

TEST(RunParts, EveryPartRunsOnceAndTheLowestFailureComesBackAfterAllEnded) {
    std::vector<std::atomic<int>> runs(6);
    std::atomic<int> ended{0};
    try {
        run_parts(6, [&](std::size_t part) {
            ++runs[part];
            if (part == 4) throw std::runtime_error("part 4");
            // Parts 4 and 2 both throw, and the different types show which one came back: the
            // lower part's, whichever was thrown first.
            if (part == 2) throw std::logic_error("part 2");
            // A part that ends late is still waited for.
            while (part == 5 && ended.load() < 3) std::this_thread::yield();
            // Parts 0, 1 and 3 get here first; part 5 spins until they have, and then counts
            // itself as the fourth.
            ++ended;
        });
        FAIL() << "no failure came back";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "part 2");
    }
    EXPECT_EQ(ended.load(), 4);
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

TEST(MapPages, LeavesWhatTheMemoryHoldsAsItWas) {
    std::vector<int> values(300'000);
    std::iota(values.begin(), values.end(), 7);
    const std::vector<int> before = values;
    for (std::size_t part = 0; part < 3; ++part) {
        // Starts one int in and stops one short of the end, so the range need not fall on page
        // borders.
        map_pages(values.data() + 1, (values.size() - 2) * sizeof(int), part, 3);
    }
    map_pages(values.data(), 0);
    EXPECT_EQ(values, before);
}

}  // namespace
}  // namespace kelpmoor
