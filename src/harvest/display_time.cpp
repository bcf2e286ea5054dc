#include "harvest/display_time.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/white_space.h"

namespace kelpmoor {
namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::year_month_day;

// The first moment a result may take; earlier counts back leave the calendar's range.
constexpr sys_days earliest{
    year_month_day{std::chrono::year{1}, std::chrono::January, std::chrono::day{1}}};

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

// A read position in the text; every reader below moves it past what it has read.
struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool done() const { return pos == text.size(); }

    bool take(std::string_view literal) {
        if (text.substr(pos).starts_with(literal)) {
            pos += literal.size();
            return true;
        }
        return false;
    }

    std::size_t digit_run() const {
        std::size_t n = 0;
        while (pos + n < text.size() && text[pos + n] >= '0' && text[pos + n] <= '9') ++n;
        return n;
    }

    // `min_digits` to `max_digits` decimal digits (at most 9), as many as there are.
    std::optional<int> number(std::size_t min_digits, std::size_t max_digits) {
        const std::size_t count = std::min(digit_run(), max_digits);
        if (count < min_digits) return std::nullopt;
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value * 10 + (text[pos + i] - '0');
        pos += count;
        return value;
    }

    bool colon() { return take(":") || take("\uFF1A"); }

    // White space (U+0020 is gone before parsing, the others stay in the text).
    void skip_white_space() {
        while (const std::size_t length = white_space_length(text, pos)) pos += length;
    }

    bool finish() {
        skip_white_space();
        return done();
    }
};

DateTime make(const year_month_day& date, const TimeOfDay& time) {
    return DateTime{static_cast<int>(date.year()),
                    static_cast<int>(static_cast<unsigned>(date.month())),
                    static_cast<int>(static_cast<unsigned>(date.day())),
                    time.hour,
                    time.minute,
                    time.second,
                    time.microsecond};
}

std::optional<year_month_day> date_of(int y, int m, int d) {
    const year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                              std::chrono::day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<year_month_day> date_of(const DateTime& t) {
    return date_of(t.year, t.month, t.day);
}

// "21:07", "9:05", "21:07:09", "21:07:09.5"; full-width colons too.
std::optional<TimeOfDay> read_time_of_day(Cursor& c) {
    TimeOfDay t;
    const auto hour = c.number(1, 2);
    if (!hour || !c.colon()) return std::nullopt;
    const auto minute = c.number(1, 2);
    if (!minute) return std::nullopt;
    t.hour = *hour;
    t.minute = *minute;
    if (c.colon()) {
        const auto second = c.number(1, 2);
        if (!second) return std::nullopt;
        t.second = *second;
        if (c.take(".")) {
            const std::size_t digits = c.digit_run();
            const auto fraction = c.number(1, 6);
            if (!fraction || digits > 6) return std::nullopt;
            t.microsecond = *fraction;
            for (std::size_t i = digits; i < 6; ++i) t.microsecond *= 10;
        }
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    return t;
}

// A date, then nothing (midnight) or a time of day, then the end.
std::optional<DateTime> read_rest_on(Cursor& c, std::optional<year_month_day> date) {
    if (!date) return std::nullopt;
    if (c.finish()) return make(*date, {});
    const auto time = read_time_of_day(c);
    if (!time || !c.finish()) return std::nullopt;
    return make(*date, *time);
}

// "2024年3月5日", "2024年03月05号", "2024年3月" (the first of the month).
std::optional<DateTime> read_chinese_date(Cursor& c, const DateTime&) {
    const auto y = c.number(4, 4);
    if (!y || !c.take("年")) return std::nullopt;
    const auto m = c.number(1, 2);
    if (!m || !c.take("月")) return std::nullopt;
    if (c.finish()) {
        const auto first = date_of(*y, *m, 1);
        return first ? std::optional(make(*first, {})) : std::nullopt;
    }
    const auto d = c.number(1, 2);
    if (!d || !(c.take("日") || c.take("号"))) return std::nullopt;
    return read_rest_on(c, date_of(*y, *m, *d));
}

// "2024-03-05", "2024/3/5", optionally followed by "T" and a time. With the space gone the day
// and the hour may touch ("2024-03-0521:07"); the hour then takes two digits where it can.
std::optional<DateTime> read_numeric_date(Cursor& c, const DateTime&) {
    const auto y = c.number(4, 4);
    if (!y || c.done()) return std::nullopt;
    const char separator = c.text[c.pos];
    if (separator != '-' && separator != '/') return std::nullopt;
    ++c.pos;
    const auto m = c.number(1, 2);
    if (!m || !c.take(std::string_view(&separator, 1))) return std::nullopt;
    const std::size_t run = c.digit_run();
    const bool touches_time =
        c.pos + run < c.text.size() &&
        (c.text[c.pos + run] == ':' || c.text.substr(c.pos + run).starts_with("\uFF1A"));
    if (!touches_time) {
        const auto d = c.number(1, 2);
        if (!d) return std::nullopt;
        const auto date = date_of(*y, *m, *d);
        if (c.take("T")) {
            const auto time = read_time_of_day(c);
            if (!date || !time || !c.finish()) return std::nullopt;
            return make(*date, *time);
        }
        return read_rest_on(c, date);
    }
    const std::size_t start = c.pos;
    for (const std::size_t hour_digits : {2u, 1u}) {
        if (run <= hour_digits || run - hour_digits > 2) continue;
        c.pos = start;
        const auto d = c.number(run - hour_digits, run - hour_digits);
        const auto date = date_of(*y, *m, *d);
        const auto time = read_time_of_day(c);
        if (date && time && c.finish()) return make(*date, *time);
    }
    return std::nullopt;
}

// "今天", "昨天 21:07", "前天", "大前天": days before now's date.
std::optional<DateTime> read_day_word(Cursor& c, const DateTime& now) {
    int back = 0;
    if (c.take("今天")) {
        back = 0;
    } else if (c.take("昨天")) {
        back = 1;
    } else if (c.take("前天")) {
        back = 2;
    } else if (c.take("大前天")) {
        back = 3;
    } else {
        return std::nullopt;
    }
    const auto today = date_of(now);
    if (!today) return std::nullopt;
    return read_rest_on(c, year_month_day{sys_days{*today} - days{back}});
}

// "刚刚" is the moment itself.
std::optional<DateTime> read_just_now(Cursor& c, const DateTime& now) {
    if (!c.take("刚刚") || !c.finish()) return std::nullopt;
    return now;
}

// "30秒前", "5分钟前", "2小时前", "3天前", "1周前": counted back from now, to the second.
std::optional<DateTime> read_ago(Cursor& c, const DateTime& now) {
    const auto amount = c.number(1, 9);
    if (!amount) return std::nullopt;
    std::int64_t unit = 0;
    if (c.take("秒钟") || c.take("秒")) {
        unit = 1;
    } else if (c.take("分钟") || c.take("分")) {
        unit = 60;
    } else if (c.take("个小时") || c.take("小时")) {
        unit = 3600;
    } else if (c.take("天")) {
        unit = 86400;
    } else if (c.take("周") || c.take("个星期") || c.take("星期")) {
        unit = 7 * 86400;
    } else {
        return std::nullopt;
    }
    if (!c.take("前") || !c.finish()) return std::nullopt;
    const auto today = date_of(now);
    if (!today || now.hour < 0 || now.hour > 23 || now.minute < 0 || now.minute > 59 ||
        now.second < 0 || now.second > 59) {
        return std::nullopt;
    }
    const sys_seconds moment = sys_days{*today} +
                               seconds{now.hour * 3600 + now.minute * 60 + now.second} -
                               seconds{*amount * unit};
    if (moment < earliest) return std::nullopt;
    const sys_days day = std::chrono::floor<days>(moment);
    const auto in_day = (moment - day).count();
    return make(year_month_day{day},
                TimeOfDay{static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                          static_cast<int>(in_day % 60), 0});
}

// "21:07": a time of day on now's date.
std::optional<DateTime> read_bare_time(Cursor& c, const DateTime& now) {
    const auto time = read_time_of_day(c);
    if (!time || !c.finish()) return std::nullopt;
    const auto today = date_of(now);
    if (!today) return std::nullopt;
    return make(*today, *time);
}

using Reader = std::optional<DateTime> (*)(Cursor&, const DateTime&);
constexpr Reader readers[] = {read_chinese_date, read_numeric_date, read_day_word,
                              read_just_now,     read_ago,          read_bare_time};

// One display time without spaces; nothing when no form reads it.
std::optional<DateTime> read_display_time(std::string_view text, const DateTime& now) {
    Cursor c{text};
    c.skip_white_space();
    const std::size_t start = c.pos;
    for (const Reader reader : readers) {
        c.pos = start;
        const auto result = reader(c, now);
        if (result && result->year >= 1 && result->year <= 9999) return result;
    }
    return std::nullopt;
}

}  // namespace

DateTime parse_time_strings(std::string_view time_str) {
    return parse_time_strings(time_str, local_now());
}

DateTime parse_time_strings(std::string_view time_str, const DateTime& now) {
    std::string text;
    text.reserve(time_str.size());
    for (const char c : time_str) {
        if (c != ' ') text.push_back(c);
    }
    if (const auto result = read_display_time(text, now)) return *result;
    if (const auto result = read_display_time(std::to_string(now.year) + "年" + text, now)) {
        return *result;
    }
    return now;
}

}  // namespace kelpmoor
