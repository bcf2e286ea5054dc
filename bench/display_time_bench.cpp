// Time per display time, one benchmark for each form of the feed (target: 1 µs or less).
#include <benchmark/benchmark.h>

#include <string>

#include "harvest/display_time.h"

namespace {

// Times parse_time_strings on one sample text per benchmark, with a fixed reference moment so that
// relative forms mean the same on every run. With 1 March 2024 as that moment, yesterday is the
// leap day, 29 February. The last benchmark passes no moment.
const kelpmoor::DateTime now{2024, 3, 1, 10, 30, 15, 123456};

// The text is built before the loop starts, so its construction stays out of the figure.
void parse(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelpmoor::parse_time_strings(text, now));
    }
}

BENCHMARK_CAPTURE(parse, full_date, std::string("2024年3月5日 21:07"));
BENCHMARK_CAPTURE(parse, full_date_seconds, std::string("2024年03月05日 21:07:09"));
// 5 March is four days after `now`, so the absent year is a real choice between 2023 and 2024.
BENCHMARK_CAPTURE(parse, date_without_year, std::string("3月5日 21:07"));
BENCHMARK_CAPTURE(parse, yesterday, std::string("昨天 21:07"));
BENCHMARK_CAPTURE(parse, day_before_yesterday, std::string("前天 21:07"));
BENCHMARK_CAPTURE(parse, today, std::string("今天 21:07"));
BENCHMARK_CAPTURE(parse, bare_time, std::string("21:07"));
BENCHMARK_CAPTURE(parse, just_now, std::string("刚刚"));
BENCHMARK_CAPTURE(parse, minutes_ago, std::string("5分钟前"));
BENCHMARK_CAPTURE(parse, hours_ago, std::string("2小时前"));
BENCHMARK_CAPTURE(parse, days_ago, std::string("3天前"));
BENCHMARK_CAPTURE(parse, numeric, std::string("2024-03-05 21:07:09"));
BENCHMARK_CAPTURE(parse, weekday, std::string("星期三 21:07"));
BENCHMARK_CAPTURE(parse, day_part, std::string("昨天 下午3:05"));
BENCHMARK_CAPTURE(parse, months_ago, std::string("3个月前"));
BENCHMARK_CAPTURE(parse, years_ago, std::string("2年前"));
BENCHMARK_CAPTURE(parse, half_hour_ago, std::string("半小时前"));
BENCHMARK_CAPTURE(parse, chinese_numeral_ago, std::string("二十三小时前"));
BENCHMARK_CAPTURE(parse, month_day, std::string("03-05 21:07"));
BENCHMARK_CAPTURE(parse, dotted, std::string("2024.03.05 21:07"));
BENCHMARK_CAPTURE(parse, hour_minute_words, std::string("21点07分"));
// Digits and colons here take three bytes each in UTF-8 instead of one.
BENCHMARK_CAPTURE(parse, full_width, std::string("２０２４年３月５日 ２１：０７"));
BENCHMARK_CAPTURE(parse, trailing_source, std::string("2024年3月5日 21:07 来自iPhone"));
BENCHMARK_CAPTURE(parse, unreadable, std::string("很久很久以前的某一天"));

// The form without a given moment, which reads the clock each call.
void parse_reading_clock(benchmark::State& state) {
    for (auto _ : state) {
        // Uses the text of the `yesterday` case, so the two figures can be set side by side.
        benchmark::DoNotOptimize(kelpmoor::parse_time_strings("昨天 21:07"));
    }
}
BENCHMARK(parse_reading_clock);

}  // namespace
