// Reads the Chinese display times of the feed ("2024年3月5日 21:07", "昨天 下午3:05", "5分钟前").
// Forms read, with or without spaces, digits and colons also full-width:
// - a date: "2024年3月5日", "2024-03-05", "2024/3/5", "2024.03.05", "03-05"; a day word (今天,
//   昨天, 前天, 大前天); a weekday ("星期三", "周三": the most recent such day, today included);
//   or nothing (today);
// - then optionally a time of day: "21:07", "21:07:09", "21点07分", "9点半", each optionally
//   after a part of the day (上午, 中午, 下午, 晚上, 凌晨, ...) read the 12-hour way;
// - "刚刚", and counts back: "30秒前", "5分钟前", "半小时前", "两天前", "1周前", "3个月前", "2年前"
//   (digits or Chinese numerals).
// A date alone is midnight; a count back keeps the second of `now` but not its fraction. A date
// without a year is read behind the year prefix. After a time of day or a count back, more text
// (a source such as "来自iPhone") is ignored unless it continues the number.
#pragma once

#include <optional>
#include <string_view>

#include "model/date_time.h"

namespace kelpmoor {

// Reads the clock once and parses against it.
DateTime parse_time_strings(std::string_view time_str);

// The same against a given moment: relative forms count from `now`, the year prefix is
// `now.year`, and a text that cannot be read gives `now`.
DateTime parse_time_strings(std::string_view time_str, const DateTime& now);

// The reading alone: nothing when no form reads the text, alone or behind the year prefix.
std::optional<DateTime> read_time_strings(std::string_view time_str, const DateTime& now);

}  // namespace kelpmoor
