#include "harvest/display_time.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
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

// How a part of the day turns a 12-hour reading into the hour of the day.
enum class DayPart { none, morning, noon, afternoon };

struct DayPartWord {
    std::string_view word;
    DayPart part;
};

constexpr std::array<DayPartWord, 12> kDayParts = {{
    {"凌晨", DayPart::morning},
    {"早上", DayPart::morning},
    {"早晨", DayPart::morning},
    {"清晨", DayPart::morning},
    {"上午", DayPart::morning},
    {"中午", DayPart::noon},
    {"下午", DayPart::afternoon},
    {"傍晚", DayPart::afternoon},
    {"晚上", DayPart::afternoon},
    {"夜里", DayPart::afternoon},
    {"夜间", DayPart::afternoon},
    {"晚间", DayPart::afternoon},
}};

// Characters that continue a date or a number: text after a reading may not begin with them.
constexpr std::array<std::string_view, 25> kContinuations = {
    "年", "月", "日", "号", "点", "时", "分", "秒", "前", "后", "半", "零", "〇",
    "一", "二", "两", "三", "四", "五", "六", "七", "八", "九", "十", "百"};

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

    bool next_is(std::string_view literal) const { return text.substr(pos).starts_with(literal); }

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

    // White space (U+0020 is gone before parsing, the others stay in the text).
    void skip_white_space() {
        while (const std::size_t length = white_space_length(text, pos)) pos += length;
    }

    // The end of the text, after white space.
    bool finish() {
        skip_white_space();
        return done();
    }

    // The end of a reading that may be followed by other text, as long as that text does not
    // continue the date or number just read.
    bool finish_or_other_text() {
        skip_white_space();
        if (done()) return true;
        const char c = text[pos];
        if ((c >= '0' && c <= '9') || c == ':' || c == '.' || c == '-' || c == '/') return false;
        return std::none_of(kContinuations.begin(), kContinuations.end(),
                            [&](std::string_view word) { return next_is(word); });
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
    if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
    const year_month_day date{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                              std::chrono::day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<year_month_day> date_of(const DateTime& t) {
    return date_of(t.year, t.month, t.day);
}

DayPart read_day_part(Cursor& c) {
    for (const DayPartWord& word : kDayParts) {
        if (c.take(word.word)) return word.part;
    }
    return DayPart::none;
}

// The hour of the day that `hour` names in `part`; nothing when it names none.
std::optional<int> hour_in(DayPart part, int hour) {
    switch (part) {
        case DayPart::none:
            return hour;
        case DayPart::morning:
            if (hour > 12) return std::nullopt;
            return hour == 12 ? 0 : hour;
        case DayPart::noon:
            return hour < 11 ? hour + 12 : hour;
        case DayPart::afternoon:
            return hour < 12 ? hour + 12 : hour;
    }
    return std::nullopt;
}

// "21:07", "9:05", "21:07:09", "21:07:09.5".
bool read_colon_clock(Cursor& c, TimeOfDay& t) {
    const auto hour = c.number(1, 2);
    if (!hour || !c.take(":")) return false;
    const auto minute = c.number(1, 2);
    if (!minute) return false;
    t.hour = *hour;
    t.minute = *minute;
    if (!c.take(":")) return true;
    const auto second = c.number(1, 2);
    if (!second) return false;
    t.second = *second;
    if (!c.take(".")) return true;
    const std::size_t digits = c.digit_run();
    const auto fraction = c.number(1, 6);
    if (!fraction || digits > 6) return false;
    t.microsecond = *fraction;
    for (std::size_t i = digits; i < 6; ++i) t.microsecond *= 10;
    return true;
}

// "21点", "21点07分", "21点07", "21时07分30秒", "9点半".
bool read_word_clock(Cursor& c, TimeOfDay& t) {
    const auto hour = c.number(1, 2);
    if (!hour || !(c.take("点") || c.take("时"))) return false;
    t.hour = *hour;
    if (c.take("半")) {
        t.minute = 30;
        return true;
    }
    const auto minute = c.number(1, 2);
    if (!minute) return true;
    t.minute = *minute;
    if (!c.take("分")) return true;
    if (const auto second = c.number(1, 2)) {
        if (!c.take("秒")) return false;
        t.second = *second;
    }
    return true;
}

// An optional part of the day, then a time of day in either writing.
std::optional<TimeOfDay> read_time_of_day(Cursor& c) {
    const DayPart part = read_day_part(c);
    c.skip_white_space();
    const std::size_t start = c.pos;
    TimeOfDay t;
    if (!read_colon_clock(c, t)) {
        c.pos = start;
        t = {};
        if (!read_word_clock(c, t)) return std::nullopt;
    }
    const auto hour = hour_in(part, t.hour);
    if (!hour || *hour > 23 || t.minute > 59 || t.second > 59) return std::nullopt;
    t.hour = *hour;
    return t;
}

// "星期三", "周三", "礼拜天": the weekday's number as C counts it (Sunday 0), or nothing.
std::optional<unsigned> read_weekday(Cursor& c) {
    if (!(c.take("星期") || c.take("周") || c.take("礼拜"))) return std::nullopt;
    constexpr std::array<std::string_view, 8> names = {"日", "一", "二", "三",
                                                       "四", "五", "六", "天"};
    for (unsigned i = 0; i < names.size(); ++i) {
        if (c.take(names[i])) return i % 7;
    }
    return std::nullopt;
}

// A date, an optional weekday (as a date carries it), then nothing (midnight), or a time of day
// and perhaps other text.
std::optional<DateTime> read_rest_on(Cursor& c, std::optional<year_month_day> date) {
    if (!date) return std::nullopt;
    c.skip_white_space();
    const std::size_t before_weekday = c.pos;
    if (!read_weekday(c)) c.pos = before_weekday;
    if (c.finish()) return make(*date, {});
    const auto time = read_time_of_day(c);
    if (!time || !c.finish_or_other_text()) return std::nullopt;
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

bool clock_follows(const Cursor& c, std::size_t at) {
    const std::string_view rest = c.text.substr(at);
    return rest.starts_with(":") || rest.starts_with("点") || rest.starts_with("时");
}

// The day of a numeric date and what follows. With the space gone the day and the hour may
// touch ("2024-03-0521:07"); the hour then takes two digits where it can.
std::optional<DateTime> read_numeric_day(Cursor& c, int y, int m) {
    const std::size_t run = c.digit_run();
    if (!clock_follows(c, c.pos + run)) {
        const auto d = c.number(1, 2);
        if (!d) return std::nullopt;
        const auto date = date_of(y, m, *d);
        if (c.take("T")) {
            TimeOfDay time;
            if (!date || !read_colon_clock(c, time) || time.hour > 23 || time.minute > 59 ||
                time.second > 59 || !c.finish()) {
                return std::nullopt;
            }
            return make(*date, time);
        }
        return read_rest_on(c, date);
    }
    const std::size_t start = c.pos;
    for (const std::size_t hour_digits : {2u, 1u}) {
        if (run <= hour_digits || run - hour_digits > 2) continue;
        c.pos = start;
        const auto d = c.number(run - hour_digits, run - hour_digits);
        const auto date = date_of(y, m, *d);
        const auto time = read_time_of_day(c);
        if (date && time && c.finish_or_other_text()) return make(*date, *time);
    }
    return std::nullopt;
}

bool take_date_separator(Cursor& c, char& separator) {
    if (c.done() || (c.text[c.pos] != '-' && c.text[c.pos] != '/' && c.text[c.pos] != '.')) {
        return false;
    }
    separator = c.text[c.pos++];
    return true;
}

// "2024-03-05", "2024/3/5", "2024.03.05", optionally followed by "T" and a time.
std::optional<DateTime> read_numeric_date(Cursor& c, const DateTime&) {
    const auto y = c.number(4, 4);
    char separator = 0;
    if (!y || !take_date_separator(c, separator)) return std::nullopt;
    const auto m = c.number(1, 2);
    if (!m || !c.take(std::string_view(&separator, 1))) return std::nullopt;
    return read_numeric_day(c, *y, *m);
}

// "03-05", "3/5": a month and a day of now's year.
std::optional<DateTime> read_numeric_month_day(Cursor& c, const DateTime& now) {
    const auto m = c.number(1, 2);
    char separator = 0;
    if (!m || !take_date_separator(c, separator)) return std::nullopt;
    return read_numeric_day(c, now.year, *m);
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

// "星期三 21:07", "周三": the most recent such day, today included.
std::optional<DateTime> read_weekday_date(Cursor& c, const DateTime& now) {
    const auto weekday = read_weekday(c);
    const auto today = date_of(now);
    if (!weekday || !today) return std::nullopt;
    const unsigned today_weekday = std::chrono::weekday{sys_days{*today}}.c_encoding();
    const unsigned back = (today_weekday + 7 - *weekday) % 7;
    return read_rest_on(c, year_month_day{sys_days{*today} - days{back}});
}

// "刚刚" is the moment itself.
std::optional<DateTime> read_just_now(Cursor& c, const DateTime& now) {
    if (!c.take("刚刚") || !c.finish_or_other_text()) return std::nullopt;
    return now;
}

// A count in Chinese numerals: "三", "两", "十", "十五", "二十三", "一百零五".
std::optional<int> read_chinese_number(Cursor& c) {
    constexpr std::array<std::string_view, 12> digits = {"零", "一", "二", "三", "四", "五",
                                                         "六", "七", "八", "九", "两", "〇"};
    constexpr std::array<int, 12> digit_values = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 0};
    int total = 0;
    int pending = -1;  // a digit not yet multiplied by a unit
    bool any = false;
    while (!c.done()) {
        bool read = false;
        for (std::size_t i = 0; i < digits.size() && !read; ++i) {
            if (c.take(digits[i])) {
                if (pending > 0) return std::nullopt;  // two digits in a row
                pending = digit_values[i];
                read = true;
            }
        }
        if (!read) {
            int unit = 0;
            if (c.take("十"))
                unit = 10;
            else if (c.take("百"))
                unit = 100;
            else if (c.take("千"))
                unit = 1000;
            else
                break;
            total += (pending < 0 ? 1 : pending) * unit;
            pending = -1;
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return total + std::max(pending, 0);
}

// The length of a count back, in seconds or in months.
struct Span {
    std::int64_t seconds = 0;
    std::int64_t months = 0;
};

// "30秒前", "5分钟前", "半小时前", "两天前", "1周前", "3个月前", "2年前": counted back from now,
// to the second.
std::optional<DateTime> read_ago(Cursor& c, const DateTime& now) {
    std::int64_t amount = 0;
    bool half = false;
    if (const auto digits = c.number(1, 9)) {
        amount = *digits;
    } else if (c.take("半")) {
        half = true;
        c.take("个");
    } else if (const auto chinese = read_chinese_number(c)) {
        amount = *chinese;
    } else {
        return std::nullopt;
    }
    Span unit;
    if (c.take("秒钟") || c.take("秒")) {
        unit.seconds = 1;
    } else if (c.take("分钟") || c.take("分")) {
        unit.seconds = 60;
    } else if (c.take("个小时") || c.take("小时") || c.take("个钟头") || c.take("钟头")) {
        unit.seconds = 3600;
    } else if (c.take("天")) {
        unit.seconds = 86400;
    } else if (c.take("周") || c.take("个星期") || c.take("星期") || c.take("个礼拜") ||
               c.take("礼拜")) {
        unit.seconds = 7 * 86400;
    } else if (c.take("个月") || c.take("月")) {
        unit.months = 1;
    } else if (c.take("年")) {
        unit.months = 12;
    } else {
        return std::nullopt;
    }
    if (!c.take("前") || !c.finish_or_other_text()) return std::nullopt;

    const auto today = date_of(now);
    if (!today || now.hour < 0 || now.hour > 23 || now.minute < 0 || now.minute > 59 ||
        now.second < 0 || now.second > 59) {
        return std::nullopt;
    }
    Span back{unit.seconds * amount, unit.months * amount};
    if (half) {  // half a month is fifteen days
        back = unit.months == 1 ? Span{15 * 86400, 0} : Span{unit.seconds / 2, unit.months / 2};
    }
    year_month_day date = *today;
    if (back.months > 0) {
        const std::int64_t month_index =
            static_cast<std::int64_t>(now.year) * 12 + (now.month - 1) - back.months;
        if (month_index < 12) return std::nullopt;  // before the year 1
        const auto y = static_cast<int>(month_index / 12);
        const auto m = static_cast<unsigned>(month_index % 12 + 1);
        const std::chrono::year_month_day_last last{
            std::chrono::year{y}, std::chrono::month_day_last{std::chrono::month{m}}};
        date =
            year_month_day{std::chrono::year{y}, std::chrono::month{m},
                           std::min(std::chrono::day{static_cast<unsigned>(now.day)}, last.day())};
    }
    const sys_seconds moment = sys_days{date} +
                               seconds{now.hour * 3600 + now.minute * 60 + now.second} -
                               seconds{back.seconds};
    if (moment < earliest) return std::nullopt;
    const sys_days day = std::chrono::floor<days>(moment);
    const auto in_day = (moment - day).count();
    return make(year_month_day{day},
                TimeOfDay{static_cast<int>(in_day / 3600), static_cast<int>(in_day / 60 % 60),
                          static_cast<int>(in_day % 60), 0});
}

// "21:07", "下午3:05", "21点07分": a time of day on now's date.
std::optional<DateTime> read_bare_time(Cursor& c, const DateTime& now) {
    const auto time = read_time_of_day(c);
    if (!time || !c.finish_or_other_text()) return std::nullopt;
    const auto today = date_of(now);
    if (!today) return std::nullopt;
    return make(*today, *time);
}

using Reader = std::optional<DateTime> (*)(Cursor&, const DateTime&);
constexpr Reader readers[] = {read_chinese_date, read_numeric_date, read_numeric_month_day,
                              read_day_word,     read_weekday_date, read_just_now,
                              read_ago,          read_bare_time};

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

// Deletes every space; full-width digits and the full-width colon, hyphen, full stop and slash
// read as their narrow forms.
std::string without_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') continue;
        if (c == '\xEF' && i + 2 < text.size() && text[i + 1] == '\xBC') {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x90 && last <= 0x99) {  // U+FF10 to U+FF19
                out += static_cast<char>('0' + (last - 0x90));
                i += 2;
                continue;
            }
            if (last == 0x9A || last == 0x8D || last == 0x8E || last == 0x8F) {
                out += static_cast<char>(':' - 0x9A + last);  // U+FF1A, U+FF0D, U+FF0E, U+FF0F
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace

std::optional<DateTime> read_time_strings(std::string_view time_str, const DateTime& now) {
    const std::string text = without_spaces(time_str);
    if (const auto result = read_display_time(text, now)) return result;
    return read_display_time(std::to_string(now.year) + "年" + text, now);
}

DateTime parse_time_strings(std::string_view time_str) {
    return parse_time_strings(time_str, local_now());
}

DateTime parse_time_strings(std::string_view time_str, const DateTime& now) {
    return read_time_strings(time_str, now).value_or(now);
}

}  // namespace kelpmoor
