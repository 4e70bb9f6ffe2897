#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_TIME_OF_DAY_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_TIME_OF_DAY_H

// Times of the plant's own day as the service's files give them: seconds
// from local midnight of the service's time zone, shown as a clock time.

#include <string>

constexpr int kSecondsPerDay = 86400;
constexpr int kSecondsPerMinute = 60;

// "14:38:20", with the fraction when the second has one ("01:00:00.5").
std::string ClockTime(double secondOfDay);
// "14:38" for minute 878 of the day.
std::string ClockMinute(int minuteOfDay);
// "21:30–22:09" (inclusive minutes), or "21:30" for a single minute.
std::string MinuteSpan(int firstMinute, int lastMinute);

#endif
