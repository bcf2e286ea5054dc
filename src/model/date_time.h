// A calendar date and wall-clock time to the microsecond, without time zone.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kelpmoor {

struct DateTime {
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;

    friend auto operator<=>(const DateTime&, const DateTime&) = default;
};

// The local date and time now, fraction of a second included.
DateTime local_now();

// The days from 1970-01-01 to a date of the Gregorian calendar (negative before it); `month` from
// 1 to 12, `day` from 1.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DD HH:MM:SS", then ".ffffff" only when the microsecond is not zero; "None" when missing.
std::string time_text(const std::optional<DateTime>& time);

// "YYYY-MM-DD HH:MM:SS" without the fraction of a second.
std::string time_text_seconds(const DateTime& time);

// The same texts appended to `out`, for writers of many records.
void append_time_text(std::string& out, const std::optional<DateTime>& time);
void append_time_text_seconds(std::string& out, const DateTime& time);

// The same texts written at `out`, which has room for kTimeTextRoom bytes; the end of the text.
inline constexpr std::size_t kTimeTextRoom = 80;
char* put_time_text(char* out, const std::optional<DateTime>& time);
char* put_time_text_seconds(char* out, const DateTime& time);

}  // namespace kelpmoor
