/*
 * calendar.cpp - Julian day numbers of the proleptic Gregorian calendar
 * (days and dates by the 400-year era arithmetic, exact for every day
 * number a time value can hold), the clock in those terms, and the UTF-8
 * check. None of them can fail, so they carry no fault point.
 */
#include "hostapi/calendar.h"

#include <cassert>
#include <cstring>
#include <ctime>

namespace {

/* Days of a 400-year era, and from 0000-03-01 to 1970-01-01. */
constexpr int64_t kEraDays = 146097;
constexpr int64_t kEpochFromEra = 719468;
constexpr int64_t kSecondsPerDay = 86400;

bool IsLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

} // namespace

extern "C" int32_t CalendarIsDate(int32_t year, int32_t month, int32_t day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
    return day <= DaysInMonth(year, month) ? 1 : 0;
}

extern "C" uint32_t CalendarDay(int32_t year, int32_t month, int32_t day) {
    assert(month >= 1 && month <= 12);
    int64_t y = int64_t{year} - (month <= 2 ? 1 : 0);
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<uint32_t>(era * kEraDays + doe - kEpochFromEra + CALENDAR_UNIX_EPOCH_DAY);
}

extern "C" void CalendarDate(uint32_t julianDay, int32_t *year, int32_t *month, int32_t *day) {
    int64_t z = int64_t{julianDay} - CALENDAR_UNIX_EPOCH_DAY + kEpochFromEra;
    int64_t era = (z >= 0 ? z : z - (kEraDays - 1)) / kEraDays;
    int64_t doe = z - era * kEraDays;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int32_t d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    int32_t m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *day = d;
    *month = m;
    *year = static_cast<int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

extern "C" void ClockNow(uint32_t *julianDay, uint32_t *hundredths) {
    /* Every save reads the clock: the coarse clock (the time of the last
     * timer tick, a few milliseconds at most behind) is a plain read, and
     * finer than the hundredths kept. */
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    int64_t seconds = ts.tv_sec;
    *julianDay = static_cast<uint32_t>(CALENDAR_UNIX_EPOCH_DAY + seconds / kSecondsPerDay);
    *hundredths = static_cast<uint32_t>((seconds % kSecondsPerDay) * 100 + ts.tv_nsec / 10000000);
}

extern "C" uint32_t ClockToday(void) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return CalendarDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

extern "C" int32_t TextIsUtf8(const char *text, size_t length) {
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const auto *end = p + length;
    while (p < end) {
        /* Runs of ASCII, eight bytes at a time; the last bytes of a text
         * of eight or more as the word that ends it (the bytes before p
         * in it were read already). */
        uint64_t word;
        if (end - p >= 8) {
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080u) == 0) {
                p += 8;
                continue;
            }
        } else if (length >= 8) {
            std::memcpy(&word, end - 8, 8);
            if ((word & 0x8080808080808080u) == 0) return 1;
        }
        unsigned char c = *p;
        if (c < 0x80) {
            p++;
            continue;
        }
        /* The continuation bytes a lead byte needs, and the range of the
         * first of them that keeps the form shortest and within Unicode. */
        size_t n;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c == 0xE0) {
            n = 2;
            lo = 0xA0;
        } else if (c >= 0xE1 && c <= 0xEC) {
            n = 2;
        } else if (c == 0xED) {
            n = 2;
            hi = 0x9F;
        } else if (c >= 0xEE && c <= 0xEF) {
            n = 2;
        } else if (c == 0xF0) {
            n = 3;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            n = 3;
        } else if (c == 0xF4) {
            n = 3;
            hi = 0x8F;
        } else {
            return 0;
        }
        if (static_cast<size_t>(end - p) < n + 1) return 0;
        if (p[1] < lo || p[1] > hi) return 0;
        for (size_t i = 2; i <= n; i++)
            if (p[i] < 0x80 || p[i] > 0xBF) return 0;
        p += n + 1;
    }
    return 1;
}
