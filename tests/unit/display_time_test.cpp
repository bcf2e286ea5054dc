/*
 * Checks how Chinese and numeric display times turn into a DateTime, mostly against fixed moments,
 * so that results do not depend on the day of the run. The table tests hand rows of text, moment
 * and expected result to expect_all, which calls parse_time_strings and compares the written
 * forms. Text that cannot be read gives the moment itself back there, while read_time_strings
 * gives no value. The remaining tests cover spaces, the real clock and the day count since 1970.
 */
#include "harvest/display_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelpmoor {
namespace {

// Each of the three moments has a non-zero fraction of a second. A reading has none unless the
// text writes one, so the fraction shows whether the moment itself came back. This day is a
// Friday, from which the weekday cases count.
const DateTime now{2024, 3, 1, 10, 30, 15, 123456};       // the day after a leap day
const DateTime new_year{2025, 1, 1, 0, 5, 0, 500000};     // just after midnight on New Year
const DateTime month_start{2023, 3, 1, 8, 0, 0, 999999};  // no leap day before it

struct TimeCase {
    std::string text;
    DateTime now;
    DateTime expected;
};

void expect_all(const std::vector<TimeCase>& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(time_text(parse_time_strings(c.text, c.now)), time_text(c.expected))
            << '"' << c.text << "\" at " << time_text(c.now);
    }
}

// Parts the text leaves out take their lowest value: no time means midnight, no day the first of
// the month. A fraction is filled up on the right to six digits, so .25 becomes 250000
// microseconds.
TEST(DisplayTime, AbsoluteDates) {
    expect_all({
        {"2024年3月5日 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"2024年03月05日 09:05", now, {2024, 3, 5, 9, 5, 0, 0}},
        {"2023年12月31日 23:59:58", now, {2023, 12, 31, 23, 59, 58, 0}},
        {"2024年2月29日", now, {2024, 2, 29, 0, 0, 0, 0}},
        {"2024年3月5号 7:08", now, {2024, 3, 5, 7, 8, 0, 0}},
        {"2024年3月", now, {2024, 3, 1, 0, 0, 0, 0}},
        {"2024-03-05 21:07:09", now, {2024, 3, 5, 21, 7, 9, 0}},
        {"2024-03-05 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"2024/3/5 9:07", now, {2024, 3, 5, 9, 7, 0, 0}},
        {"2024-3-5 09:07", now, {2024, 3, 5, 9, 7, 0, 0}},
        {"2024-03-05", now, {2024, 3, 5, 0, 0, 0, 0}},
        {"2024-03-05T21:07:09.25", now, {2024, 3, 5, 21, 7, 9, 250000}},
        {"2024年3月5日 21：07", now, {2024, 3, 5, 21, 7, 0, 0}},  // full-width colon
    });
}

// The year is the moment's even when the result lies ahead of it: 31 December read on 1 January
// 2025 is the end of 2025. The date is checked against that year, so 29 February fails in 2023 and
// gives the moment back.
TEST(DisplayTime, DatesWithoutYearTakeNowsYear) {
    expect_all({
        {"3月5日 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"12月31日 23:00", new_year, {2025, 12, 31, 23, 0, 0, 0}},
        {"03月05日", now, {2024, 3, 5, 0, 0, 0, 0}},
        {"2月29日 08:00", now, {2024, 2, 29, 8, 0, 0, 0}},
        {"2月29日 08:00", month_start, month_start},  // no 29 February in 2023
    });
}

// A bare time of day means today, even when it is still to come: 21:07 read at 10:30 is not moved
// to the day before. A day word alone gives midnight of that day.
TEST(DisplayTime, DayWordsAndTimesOfDay) {
    expect_all({
        {"今天 21:07", now, {2024, 3, 1, 21, 7, 0, 0}},
        {"昨天 21:07", now, {2024, 2, 29, 21, 7, 0, 0}},
        {"前天 21:07", now, {2024, 2, 28, 21, 7, 0, 0}},
        {"昨天 21:07", month_start, {2023, 2, 28, 21, 7, 0, 0}},
        {"前天 06:30:01", new_year, {2024, 12, 30, 6, 30, 1, 0}},
        {"昨天", new_year, {2024, 12, 31, 0, 0, 0, 0}},
        {"21:07", now, {2024, 3, 1, 21, 7, 0, 0}},
        {"9:05:30", now, {2024, 3, 1, 9, 5, 30, 0}},
    });
}

// Counts back keep the moment's seconds and drop its fraction; in this table 刚刚 alone gives the
// moment unchanged.
TEST(DisplayTime, RelativeFormsCountBackFromNowToTheSecond) {
    expect_all({
        {"刚刚", now, now},
        {"5分钟前", now, {2024, 3, 1, 10, 25, 15, 0}},
        {"2小时前", now, {2024, 3, 1, 8, 30, 15, 0}},
        {"11小时前", now, {2024, 2, 29, 23, 30, 15, 0}},
        {"3天前", now, {2024, 2, 27, 10, 30, 15, 0}},
        {"3天前", month_start, {2023, 2, 26, 8, 0, 0, 0}},
        {"10分钟前", new_year, {2024, 12, 31, 23, 55, 0, 0}},
        {"1天前", new_year, {2024, 12, 31, 0, 5, 0, 0}},
        {"30秒前", new_year, {2025, 1, 1, 0, 4, 30, 0}},
        {"366天前", now, {2023, 3, 1, 10, 30, 15, 0}},
    });
}

// Values out of range are not rolled over or clamped: 30 February does not turn into 1 March, nor
// 24:00 into the next midnight. A digit left over after a time, as in 21:075, makes the whole text
// unreadable.
TEST(DisplayTime, UnreadableTextGivesNow) {
    expect_all({
        {"", now, now},
        {"   ", now, now},
        {"2024年2月30日 21:07", now, now},
        {"2月30日", now, now},
        {"25:61", now, now},
        {"今天 24:00", now, now},
        {"2024-13-01", now, now},
        {"2024-03-05 21:07:60", now, now},
        {"很久以前", now, now},
        {"5分钟后", now, now},
        {"昨天晚上", now, now},
        {"今天天气不错", now, now},
        {"上午 13:00", now, now},
        {"21:075", now, now},
        {"几天前", now, now},
        {"上周三", now, now},
        {"0000年1月1日", now, now},
        {"999999999天前", now, now},  // before the year 1
        {"2024年3月5日\xFF 21:07", now, now},
    });
}

// The forms the feed shows besides the ones above; each also reads with its spaces removed.
TEST(DisplayTime, FormsTheFeedShows) {
    // These two moments have days that the target month lacks: one month before 31 March 2024 is
    // 29 February, one year before 29 February 2024 is 28 February 2023.
    const DateTime month_end{2024, 3, 31, 8, 0, 0, 0};
    const DateTime leap_day{2024, 2, 29, 23, 59, 59, 0};
    // From Friday 1 March 2024, 周三 is two days back and 星期六 six. 12 in 上午 is hour 0 and 中午 1:05 is
    // 13:05, while 下午 15:05 is past 12 already and gets nothing added. Half a month counts as 15
    // days, half a year as six months. 105 days back are 60 to 1 January and 45 more to 17
    // November.
    const std::vector<TimeCase> cases = {
        // Weekdays: the most recent such day, today (a Friday) included.
        {"星期三 21:07", now, {2024, 2, 28, 21, 7, 0, 0}},
        {"周三 21:07", now, {2024, 2, 28, 21, 7, 0, 0}},
        {"周五 08:00", now, {2024, 3, 1, 8, 0, 0, 0}},
        {"星期六", now, {2024, 2, 24, 0, 0, 0, 0}},
        {"星期日 1:02", now, {2024, 2, 25, 1, 2, 0, 0}},
        {"周天", now, {2024, 2, 25, 0, 0, 0, 0}},
        // Parts of the day, read the 12-hour way.
        {"上午 10:20", now, {2024, 3, 1, 10, 20, 0, 0}},
        {"上午 12:10", now, {2024, 3, 1, 0, 10, 0, 0}},
        {"中午 12:30", now, {2024, 3, 1, 12, 30, 0, 0}},
        {"中午 1:05", now, {2024, 3, 1, 13, 5, 0, 0}},
        {"下午 3:05", now, {2024, 3, 1, 15, 5, 0, 0}},
        {"下午 15:05", now, {2024, 3, 1, 15, 5, 0, 0}},
        {"晚上 9:00", now, {2024, 3, 1, 21, 0, 0, 0}},
        {"凌晨 1:20", now, {2024, 3, 1, 1, 20, 0, 0}},
        {"昨天 下午3:05", now, {2024, 2, 29, 15, 5, 0, 0}},
        {"周三 晚上 9点半", now, {2024, 2, 28, 21, 30, 0, 0}},
        // Counts back in months, years and halves, in digits or Chinese numerals.
        {"3个月前", now, {2023, 12, 1, 10, 30, 15, 0}},
        {"1个月前", month_end, {2024, 2, 29, 8, 0, 0, 0}},
        {"2年前", now, {2022, 3, 1, 10, 30, 15, 0}},
        {"1年前", leap_day, {2023, 2, 28, 23, 59, 59, 0}},
        {"半小时前", now, {2024, 3, 1, 10, 0, 15, 0}},
        {"半个月前", now, {2024, 2, 15, 10, 30, 15, 0}},
        {"半年前", now, {2023, 9, 1, 10, 30, 15, 0}},
        {"一小时前", now, {2024, 3, 1, 9, 30, 15, 0}},
        {"两天前", now, {2024, 2, 28, 10, 30, 15, 0}},
        {"十分钟前", now, {2024, 3, 1, 10, 20, 15, 0}},
        {"二十三个小时前", now, {2024, 2, 29, 11, 30, 15, 0}},
        {"一百零五天前", now, {2023, 11, 17, 10, 30, 15, 0}},
        // Numeric dates, Chinese hours and minutes, full-width digits and colons.
        {"03-05 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"3/5", now, {2024, 3, 5, 0, 0, 0, 0}},
        {"2024/3/5 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"2024.03.05 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"2024.03.05 9:07", now, {2024, 3, 5, 9, 7, 0, 0}},
        {"21点07分", now, {2024, 3, 1, 21, 7, 0, 0}},
        {"21点07分30秒", now, {2024, 3, 1, 21, 7, 30, 0}},
        {"9点半", now, {2024, 3, 1, 9, 30, 0, 0}},
        {"昨天 21点", now, {2024, 2, 29, 21, 0, 0, 0}},
        {"2024-03-05 21点07分", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"２０２４年３月５日 ２１：０７", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"２０２４－０３－０５ ２１：０７", now, {2024, 3, 5, 21, 7, 0, 0}},
        // More text after a time of day or a count back is ignored.
        {"2024年3月5日 21:07 来自iPhone", now, {2024, 3, 5, 21, 7, 0, 0}},
        {"昨天 21:07 来自手机", now, {2024, 2, 29, 21, 7, 0, 0}},
        {"5分钟前 来自QQ空间", now, {2024, 3, 1, 10, 25, 15, 0}},
        {std::string("21:07\0", 6), now, {2024, 3, 1, 21, 7, 0, 0}},
        // A date may carry its weekday.
        {"2024年3月5日 星期二 21:07", now, {2024, 3, 5, 21, 7, 0, 0}},
    };
    expect_all(cases);
    std::vector<TimeCase> without_spaces;
    for (TimeCase c : cases) {
        // The loop variable is a copy, so the table keeps its spaces for the first run. Erasing
        // this one byte value cannot damage the Chinese text, as every byte of a multi-byte UTF-8
        // character is above 0x7F.
        std::erase(c.text, ' ');
        without_spaces.push_back(c);
    }
    expect_all(without_spaces);
}

TEST(DisplayTime, ReadingAloneTellsUnreadableTexts) {
    EXPECT_EQ(read_time_strings("昨天 21:07", now), (DateTime{2024, 2, 29, 21, 7, 0, 0}));
    EXPECT_EQ(read_time_strings("3月5日", now), (DateTime{2024, 3, 5, 0, 0, 0, 0}));
    // parse_time_strings would give the moment here; this function gives no value, so a caller can
    // tell an unreadable text from one that means the moment.
    EXPECT_EQ(read_time_strings("很久以前", now), std::nullopt);
    EXPECT_EQ(read_time_strings("", now), std::nullopt);
}

TEST(DisplayTime, OnlySpacesAreRemoved) {
    // Texts that differ only in their spaces read the same.
    for (const std::string text :
         {"2024年3月5日21:07", "2024 年 3 月 5 日 21 : 07", " 2024年3月5日  21:07 "}) {
        EXPECT_EQ(parse_time_strings(text, now), (DateTime{2024, 3, 5, 21, 7, 0, 0})) << text;
    }
    for (const std::string text : {"5分钟前", "5 分钟 前", "5分钟前 "}) {
        EXPECT_EQ(parse_time_strings(text, now), (DateTime{2024, 3, 1, 10, 25, 15, 0})) << text;
    }
    // A no-break space stays: between the date and the time it reads as a separator, inside the
    // time of day it makes the text unreadable where a space would not.
    EXPECT_EQ(parse_time_strings("昨天\u00A021:07", now), (DateTime{2024, 2, 29, 21, 7, 0, 0}));
    EXPECT_EQ(parse_time_strings("21: 07", now), (DateTime{2024, 3, 1, 21, 7, 0, 0}));
    EXPECT_EQ(parse_time_strings("21:\u00A007", now), now);
}

TEST(DisplayTime, ClockIsReadWhenNoMomentIsGiven) {
    // The call reads the clock itself, so its result can only be held between two readings taken
    // around it. A local clock set back in between would fail the test.
    const DateTime before = local_now();
    const DateTime read = parse_time_strings("无法识别");
    const DateTime after = local_now();
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
    EXPECT_EQ(parse_time_strings("2024年3月5日 21:07"), (DateTime{2024, 3, 5, 21, 7, 0, 0}));
}

// Leap days, century years that are and are not leap years, and dates before 1970.
TEST(DisplayTime, DaysFromCivilCountsFrom1970) {
    // 1900 has no leap day, so 1 March lies 59 days after 1 January (-25567) and gives -25508;
    // 2000 has one, and its 29 February and 1 March get neighbouring numbers. The day before the
    // epoch is -1.
    const struct {
        int year;
        unsigned month;
        unsigned day;
        std::int64_t days;
    } cases[] = {{1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 2, 29, 11016},
                 {2000, 3, 1, 11017},  {2024, 12, 18, 20075}, {1900, 3, 1, -25508},
                 {1600, 1, 1, -135140}};
    for (const auto& c : cases) {
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), c.days)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

}  // namespace
}  // namespace kelpmoor
