#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DRIFT_FINDER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DRIFT_FINDER_H

// Names a slow creep toward a limit before the limit is reached: the margin
// of a row's daily extreme to a limit (the daily maximum to the upper limit,
// the minimum to the lower) shrinking day after day. Judged as of every day
// from that day and the ones before it only, so the day a creep is named is
// the day a person reading the trend then could have caught it:
//
// - over the last two weeks (kDriftWindowDays) at least kDriftLeastDays days
//   with a value;
// - their margins fall steadily: Kendall's tau at most -0.6 (most pairs of
//   days later-and-smaller), and by at least 5 % of the half-band over the
//   window (a quiet row's noise does not);
// - at the robust rate (Theil-Sen: the median of the day-to-day slopes of all
//   pairs, which one odd day such as an outage does not move) the limit is
//   reached within kDriftHorizonDays days, or already was.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_trend.h"

constexpr int kDriftWindowDays = 14;
constexpr int kDriftLeastDays = 7;
constexpr int kDriftHorizonDays = 60;
constexpr double kDriftSteadiness = -0.6;
constexpr double kDriftLeastFall = 0.05;  // of the half-band over the window

struct Drift {
    int sg = 0;
    int row = 0;
    ReportQuantity quantity = ReportQuantity::Lateral;
    double limit = 0.0;  // the limit it creeps toward
    std::string since;   // the first day of the window it was named on
    std::string named;   // the day it was first named
    double namedMargin = 0.0;
    double namedRate = 0.0;  // margin change per day (negative)
    std::string projected;   // the day the limit would be reached, as of the naming; empty when already past
    std::string lastNamed;   // the latest day on which it was still named
    double lastMargin = 0.0; // margin on the folder's last day with a value
    std::string lastDate;
    std::string firstAlarm;  // the first alarm day of this row and quantity from since on; empty for none
};

// days: in date order.
std::vector<Drift> FindDrifts(const std::vector<DayTrend>& days);

// Days since 1970-01-01 of a date YYYY-MM-DD (the calendar, no zone).
long DayNumber(const std::string& date);
std::string DateOfDayNumber(long day);

#endif
