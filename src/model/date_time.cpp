/*
 * Turns DateTime values into text and calendar dates into day counts. The text functions form
 * layers: the string versions append to an empty string, the append versions write into a stack
 * buffer, and the put versions do the formatting and return the end of what they wrote. Fields of
 * the usual width are copied as digit pairs; other values go through snprintf.
 */
#include "model/date_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace kelpmoor {

DateTime local_now() {
    using namespace std::chrono;
    // The calendar fields and the fraction both come from this one reading; a second call could
    // already fall in the next second.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1000000;
    return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,           local.tm_hour,
                    local.tm_min,         local.tm_sec,     static_cast<int>(micros)};
}

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years counted from March, so that the leap day ends a year; eras of 400 years.
    year -= month <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year_of_era 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // Days before the month, counted from March: 0 for March, 31 for April, 61 for May.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 1970-01-01 counts as year 1969, era 4, year_of_era 369, day_of_year 306, day_of_era 135080;
    // 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

namespace {

// Whether `value` prints as exactly `width` decimal digits; other values take the general path.
bool fits(int value, int width) {
    int limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    return value >= 0 && value < limit;
}

// "00" to "99", so that two digits are one copy.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` (0 to 99) as two digits.
char* put_two(char* at, int value) {
    std::memcpy(at, kDigitPairs + 2 * value, 2);
    return at + 2;
}

}  // namespace

char* put_time_text_seconds(char* at, const DateTime& t) {
    // put_two reads past its table for values outside 0 to 99, so each field is checked first.
    // Only the width counts: month 13 still prints as 13.
    if (!(fits(t.year, 4) && fits(t.month, 2) && fits(t.day, 2) && fits(t.hour, 2) &&
          fits(t.minute, 2) && fits(t.second, 2))) {
        char buffer[64];  // cuts the text of absurd values as it always has
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        const std::string_view text = buffer;
        return std::copy(text.begin(), text.end(), at);
    }
    at = put_two(at, t.year / 100);
    at = put_two(at, t.year % 100);
    *at++ = '-';
    at = put_two(at, t.month);
    *at++ = '-';
    at = put_two(at, t.day);
    *at++ = ' ';
    at = put_two(at, t.hour);
    *at++ = ':';
    at = put_two(at, t.minute);
    *at++ = ':';
    return put_two(at, t.second);
}

char* put_time_text(char* at, const std::optional<DateTime>& time) {
    if (!time) {
        constexpr std::string_view none = "None";
        return std::copy(none.begin(), none.end(), at);
    }
    at = put_time_text_seconds(at, *time);
    const int microsecond = time->microsecond;
    if (microsecond == 0) return at;
    if (fits(microsecond, 6)) {
        *at++ = '.';
        // 5000 microseconds become 00, 50 and 00, so the leading zeros stay: ".005000".
        at = put_two(at, microsecond / 10000);
        at = put_two(at, microsecond / 100 % 100);
        return put_two(at, microsecond % 100);
    }
    // At most 12 characters here after at most 63 from the seconds text, so the whole stays within
    // kTimeTextRoom.
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06d", microsecond);
    const std::string_view text = fraction;
    return std::copy(text.begin(), text.end(), at);
}

void append_time_text_seconds(std::string& out, const DateTime& t) {
    char buffer[kTimeTextRoom];
    // The put functions write no terminating zero, so the length comes from the returned end.
    out.append(buffer, static_cast<std::size_t>(put_time_text_seconds(buffer, t) - buffer));
}

void append_time_text(std::string& out, const std::optional<DateTime>& time) {
    char buffer[kTimeTextRoom];
    out.append(buffer, static_cast<std::size_t>(put_time_text(buffer, time) - buffer));
}

std::string time_text_seconds(const DateTime& t) {
    std::string text;
    append_time_text_seconds(text, t);
    return text;
}

std::string time_text(const std::optional<DateTime>& time) {
    std::string text;
    append_time_text(text, time);
    return text;
}

}  // namespace kelpmoor
