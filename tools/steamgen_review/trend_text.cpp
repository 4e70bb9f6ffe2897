/*
 * Prints the trend review as console text. DriftText turns one named creep into a sentence, and
 * WriteDrifts lists the creeps only once enough days exist for one to be seen. WriteTrendTable
 * prints a header, the creeps, and one summary line per day. It then prints a table for each steam
 * generator and quantity, with one line per day and row. Fixed-width columns come from Pad, and
 * margins are measured with SmallestMargin against each day's own limits.
 */
#include "tools/steamgen_review/trend_text.h"

#include <cmath>
#include <cstdio>

#include "tools/steamgen_review/local_time.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/summary_text.h"

namespace {

std::string Pad(const std::string& text, std::size_t width)
{
    // A text at or over its width still gets one trailing space, so columns never run together;
    // e.g. Pad("state", 13) adds 8 spaces, while a 14-character text gets just one.
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

const char* QuantityTitle(ReportQuantity quantity)
{
    switch (quantity) {
    case ReportQuantity::Lateral:
        return "lateral displacement";
    case ReportQuantity::Squeezing:
        return "squeezing";
    // Any quantity other than lateral and squeezing is titled rotation.
    default:
        return "rotation";
    }
}

std::string Signed(double value)
{
    // Only positive values get a plus sign; zero gets none.
    return (value > 0.0 ? "+" : "") + ShortNumber(value);
}

}  // namespace

std::string DriftText(const Drift& drift)
{
    const char* unit = QuantityUnit(drift.quantity);
    // namedRate is negated so that a margin falling by 0.2 per day reads as "shrinking 0.2".
    std::string text = "SG " + std::to_string(drift.sg) + " row " + std::to_string(drift.row) + " " +
                       QuantityName(drift.quantity) + " creeping toward " + Signed(drift.limit) + " " + unit +
                       ": named " + drift.named + " (steady since " + drift.since + "), margin " +
                       ShortNumber(drift.namedMargin) + " " + unit + ", shrinking " + ShortNumber(-drift.namedRate) +
                       " " + unit + "/day";
    // An empty projected date means no date is left to reach, because the margin is already past
    // the limit.
    text += drift.projected.empty() ? ", already past the limit" : ", limit in reach about " + drift.projected;
    text += "; on " + drift.lastDate + " margin " + ShortNumber(drift.lastMargin) + " " + unit;
    text += drift.firstAlarm.empty() ? ", no alarm yet" : ", first alarm " + drift.firstAlarm;
    return text;
}

void WriteDrifts(std::ostream& out, const std::vector<Drift>& drifts, std::size_t days)
{
    // Below kDriftLeastDays the section is skipped entirely, not even "none" is printed.
    if (days < static_cast<std::size_t>(kDriftLeastDays)) {
        return;
    }
    out << "Creeping toward a limit (a row's daily margin to a limit shrinking steadily over up to "
        << kDriftWindowDays << " days):" << (drifts.empty() ? " none" : "") << std::endl;
    for (const Drift& drift : drifts) {
        out << "  " << DriftText(drift) << std::endl;
    }
}

void WriteTrendTable(std::ostream& out, const std::string& folder, const std::vector<DayTrend>& days,
                     const std::vector<Drift>& drifts)
{
    out << "Trend of output folder " << folder << ": " << days.size() << (days.size() == 1 ? " day" : " days");
    if (!days.empty()) {
        out << ", " << days.front().date << " to " << days.back().date;
    }
    out << " (times ISO 8601 with the offset of the zone TZ gives this review)" << std::endl << std::endl;
    WriteDrifts(out, drifts, days.size());
    // Same condition as in WriteDrifts, so the blank line appears only when the creep section was
    // printed.
    if (days.size() >= static_cast<std::size_t>(kDriftLeastDays)) {
        out << std::endl;
    }

    // One count per day, indexed in the same order as days; episodes standing over 24 hours are
    // counted across day boundaries.
    const std::vector<int> standing = StandingAlarmsOfDays(days);
    out << "Days:" << std::endl;
    out << "  " << Pad("date", 12) << Pad("state", 13) << Pad("lives", 7) << Pad("restarts", 10)
        << Pad("warm-up min", 13) << Pad("alarm episodes", 16) << Pad("min without result SG 1/2/3/4", 31)
        << Pad("alarms/10 min", 15) << Pad("peak/10 min", 13) << Pad("chattering", 12) << Pad("standing", 10)
        << "in alarm" << std::endl;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const DayTrend& day = days[i];
        std::string missing;
        // Builds one cell such as "0/12/0/3", the minutes without a result for SG 1 through
        // kReviewSteamgens.
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            missing += (sg > 1 ? "/" : "") + std::to_string(day.noResultMinutes(sg));
        }
        char rate[32];
        // %.3g keeps three significant digits, e.g. 0.12345 prints as 0.123; the share below is
        // scaled to percent, so 0.0421 prints as "4.21 %".
        std::snprintf(rate, sizeof rate, "%.3g", day.alarms.averagePerTenMinutes());
        char share[32];
        std::snprintf(share, sizeof share, "%.3g %%", 100.0 * day.alarms.shareInAlarm());
        out << "  " << Pad(day.date, 12) << Pad(day.state, 13) << Pad(std::to_string(day.lives), 7)
            << Pad(std::to_string(day.restarts), 10)
            << Pad(day.fromRunLog ? std::to_string(day.warmupMinutes) : "-", 13)
            << Pad(std::to_string(day.episodes), 16) << Pad(missing, 31) << Pad(rate, 15)
            << Pad(std::to_string(day.alarms.peakTenMinutes), 13) << Pad(std::to_string(day.alarms.chattering), 12)
            << Pad(std::to_string(standing[i]), 10) << share << std::endl;
    }
    out << "  (alarms per 10 minutes: the episodes begun in the day over its time with results, and the most in "
           "one 10-minute period; chattering: quantities of rows with three raw onsets or more within a minute; "
           "standing: episodes that stood over 24 hours, across days; in alarm: share of the time with results)"
        << std::endl;

    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        for (int q = 0; q < kMonitoredCount; ++q) {
            const auto quantity = static_cast<ReportQuantity>(q);
            // The heading shows the last day's limits, or the defaults when there are no days; the
            // rows below use each day's own limits, so their margins can differ from the heading
            // if the limits changed.
            const Limits limits = days.empty() ? DefaultLimits(quantity) : days.back().limits[q];
            out << std::endl
                << "SG " << sg << " " << QuantityTitle(quantity) << ", " << QuantityUnit(quantity) << " (permissible "
                << ShortNumber(limits.lower) << " .. " << Signed(limits.upper) << ")" << std::endl;
            out << "  " << Pad("date", 12) << Pad("row", 5) << Pad("max", 12) << Pad("min", 12) << Pad("margin", 12)
                << Pad("to", 8) << Pad("margin at", 27) << Pad("episodes", 10) << Pad("no result", 11) << "flagged"
                << std::endl;
            for (const DayTrend& day : days) {
                // A clock per day turns the margin's second of that day into an ISO 8601 time with
                // its zone offset.
                const DayClock clock(day.date);
                for (int row = 0; row < kReviewRows; ++row) {
                    // Rows without a value print "-" for max, min and margin; margin.known gates
                    // the margin columns separately.
                    const QuantityDay& values = day.at(sg, row, quantity);
                    const Margin margin = SmallestMargin(values, day.limits[q]);
                    out << "  " << Pad(day.date, 12) << Pad(std::to_string(row), 5)
                        << Pad(values.hasValue ? ShortNumber(values.max) : "-", 12)
                        << Pad(values.hasValue ? ShortNumber(values.min) : "-", 12)
                        << Pad(margin.known ? ShortNumber(margin.value) : "-", 12)
                        << Pad(margin.known ? Signed(margin.limit) : "-", 8)
                        << Pad(margin.known ? clock.iso(margin.second) : "-", 27)
                        << Pad(std::to_string(values.episodes), 10)
                        << Pad(std::to_string(day.noResultMinutes(sg)) + " min", 11)
                        << day.flaggedMinutes[sg - 1][row] << " min" << std::endl;
                }
            }
        }
    }
}
