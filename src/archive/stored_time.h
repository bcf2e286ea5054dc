// Date-times as the archive keeps them: text that sorts as the times do and reads back exactly,
// and whole seconds on one line for comparing readings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/date_time.h"

namespace kelpmoor {

// "YYYY-MM-DD HH:MM:SS.ffffff", the fraction always written.
std::string stored_time(const DateTime& time);

// The date-time of a stored text; nothing when the text is not one.
std::optional<DateTime> read_stored_time(std::string_view text);

// Seconds since 1970-01-01 00:00:00 of the same calendar, the fraction dropped.
std::int64_t seconds_since_epoch(const DateTime& time);

}  // namespace kelpmoor
