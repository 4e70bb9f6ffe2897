/*
 * Builds a timespec from local calendar fields through mktime, so the clock tests can feed the
 * same wall-clock time under whichever zone is set.
 */
#ifndef STEAMGEN_TESTS_REPORT_REPORT_CLOCK_FIXTURE_H
#define STEAMGEN_TESTS_REPORT_REPORT_CLOCK_FIXTURE_H

#include <time.h>

#include <ctime>
#include <string>

#include "support/test_support.h"

// The time stamp of a local wall-clock time in the zone in force.
inline struct timespec LocalStamp(int year, int month, int day, int hour, int minute, int second,
                                  long nanoseconds = 0)
{
    struct tm local {};
    // struct tm counts years from 1900 and months from zero, so March 2012 becomes 112 and 2.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies to this date.
    local.tm_isdst = -1;
    struct timespec stamp {};
    stamp.tv_sec = mktime(&local);
    stamp.tv_nsec = nanoseconds;
    return stamp;
}

#endif
