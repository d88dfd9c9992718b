/*
 * intl_fixture.h - helpers of the conversion tests: conventions reset
 * around each test, and Julian day numbers computed independently of the
 * host (through the standard calendar).
 */
#ifndef TESTS_PLATFORM_INTL_FIXTURE_H
#define TESTS_PLATFORM_INTL_FIXTURE_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>

#include "host/hcore.h"
#include "host/host_records.h"
#include "hostapi/platform.h"

namespace intltest {

class Conventions : public testing::Test {
protected:
    void SetUp() override { HostIntlReset(); }
    void TearDown() override { HostIntlReset(); }
};

/* Julian day number of a Gregorian date: days since 1970-01-01 plus the
 * day number of that date. */
inline uint32_t Jdn(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    const sys_days days{year{y} / month{m} / day{d}};
    return uint32_t(days.time_since_epoch().count() + 2440588);
}

constexpr int64_t Hms(int h, int m, int s = 0, int hundredths = 0) {
    return ((h * 60 + m) * 60 + s) * 100 + hundredths;
}

/* The host's record with the given leading word and date separator. */
inline void RecordWith(uint8_t *record, uint16_t flags, const char *dateSeparator) {
    ASSERT_EQ(IntlGetSettings(record, INTL_SIZE), 0);
    IntlSetFlags(record, flags);
    std::memset(record + INTL_DATE_SEPARATOR, 0, INTL_SEPARATOR_ROOM);
    std::memcpy(record + INTL_DATE_SEPARATOR, dateSeparator, std::strlen(dateSeparator));
}

} // namespace intltest

#endif
