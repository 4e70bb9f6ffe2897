#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_TREND_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_TREND_H

// One day of the long view: per steam generator, row and monitored quantity
// the day's maximum and minimum with their seconds, the smallest margin to the
// permissible limits, the alarm episodes, and per SG and row the minutes
// without result and flagged incorrect. A few hundred bytes, so that a year
// of days is held while the day reviews themselves are dropped one by one.
//
// The extremes are the farthest of every value the day's files hold: the
// movement reports' registered extremes (every computed step, 6 digits), the
// data files' day charts (thinned, exact) and the plot minutes.

#include <array>
#include <string>
#include <vector>

#include "tools/steamgen_review/alarm_figures.h"
#include "tools/steamgen_review/day_review.h"

struct QuantityDay {
    bool hasValue = false;
    double max = 0.0;
    double maxSecond = 0.0;
    double min = 0.0;
    double minSecond = 0.0;
    int episodes = 0;
};

// The smallest distance of a day's values to a limit: negative when a value
// lay past it.
struct Margin {
    bool known = false;
    double value = 0.0;
    double second = 0.0;  // of the extreme that gives it
    double limit = 0.0;   // the limit it is measured to
};
Margin SmallestMargin(const QuantityDay& day, const Limits& limits);

struct DayTrend {
    std::string date;    // YYYY-MM-DD
    std::string prefix;  // qrm2_YYYY_MM_DD
    std::string state;   // DayState
    int minutesOfDay = 0;  // the minutes it covers: the whole day, or up to the last minute of a live day
    int lives = 0;
    int restarts = 0;
    bool fromRunLog = false;
    int warmupMinutes = 0;
    int episodes = 0;
    std::array<Limits, kMonitoredCount> limits{};
    std::array<std::array<std::array<QuantityDay, kMonitoredCount>, kReviewRows>, kReviewSteamgens> values{};
    std::array<int, kReviewSteamgens> resultMinutes{};  // minutes with the SG's block
    int unmonitoredMinutes = 0;                         // minutes without a block of any SG
    std::array<std::array<int, kReviewRows>, kReviewSteamgens> flaggedMinutes{};
    AlarmFigures alarms;     // its standing figure is the day's own (StandingAlarms counts over days)
    DayEpisodeEdges edges;   // for StandingAlarms

    const QuantityDay& at(int sg, int row, ReportQuantity quantity) const
    {
        return values[sg - 1][row][static_cast<int>(quantity)];
    }
    int noResultMinutes(int sg) const { return minutesOfDay - resultMinutes[sg - 1]; }
};

DayTrend TrendOfDay(const DayReview& day);

// StandingAlarms over the days of the long view, in their order.
std::vector<int> StandingAlarmsOfDays(const std::vector<DayTrend>& days);

// A day's line of the long view as text, and back: what a later run takes
// for a finished day whose files did not change (page_cache.h) instead of
// reading them again. Every number reads back to the same bits. False for a
// text that is not one.
std::string TrendText(const DayTrend& day);
bool TrendFromText(const std::string& text, DayTrend& day);

#endif
