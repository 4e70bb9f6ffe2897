/*
 * Formats seconds and minutes of the plant day as clock text by plain division and zero padding,
 * with no range check: 90000 seconds gives "25:00:00".
 */
#include "tools/steamgen_review/time_of_day.h"

#include <cmath>
#include <cstdio>

std::string ClockTime(double secondOfDay)
{
    // The floor splits whole seconds from the fraction, so 3600.5 gives "01:00:00" and a fraction
    // of 0.5.
    const double whole = std::floor(secondOfDay);
    const long second = static_cast<long>(whole);
    char text[48];
    std::snprintf(text, sizeof(text), "%02ld:%02ld:%02ld", second / 3600, second / 60 % 60, second % 60);
    std::string clock = text;
    // For 0.5, "%.6g" writes "0.5", and dropping its first character leaves the ".5" that is
    // appended.
    const double fraction = secondOfDay - whole;
    if (fraction > 0.0) {
        // The plot time carries at most 9 significant digits in all.
        std::snprintf(text, sizeof(text), "%.6g", fraction);
        clock += std::string(text).substr(1);  // ".5"
    }
    return clock;
}

std::string ClockMinute(int minuteOfDay)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
    return text;
}

std::string MinuteSpan(int firstMinute, int lastMinute)
{
    if (firstMinute == lastMinute) {
        return ClockMinute(firstMinute);
    }
    return ClockMinute(firstMinute) + "\u2013" + ClockMinute(lastMinute);
}
