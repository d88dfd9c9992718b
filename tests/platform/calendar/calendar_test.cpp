/*
 * calendar_test.cpp - the host's calendar (Julian day numbers of the
 * proleptic Gregorian calendar), its clock and its UTF-8 check.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "hostapi/calendar.h"

namespace {

// Each row is checked in both directions, so CalendarDay and CalendarDate must be inverses on it.
// The row for 1 March 1900 pins the century rule: 1900 has no 29 February, so that day comes
// straight after the 28th.
TEST(Calendar, DaysOfKnownDates) {
    const struct {
        int32_t year, month, day;
        uint32_t julianDay;
    } cases[] = {
        {1970, 1, 1, CALENDAR_UNIX_EPOCH_DAY},
        {2000, 1, 1, 2451545},
        {1, 1, 1, 1721426},
        {9999, 12, 31, 5373484},
        {1582, 10, 15, 2299161},
        {2024, 2, 29, 2460370},
        {1900, 3, 1, 2415080},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(CalendarDay(c.year, c.month, c.day), c.julianDay);
        // Zeros are no valid month or day, so an output that CalendarDate leaves unwritten shows
        // up as a mismatch.
        int32_t y = 0, m = 0, d = 0;
        CalendarDate(c.julianDay, &y, &m, &d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
}

TEST(Calendar, EveryDayOfTheYearsOneTo9999FollowsTheOneBefore) {
    int32_t y = 0, m = 0, d = 0;
    CalendarDate(1721426, &y, &m, &d);
    ASSERT_EQ(y * 10000 + m * 100 + d, 10101);
    // Visits 3652058 successive days. The checks inside are ASSERTs, so the first break ends the
    // walk instead of repeating a failure for every later day.
    for (uint32_t jd = 1721427; jd <= 5373484; ++jd) {
        int32_t ny = 0, nm = 0, nd = 0;
        CalendarDate(jd, &ny, &nm, &nd);
        /* The next day of the month, or the first of the next month or year. */
        bool next = (ny == y && nm == m && nd == d + 1) || (ny == y && nm == m + 1 && nd == 1 && d >= 28) ||
                    (ny == y + 1 && nm == 1 && nd == 1 && m == 12 && d == 31);
        ASSERT_TRUE(next) << jd << ": " << ny << "-" << nm << "-" << nd << " after " << y << "-" << m << "-"
                          << d;
        ASSERT_TRUE(CalendarIsDate(ny, nm, nd)) << jd;
        ASSERT_EQ(CalendarDay(ny, nm, nd), jd);
        // The test above accepts a new month after any day from the 28th on, so a month ending too
        // early would pass it. Here the day after the old month's last must not exist: when
        // 1900-03-01 follows 1900-02-28, 1900-02-29 has to be refused.
        if (nd == 1 && nm != 1) {
            ASSERT_EQ(CalendarIsDate(y, m, d + 1), 0) << "the last day of " << y << "-" << m;
        }
        // Moves on only after the checks, which still need the previous day in y, m and d.
        y = ny, m = nm, d = nd;
    }
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
}

// Leap years follow the 4, 100 and 400 rule (2024 and 2000 yes, 1900 no), and only the years 1 to
// 9999 count. The answer is compared with exactly 1 or 0.
TEST(Calendar, WhatIsADate) {
    const struct {
        int32_t year, month, day;
        int32_t isDate;
    } cases[] = {
        {2000, 2, 29, 1},  {1900, 2, 29, 0}, {2024, 2, 29, 1},  {2023, 2, 29, 0}, {2023, 4, 31, 0},
        {2023, 12, 31, 1}, {2023, 0, 1, 0},  {2023, 13, 1, 0},  {2023, 1, 0, 0},  {2023, 1, 32, 0},
        {0, 1, 1, 0},      {1, 1, 1, 1},     {9999, 12, 31, 1}, {10000, 1, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CalendarIsDate(c.year, c.month, c.day), c.isDate)
            << c.year << "-" << c.month << "-" << c.day;
}

TEST(Clock, NowAndTodayAgreeWithTheSystemClock) {
    // The system clock is read on both sides of ClockNow, so the bounds hold even if midnight UTC
    // passes between the calls.
    std::time_t before = std::time(nullptr);
    uint32_t day = 0, hundredths = 0;
    ClockNow(&day, &hundredths);
    std::time_t after = std::time(nullptr);
    EXPECT_GE(day, CALENDAR_UNIX_EPOCH_DAY + before / 86400);
    EXPECT_LE(day, CALENDAR_UNIX_EPOCH_DAY + after / 86400);
    // A day has 86400 seconds, so its hundredths run from 0 to 8639999.
    EXPECT_LT(hundredths, 8640000u);
    // After a midnight between the two readings the hundredths start again from zero, so they are
    // comparable only on the same day.
    if (day == CALENDAR_UNIX_EPOCH_DAY + before / 86400) {
        EXPECT_GE(hundredths, (before % 86400) * 100);
    }
    /* Local time is at most a day away from UTC. */
    uint32_t today = ClockToday();
    EXPECT_LE(today, day + 1);
    // One is added to today rather than taken from day, which keeps the unsigned arithmetic from
    // going below zero.
    EXPECT_GE(today + 1, day);
}

TEST(Utf8, WellFormedAndMalformedTexts) {
    const struct {
        const char *label;
        // Holds its own length, so the row with a zero byte is passed whole, as three bytes.
        std::string text;
        int32_t valid;
    } cases[] = {
        {"empty", "", 1},
        {"ASCII beyond one word", "plain ASCII text, more than eight bytes", 1},
        {"a zero byte", std::string("a\0b", 3), 1},
        {"two, three and four bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 1},
        {"the last code point", "\xF4\x8F\xBF\xBF", 1},
        {"an overlong two-byte form", "\xC0\x80", 0},
        {"an overlong three-byte form", "\xE0\x80\xAF", 0},
        {"an overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"a surrogate", "\xED\xA0\x80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"a lone continuation byte", "abc\x80", 0},
        {"a sequence cut short at the end", "abc\xE2\x82", 0},
        {"a sequence cut short by ASCII", "\xE2\x82x", 0},
        {"a bad byte after a word of ASCII", "abcdefgh\xFF", 0},
        {"a bad byte in the last word", "abcdefghij\xFFk", 0},
        {"a character in the last word, ASCII after it", "abcdefgh\xE2\x82\xACxyz", 1},
        {"a character cut short in the last word", "abcdefghi\xE2\x82xy", 0},
        {"Latin-1 text", "caf\xE9", 0},
    };
    for (const auto &c : cases) EXPECT_EQ(TextIsUtf8(c.text.data(), c.text.size()), c.valid) << c.label;
}

} // namespace
