// Reads the Chinese display times of the feed ("2024年3月5日 21:07", "昨天 21:07", "5分钟前").
#pragma once

#include <string_view>

#include "model/date_time.h"

namespace kelpmoor {

// Reads the clock once and parses against it.
DateTime parse_time_strings(std::string_view time_str);

// The same against a given moment: relative forms count from `now`, the year prefix is
// `now.year`, and a text that cannot be read gives `now`.
DateTime parse_time_strings(std::string_view time_str, const DateTime& now);

}  // namespace kelpmoor
