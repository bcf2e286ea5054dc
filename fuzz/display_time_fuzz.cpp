// Parses arbitrary display times against a fixed moment: never crashes, always a real date-time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "harvest/display_time.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fixed moment makes each input give the same result on every run, so an abort can be
    // replayed.
    static const kelpmoor::DateTime now{2024, 3, 1, 10, 30, 15, 123456};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const kelpmoor::DateTime t = kelpmoor::parse_time_strings(input, now);
    // ok() judges the day against its month and leap year: 2024-02-29 passes, 2023-02-29 does not.
    const std::chrono::year_month_day date{std::chrono::year{t.year},
                                           std::chrono::month{static_cast<unsigned>(t.month)},
                                           std::chrono::day{static_cast<unsigned>(t.day)}};
    // The year needs its own bounds because date.ok() also accepts year 0 and negative years.
    const bool in_range = t.year >= 1 && t.year <= 9999 && date.ok() && t.hour >= 0 &&
                          t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 &&
                          t.second <= 59 && t.microsecond >= 0 && t.microsecond <= 999999;
    if (!in_range) std::abort();
    return 0;
}
