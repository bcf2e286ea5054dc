/*
 * Turns a DateTime into zero-padded text and back, and into a count of seconds. The padding is
 * what makes text order equal time order. The reader takes the fields in the order they were
 * written, each read_field call leaving the rest of the text for the next, so the first field that
 * fails ends the read.
 */
#include "archive/stored_time.h"

#include <charconv>
#include <cstdio>

namespace kelpmoor {
namespace {

// Reads a whole number that ends at `separator` (or at the end when it is 0) and moves past it.
bool read_field(std::string_view& text, char separator, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    // With separator 0 the number must use up the text, so anything after the microseconds makes
    // the whole read fail.
    if (separator == 0) return text.empty();
    if (text.empty() || text.front() != separator) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

std::string stored_time(const DateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.microsecond);
    return text;
}

std::optional<DateTime> read_stored_time(std::string_view text) {
    DateTime t;
    if (read_field(text, '-', t.year) && read_field(text, '-', t.month) &&
        read_field(text, ' ', t.day) && read_field(text, ':', t.hour) &&
        read_field(text, ':', t.minute) && read_field(text, '.', t.second) &&
        read_field(text, 0, t.microsecond)) {
        return t;
    }
    return std::nullopt;
}

std::int64_t seconds_since_epoch(const DateTime& t) {
    const std::int64_t days =
        days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    // 1970-01-02 01:00:05 gives 1 * 86400 + 1 * 3600 + 0 * 60 + 5 = 90005.
    return days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

}  // namespace kelpmoor
