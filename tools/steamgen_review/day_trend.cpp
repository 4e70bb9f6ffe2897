/*
 * Condenses one reviewed day into a small DayTrend. Every value the day holds (plot minutes,
 * data-file charts, registrations and report extremes) goes through Offer into a per SG, row and
 * quantity max and min with their seconds, beside minute counts, alarm figures and episode edges.
 * SmallestMargin reads a QuantityDay against the limits, and StandingAlarmsOfDays passes each
 * day's edges on in the days' order. TrendText and TrendFromText share one field order through
 * VisitNumbers, so a field added there changes both directions at once.
 */
#include "tools/steamgen_review/day_trend.h"

#include <cmath>
#include <algorithm>
#include <bitset>
#include <cstdlib>
#include <sstream>

#include "tools/steamgen_review/drift_finder.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// Widens the day's max and min by one value, skipping NaN. The first value sets both extremes at
// once. On a tie the earlier second wins: with max 5 at second 100, offering 5 at 60 moves
// maxSecond to 60.
void Offer(QuantityDay& day, double value, double second)
{
    if (std::isnan(value)) {
        return;
    }
    if (!day.hasValue) {
        // Keeps the episode count the entry already holds.
        day = QuantityDay{true, value, second, value, second, day.episodes};
        return;
    }
    // The earliest of equal extremes: the moment the value was first reached.
    if (value > day.max || (value == day.max && second < day.maxSecond)) {
        day.max = value;
        day.maxSecond = second;
    }
    if (value < day.min || (value == day.min && second < day.minSecond)) {
        day.min = value;
        day.minSecond = second;
    }
}

// Takes the trend's quantity index (0 lateral, 1 squeezing, 2 rotation, as the plot loop fills
// them) to its position in a chart record.
int ChartIndexOf(int quantity)
{
    // Chart records hold {rotation, squeezing, lateral}.
    static const int index[kMonitoredCount] = {kValueLateral, kValueSqueezing, kValueRotation};
    return index[quantity];
}

}  // namespace

// Compares the room below the upper limit with the room above the lower one and keeps the smaller;
// a tie goes to the upper limit. With limits -10..10, max 7 and min -9, upper gives 3 and lower 1,
// so the margin is 1 at minSecond, measured to -10.
Margin SmallestMargin(const QuantityDay& day, const Limits& limits)
{
    Margin margin;
    if (!day.hasValue) {
        return margin;
    }
    margin.known = true;
    const double upper = limits.upper - day.max;
    const double lower = day.min - limits.lower;
    if (upper <= lower) {
        margin.value = upper;
        margin.second = day.maxSecond;
        margin.limit = limits.upper;
    } else {
        margin.value = lower;
        margin.second = day.minSecond;
        margin.limit = limits.lower;
    }
    return margin;
}

DayTrend TrendOfDay(const DayReview& day)
{
    DayTrend trend;
    trend.date = day.date;
    trend.prefix = day.prefix;
    trend.state = DayState(day);
    trend.lives = day.runMarks.lives;
    trend.restarts = day.runMarks.restarts;
    trend.fromRunLog = day.runMarks.fromRunLog;
    for (const WarmupSpan& span : day.runMarks.warmups) {
        // Each warm-up span is rounded to whole minutes before it is added.
        trend.warmupMinutes += static_cast<int>(std::lround((span.last - span.first) / kSecondsPerMinute));
    }
    trend.episodes = static_cast<int>(day.episodes.size());
    trend.alarms = AlarmFiguresOfDay(day);
    trend.edges = EpisodeEdgesOfDay(day);
    for (int q = 0; q < kMonitoredCount; ++q) {
        auto found = day.limits.find(static_cast<ReportQuantity>(q));
        // A quantity without a limit from the reports takes the service's default.
        trend.limits[q] = found != day.limits.end() ? found->second : DefaultLimits(static_cast<ReportQuantity>(q));
    }

    constexpr int kMinutes = kSecondsPerDay / kSecondsPerMinute;
    std::bitset<kMinutes> anyMinutes;
    std::array<std::bitset<kMinutes>, kReviewSteamgens> sgMinutes;
    int lastMinute = -1;
    for (const MinuteLine& line : day.minutes) {
        // Seconds are truncated to their minute; a second at or past the day's end is held in the
        // last minute, 1439.
        const int minute = std::min(kMinutes - 1, static_cast<int>(line.second) / kSecondsPerMinute);
        anyMinutes.set(minute);
        lastMinute = std::max(lastMinute, minute);
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            if (!line.present[sg]) {
                continue;
            }
            sgMinutes[sg].set(minute);
            for (int row = 0; row < kReviewRows; ++row) {
                const PlotRow& values = line.blocks[sg].rows[row];
                Offer(trend.values[sg][row][0], values.lateral.value, line.second);
                Offer(trend.values[sg][row][1], values.squeezing.value, line.second);
                Offer(trend.values[sg][row][2], values.rotation.value, line.second);
            }
        }
    }
    for (const ChartSample& sample : day.movementChart) {
        for (int q = 0; q < kMonitoredCount; ++q) {
            // Chart samples number SGs 1..4 and give their time as the second of the day.
            Offer(trend.values[sample.sg - 1][sample.row][q], sample.values[ChartIndexOf(q)], sample.time);
        }
    }
    for (const Registration& registration : day.registrations) {
        Offer(trend.values[registration.sg - 1][registration.row][static_cast<int>(registration.quantity)],
              registration.value, registration.time);
    }
    for (const auto& [key, extremes] : day.extremes) {
        const auto& [sg, row, quantity] = key;
        // Only the three monitored quantities have a trend slot.
        if (static_cast<int>(quantity) >= kMonitoredCount) {
            continue;
        }
        QuantityDay& values = trend.values[sg - 1][row][static_cast<int>(quantity)];
        for (const ReportExtreme* extreme : {&extremes.max, &extremes.min}) {
            // An extreme without a recorded time gets -1, so it is never offered.
            const double second = extreme->recorded() ? ReportSecond(extreme->time, day.date) : -1.0;
            if (second >= 0.0) {
                Offer(values, extreme->value, second);
            }
        }
    }
    for (const AlarmEpisode& episode : day.episodes) {
        ++trend.values[episode.sg - 1][episode.row][static_cast<int>(episode.quantity)].episodes;
    }

    // A live day covers its minutes up to its last one; any other day the
    // whole day, so that the hours the service did not run count as without
    // result.
    trend.minutesOfDay = day.live ? lastMinute + 1 : kMinutes;
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        trend.resultMinutes[sg] = static_cast<int>(sgMinutes[sg].count());
    }
    // Counts the covered minutes in which no SG had a block.
    trend.unmonitoredMinutes = trend.minutesOfDay - static_cast<int>(anyMinutes.count());
    for (const auto& [key, spans] : day.flagged) {
        for (const Span& span : spans) {
            // Adds the plot moments of every flag-0 span; spans are per (sg, row) with sg from 1.
            trend.flaggedMinutes[key.first - 1][key.second] += span.count;
        }
    }
    return trend;
}

std::vector<int> StandingAlarmsOfDays(const std::vector<DayTrend>& days)
{
    std::vector<long> numbers;
    std::vector<DayEpisodeEdges> edges;
    for (const DayTrend& day : days) {
        // Dates become day numbers, so StandingAlarms can tell which days follow each other.
        numbers.push_back(DayNumber(day.date));
        edges.push_back(day.edges);
    }
    return StandingAlarms(numbers, edges);
}

namespace {

// The numbers of a day's line in a fixed order, for both directions.
template <typename Visit>
void VisitNumbers(DayTrend& day, Visit visit)
{
    // Every field passes as a double. An int or bool is copied in, visited and written back, so
    // writing leaves it unchanged and reading stores the parsed number. The order of the calls is
    // the layout of the text.
    double number = 0.0;
    auto visitInt = [&](int& value) {
        number = value;
        visit(number);
        value = static_cast<int>(number);
    };
    visitInt(day.minutesOfDay);
    visitInt(day.lives);
    visitInt(day.restarts);
    int fromRunLog = day.fromRunLog ? 1 : 0;
    visitInt(fromRunLog);
    day.fromRunLog = fromRunLog != 0;
    visitInt(day.warmupMinutes);
    visitInt(day.episodes);
    visitInt(day.unmonitoredMinutes);
    for (Limits& limits : day.limits) {
        visit(limits.lower);
        visit(limits.upper);
    }
    for (auto& rows : day.values) {
        for (auto& quantities : rows) {
            for (QuantityDay& values : quantities) {
                int hasValue = values.hasValue ? 1 : 0;
                visitInt(hasValue);
                values.hasValue = hasValue != 0;
                visit(values.max);
                visit(values.maxSecond);
                visit(values.min);
                visit(values.minSecond);
                visitInt(values.episodes);
            }
        }
    }
    for (int& minutes : day.resultMinutes) {
        visitInt(minutes);
    }
    for (auto& rows : day.flaggedMinutes) {
        for (int& minutes : rows) {
            visitInt(minutes);
        }
    }
    visitInt(day.alarms.onsets);
    visitInt(day.alarms.peakTenMinutes);
    visitInt(day.alarms.chattering);
    visitInt(day.alarms.standing);
    visit(day.alarms.resultSeconds);
    visit(day.alarms.alarmSeconds);
    for (auto& rows : day.edges) {
        for (auto& quantities : rows) {
            for (EpisodeEdges& edge : quantities) {
                visit(edge.openAtEndSince);
                visit(edge.openAtStartUntil);
            }
        }
    }
}

}  // namespace

std::string TrendText(const DayTrend& day)
{
    // VisitNumbers writes the fields back, so it works on a copy of the const day.
    DayTrend copy = day;
    std::string numbers;
    // Numbers are joined by single spaces; ExactNumber is what makes each one read back to the
    // same bits.
    VisitNumbers(copy, [&](double& value) { numbers += (numbers.empty() ? "" : " ") + ExactNumber(value); });
    return day.date + "\n" + day.prefix + "\n" + day.state + "\n" + numbers + "\n";
}

bool TrendFromText(const std::string& text, DayTrend& day)
{
    // The text is four lines: date, prefix, state and the numbers.
    std::istringstream lines(text);
    std::string numbers;
    if (!std::getline(lines, day.date) || !std::getline(lines, day.prefix) || !std::getline(lines, day.state) ||
        !std::getline(lines, numbers)) {
        return false;
    }
    const char* at = numbers.c_str();
    bool ok = true;
    VisitNumbers(day, [&](double& value) {
        char* end = nullptr;
        value = std::strtod(at, &end);
        // A number that strtod cannot read fails the whole text, including a line with too few
        // numbers. strtod skips the spaces before each number.
        ok = ok && end != at;
        at = end;
    });
    // Anything left after the last number, even a trailing space, rejects the text.
    return ok && *at == '\0';
}
