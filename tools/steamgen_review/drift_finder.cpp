/*
 * Finds slow creeps of a row's daily extreme toward a limit. For each steam generator, row,
 * monitored quantity and side, it turns the days' values into margins to the limit and slides a
 * window of under kDriftWindowDays over them. FitWindow fits each window with a Theil-Sen rate and
 * Kendall's tau. A window that passes the tests names a new drift or extends the open one, and a
 * gap of a whole window closes it. FindDrifts then merges every series' drifts by naming day,
 * using DayNumber and DateOfDayNumber to count days between dates.
 */
#include "tools/steamgen_review/drift_finder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// One day that has a value: its day number and its margin to the limit, which is positive while
// the value is still inside the limit.
struct Point {
    long day = 0;
    double margin = 0.0;
};

// Reorders values in place and needs at least one element. For an even count, the other middle
// value is the largest of the lower half: {4,1,3,2} puts 3 at index 2, the largest of the first
// two is 2, and the result is 2.5.
double Median(std::vector<double>& values)
{
    const std::size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    const double upper = values[middle];
    if (values.size() % 2 == 1) {
        return upper;
    }
    return 0.5 * (upper + *std::max_element(values.begin(), values.begin() + middle));
}

// tau is the count of rising pairs minus falling pairs over all pairs, so pairs with equal margins
// pull it toward 0.
struct Fit {
    double rate = 0.0;      // per day
    double tau = 0.0;
    double atLast = 0.0;    // the fitted margin on the window's last day
};

// Works on points[first..last] inclusive, giving n(n-1)/2 pairs; seven points give 21 slopes.
Fit FitWindow(const std::vector<Point>& points, std::size_t first, std::size_t last)
{
    std::vector<double> slopes;
    int concordant = 0;
    int discordant = 0;
    for (std::size_t i = first; i <= last; ++i) {
        for (std::size_t j = i + 1; j <= last; ++j) {
            const double rise = points[j].margin - points[i].margin;
            slopes.push_back(rise / static_cast<double>(points[j].day - points[i].day));
            concordant += rise > 0.0;
            discordant += rise < 0.0;
        }
    }
    Fit fit;
    const double pairs = static_cast<double>(slopes.size());
    fit.rate = Median(slopes);
    fit.tau = (concordant - discordant) / pairs;
    std::vector<double> intercepts;
    for (std::size_t i = first; i <= last; ++i) {
        // Each point is carried along the fitted rate to the window's last day. For a margin of 10
        // five days before the last day at rate -0.5: 10 - (-0.5)(-5) = 7.5.
        intercepts.push_back(points[i].margin - fit.rate * static_cast<double>(points[i].day - points[last].day));
    }
    fit.atLast = Median(intercepts);
    return fit;
}

// sg counts from 1. upper measures the daily maximum against the upper limit, otherwise the
// minimum against the lower. drifts must be empty on entry, because the closing loop fills in
// every drift it holds.
void FollowSeries(const std::vector<DayTrend>& days, int sg, int row, int q, bool upper, std::vector<Drift>& drifts)
{
    std::vector<Point> points;
    std::vector<std::size_t> dayOf;  // index into days
    for (std::size_t d = 0; d < days.size(); ++d) {
        const QuantityDay& values = days[d].values[sg - 1][row][q];
        if (values.hasValue) {
            const Limits& limits = days[d].limits[q];
            // Each day's margin uses that day's own limits, so a limit change moves the margin.
            points.push_back(Point{DayNumber(days[d].date), upper ? limits.upper - values.max : values.min - limits.lower});
            dayOf.push_back(d);
        }
    }
    // drifts holds this series' drifts only; the one still open is its last.
    bool open = false;
    std::size_t first = 0;
    for (std::size_t last = 0; last < points.size(); ++last) {
        // Keeps the span under the window: with the last point on day 20, points before day 7
        // leave.
        while (points[last].day - points[first].day >= kDriftWindowDays) {
            ++first;
        }
        const Limits& limits = days[dayOf[last]].limits[q];
        const double halfBand = 0.5 * (limits.upper - limits.lower);
        bool named = false;
        Fit fit;
        // Counts days that have a value, not calendar days.
        if (last - first + 1 >= static_cast<std::size_t>(kDriftLeastDays)) {
            fit = FitWindow(points, first, last);
            // The fitted fall over the window's span. At rate -0.2 over 13 days it is 2.6, which
            // passes against a half-band of 40 (5 % is 2).
            const double fall = -fit.rate * static_cast<double>(points[last].day - points[first].day);
            // The horizon test divides the margin on the last day by the speed. A margin of 6 at
            // -0.2 per day is reached in 30 days, which is within 60. A margin at or below zero is
            // already past.
            named = fit.rate < 0.0 && fit.tau <= kDriftSteadiness && fall >= kDriftLeastFall * halfBand &&
                    (fit.atLast <= 0.0 || fit.atLast / -fit.rate <= kDriftHorizonDays);
        }
        if (!named) {
            // A creep that paused for a whole window is over; a new one is
            // named anew.
            if (open && points[last].day - DayNumber(drifts.back().lastNamed) >= kDriftWindowDays) {
                // Once closed, the next named day starts a separate drift with fresh naming
                // fields.
                open = false;
            }
            continue;
        }
        const std::string date = days[dayOf[last]].date;
        // While a drift is open, a named day moves only lastNamed, and the fields set at naming
        // keep their first values.
        if (!open) {
            open = true;
            Drift drift;
            drift.sg = sg;
            drift.row = row;
            drift.quantity = static_cast<ReportQuantity>(q);
            drift.limit = upper ? limits.upper : limits.lower;
            drift.since = days[dayOf[first]].date;
            drift.named = date;
            drift.namedMargin = points[last].margin;
            drift.namedRate = fit.rate;
            if (fit.atLast > 0.0) {
                // Rounds up to a whole day: a margin of 6 at -0.25 per day gives day + 24.
                drift.projected =
                    DateOfDayNumber(points[last].day + static_cast<long>(std::ceil(fit.atLast / -fit.rate)));
            }
            drifts.push_back(drift);
        }
        drifts.back().lastNamed = date;
    }
    // The series' last value applies to every drift in it. firstAlarm is the first day from since
    // on that has an episode or an extreme past the limit, and it may come before the naming day.
    for (Drift& drift : drifts) {
        drift.lastDate = days[dayOf.back()].date;
        drift.lastMargin = points.back().margin;
        for (std::size_t d = 0; d < days.size(); ++d) {
            const QuantityDay& values = days[d].values[sg - 1][row][q];
            const bool past = upper ? values.hasValue && values.max > days[d].limits[q].upper
                                    : values.hasValue && values.min < days[d].limits[q].lower;
            // YYYY-MM-DD strings compare in date order.
            if (days[d].date >= drift.since && (values.episodes > 0 || past)) {
                drift.firstAlarm = days[d].date;
                break;
            }
        }
    }
}

}  // namespace

// timegm reads the fields as UTC, so no zone or daylight change shifts the count: "1970-01-02"
// gives 1. A text that does not parse gives 0, the same as 1970-01-01.
long DayNumber(const std::string& date)
{
    struct tm day {};
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d", &day.tm_year, &day.tm_mon, &day.tm_mday) != 3) {
        return 0;
    }
    day.tm_year -= 1900;
    day.tm_mon -= 1;
    return static_cast<long>(timegm(&day) / 86400);
}

// The inverse of DayNumber, using gmtime_r in UTC.
std::string DateOfDayNumber(long day)
{
    const time_t at = static_cast<time_t>(day) * 86400;
    struct tm date {};
    gmtime_r(&at, &date);
    char text[48];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    return text;
}

// Walks every series, upper side before lower, collecting each one's drifts separately so
// FollowSeries starts with an empty vector.
std::vector<Drift> FindDrifts(const std::vector<DayTrend>& days)
{
    std::vector<Drift> drifts;
    if (days.empty()) {
        return drifts;
    }
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        for (int row = 0; row < kReviewRows; ++row) {
            for (int q = 0; q < kMonitoredCount; ++q) {
                for (bool upper : {true, false}) {
                    std::vector<Drift> found;
                    FollowSeries(days, sg, row, q, upper, found);
                    drifts.insert(drifts.end(), found.begin(), found.end());
                }
            }
        }
    }
    // The stable sort keeps the walk order among drifts named on the same day.
    std::stable_sort(drifts.begin(), drifts.end(), [](const Drift& a, const Drift& b) { return a.named < b.named; });
    return drifts;
}
