#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_LOCAL_TIME_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_LOCAL_TIME_H

// The review's one time base. The service's files hold plant-local times
// without a zone (a day's name, seconds of that day, report times); the
// offset of each comes from the zone the review runs in (TZ), which must be
// the service's. Every table gives a time as ISO 8601 with that offset,
// "2024-03-15T14:38:30+03:00" (with the fraction a plot time carries), so
// that it names one instant whichever zone reads it.

#include <array>
#include <string>

// The offsets of one plant day, looked up once per hour of it: the zone's
// rules change an offset only on a whole hour in any zone a plant is in.
class DayClock {
public:
    explicit DayClock(const std::string& date);  // YYYY-MM-DD

    const std::string& date() const { return m_date; }
    // "2024-03-15T14:38:30+03:00"; a second of day from 86400 on names the
    // next day's midnight onwards.
    std::string iso(double secondOfDay) const;
    // "+03:00" at that second.
    std::string offset(double secondOfDay) const;

private:
    int offsetSeconds(int hour) const;

    std::string m_date;
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
    mutable std::array<int, 24> m_offsets;
    mutable std::array<bool, 24> m_known{};
};

// "+03:00", "-03:30" for an offset east of UTC in seconds.
std::string OffsetText(int seconds);

// A report time "YYYY.MM.DD_HH:MM:SS" as ISO 8601 with its offset; empty for
// "0000.00.00_00:00:00" (no value) or a text that is not a report time.
std::string IsoOfReportTime(const std::string& reportTime);

#endif
