#include "model/date_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelpmoor {

DateTime local_now() {
    using namespace std::chrono;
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
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

namespace {

// Whether `value` prints as exactly `width` decimal digits; other values take the general path.
bool fits(int value, int width) {
    int limit = 1;
    for (int i = 0; i < width; ++i) limit *= 10;
    return value >= 0 && value < limit;
}

char* put_digits(char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

}  // namespace

void append_time_text_seconds(std::string& out, const DateTime& t) {
    if (!(fits(t.year, 4) && fits(t.month, 2) && fits(t.day, 2) && fits(t.hour, 2) &&
          fits(t.minute, 2) && fits(t.second, 2))) {
        char buffer[64];  // cuts the text of absurd values as it always has
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month,
                      t.day, t.hour, t.minute, t.second);
        out += buffer;
        return;
    }
    char buffer[19];
    char* at = put_digits(buffer, t.year, 4);
    *at++ = '-';
    at = put_digits(at, t.month, 2);
    *at++ = '-';
    at = put_digits(at, t.day, 2);
    *at++ = ' ';
    at = put_digits(at, t.hour, 2);
    *at++ = ':';
    at = put_digits(at, t.minute, 2);
    *at++ = ':';
    put_digits(at, t.second, 2);
    out.append(buffer, sizeof buffer);
}

void append_time_text(std::string& out, const std::optional<DateTime>& time) {
    if (!time) {
        out += "None";
        return;
    }
    append_time_text_seconds(out, *time);
    if (time->microsecond == 0) return;
    char fraction[16];
    if (fits(time->microsecond, 6)) {
        fraction[0] = '.';
        put_digits(fraction + 1, time->microsecond, 6);
        out.append(fraction, 7);
    } else {
        std::snprintf(fraction, sizeof fraction, ".%06d", time->microsecond);
        out += fraction;
    }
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
