#include "tools/steamgen_review/local_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "tools/steamgen_review/run_log_reader.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// The zone's offset at a local time, as mktime settles it: a time the zone
// skips (the hour a clock is put forward) takes the offset after the change,
// and one it repeats the offset mktime picks. The service names its times
// from localtime, so neither reaches a file from an ordinary run.
int ZoneOffset(int year, int month, int day, int hour, int minute, int second)
{
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    if (mktime(&local) == static_cast<time_t>(-1)) {
        return 0;
    }
    return static_cast<int>(local.tm_gmtoff);
}

}  // namespace

std::string OffsetText(int seconds)
{
    const int magnitude = seconds < 0 ? -seconds : seconds;
    char text[16];
    std::snprintf(text, sizeof(text), "%c%02d:%02d", seconds < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60);
    return text;
}

DayClock::DayClock(const std::string& date) : m_date(date)
{
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &m_year, &m_month, &m_day) != 3) {
        m_year = 1970;
        m_month = 1;
        m_day = 1;
    }
}

int DayClock::offsetSeconds(int hour) const
{
    if (!m_known[hour]) {
        m_offsets[hour] = ZoneOffset(m_year, m_month, m_day, hour, 30, 0);
        m_known[hour] = true;
    }
    return m_offsets[hour];
}

std::string DayClock::offset(double secondOfDay) const
{
    const int hour = static_cast<int>(std::floor(secondOfDay / 3600.0));
    return OffsetText(offsetSeconds(hour < 0 ? 0 : hour > 23 ? 23 : hour));
}

std::string DayClock::iso(double secondOfDay) const
{
    if (secondOfDay >= kSecondsPerDay || secondOfDay < 0.0) {
        // Midnight of the next day (the end of a span reaching it): a date
        // of its own, so the calendar decides it.
        struct tm local {};
        local.tm_year = m_year - 1900;
        local.tm_mon = m_month - 1;
        local.tm_mday = m_day;
        local.tm_isdst = -1;
        local.tm_sec = static_cast<int>(std::floor(secondOfDay));
        mktime(&local);
        char text[48];
        std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        return text + OffsetText(static_cast<int>(local.tm_gmtoff));
    }
    return m_date + "T" + ClockTime(secondOfDay) + offset(secondOfDay);
}

std::string IsoOfReportTime(const std::string& reportTime)
{
    ReportClock clock;
    if (!ParseReportTime(reportTime, clock) || clock.year == 0) {
        return "";
    }
    char text[48];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", clock.year, clock.month, clock.day, clock.hour,
                  clock.minute, clock.second);
    return text + OffsetText(ZoneOffset(clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second));
}
