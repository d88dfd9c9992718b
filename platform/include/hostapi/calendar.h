/*
 * hostapi/calendar.h - the host's one calendar, its clock and its check of
 * UTF-8 text. A time value (host/host_types.h) counts its day as a Julian
 * day number of the proleptic Gregorian calendar and its time of day in
 * hundredths of a second; the formula language, the store, the text-to-
 * time conversion and host programs all reckon with these, so that a
 * date reads the same wherever it is written or shown.
 *
 * The filter module never includes this header.
 */
#ifndef HOSTAPI_CALENDAR_H
#define HOSTAPI_CALENDAR_H

#include <stddef.h>

#include "host/host_types.h"

HOST_EXTERN_C_BEGIN

/* The Julian day number of 1970-01-01, the day the system clock counts from. */
#define CALENDAR_UNIX_EPOCH_DAY 2440588

/* 1 when year-month-day is a date of the years 1 to 9999. */
HOST_API int32_t CalendarIsDate(int32_t year, int32_t month, int32_t day);
/* The Julian day number of a date: any year, month 1 to 12, day 1 to the
 * month's last (as CalendarIsDate checks for the years 1 to 9999). */
HOST_API uint32_t CalendarDay(int32_t year, int32_t month, int32_t day);
/* The date of a Julian day number. */
HOST_API void CalendarDate(uint32_t julianDay, int32_t *year, int32_t *month, int32_t *day);

/* The current time in UTC: its Julian day and the hundredths of a second
 * since that day's midnight. */
HOST_API void ClockNow(uint32_t *julianDay, uint32_t *hundredths);
/* Today's Julian day in the local time zone. */
HOST_API uint32_t ClockToday(void);

/* 1 when the length bytes at text are well-formed UTF-8: no overlong
 * form, no surrogate, nothing past U+10FFFF, no sequence cut short; a
 * zero byte is a character like any other. */
HOST_API int32_t TextIsUtf8(const char *text, size_t length);

HOST_EXTERN_C_END

#endif
