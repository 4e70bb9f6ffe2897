#ifndef STEAMGEN_TESTS_REPORT_REPORT_CLOCK_FIXTURE_H
#define STEAMGEN_TESTS_REPORT_REPORT_CLOCK_FIXTURE_H

#include <time.h>

#include <ctime>
#include <memory>
#include <string>

#include "support/test_support.h"

// Puts the process into a time zone for the scope (TZ + tzset) and back.
// POSIX zone strings need no zone database: "MSK-3" is three hours east of
// UTC, "NST3:30" three and a half hours west.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone) : m_env(new ScopedEnv("TZ", zone)) { tzset(); }
    ~ScopedTimeZone()
    {
        m_env.reset();
        tzset();
    }

private:
    std::unique_ptr<ScopedEnv> m_env;
};

// The time stamp of a local wall-clock time in the zone in force.
inline struct timespec LocalStamp(int year, int month, int day, int hour, int minute, int second,
                                  long nanoseconds = 0)
{
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    struct timespec stamp {};
    stamp.tv_sec = mktime(&local);
    stamp.tv_nsec = nanoseconds;
    return stamp;
}

#endif
