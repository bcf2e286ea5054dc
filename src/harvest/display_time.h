// Reads the Chinese display times of the feed ("2024年3月5日 21:07", "昨天 21:07", "5分钟前").
// Forms read: a date with its year ("2024年3月5日", "2024-03-05"), a day word (今天, 昨天, 前天,
// 大前天) or nothing, then optionally a time of day ("21:07", "21:07:09"); "刚刚"; counts back
// ("30秒前", "5分钟前", "2小时前", "3天前", "1周前"). A date alone is midnight; a count back keeps
// the second of `now` but not its fraction. A date without a year is read behind the year prefix.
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
