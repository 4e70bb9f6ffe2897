/*
 * Turns the day-by-day trend of each steam generator into three outputs: gnuplot data files and a
 * script drawing one PNG per SG, a script call handing the same values to the page's charts, and
 * the HTML trend page with its creep list and day table. All three place a day at noon of its date
 * through DayX, read values as day.values[sg - 1][row][q], and take a panel's limits from the last
 * day. The gnuplot script names its data and PNG files without a folder, so it must run with
 * workFolder as its current directory, after WriteTrendPlotScript has written the data files
 * there.
 */
#include "tools/steamgen_review/trend_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <sstream>

#include "tools/steamgen_review/day_plots.h"
#include "tools/steamgen_review/local_time.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/plot_range.h"
#include "tools/steamgen_review/review_page.h"
#include "tools/steamgen_review/script_text.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/trend_text.h"

namespace {

// Indexed by row: row 0 blue, row 1 orange, as the page's legend text says.
const char* const kRowFill[kReviewRows] = {"#64b5f6", "#e65100"};
const char* const kAlarmDayColour = "#ffcdd2";
const char* const kNoResultColour = "#e0e0e0";
const char* const kRestartColour = "#37474f";
const char* const kDriftColour = "#ef6c00";
// Seconds per day as a double, the unit of gnuplot's time axis here.
constexpr double kDay = 86400.0;
// The boxes of the two rows stand side by side within their day.
constexpr double kRowShift = 0.2 * kDay;
// With the shift of 0.2 day, row 0's box spans noon - 0.38 to noon - 0.02 day and row 1's noon +
// 0.02 to noon + 0.38, so the two never touch and both stay inside their day.
constexpr double kBoxWidth = 0.36 * kDay;

// x of a day: noon of its date on gnuplot's time axis (UTC seconds; the axis
// shows dates only, so no zone enters).
double DayX(const std::string& date)
{
    // Whole days times 86400 plus half a day, so every x is a multiple of 43200 seconds.
    return static_cast<double>(DayNumber(date)) * kDay + 0.5 * kDay;
}

// Quoted because, with xdata time and timefmt "%s", gnuplot reads time coordinates in set commands
// as strings; "%.0f" writes the whole seconds DayX yields.
std::string X(double x)
{
    char text[32];
    std::snprintf(text, sizeof(text), "\"%.0f\"", x);
    return text;
}

// Needs days non-empty with the earliest date first; the span counts both ends, so 21 days gives a
// tic per day, 60 a weekly tic and 200 one every 28 days.
int TicDays(const std::vector<DayTrend>& days)
{
    const long span = DayNumber(days.back().date) - DayNumber(days.front().date) + 1;
    return span <= 21 ? 1 : span <= 120 ? 7 : 28;
}

// The data file's name appears both where it is written and in the plot command, so both come from
// here.
std::string DataName(int sg)
{
    return "trend_sg" + std::to_string(sg) + ".dat";
}

// Data columns: 1 x, then per row r and quantity q the day's min and max at
// 2 + 6 r + 2 q and 3 + 6 r + 2 q.
int MinColumn(int row, int q)
{
    // Row 1, quantity 2 gives min in column 12 and max in column 13.
    return 2 + 6 * row + 2 * q;
}

// One line per day in the column order MinColumn reads; NaN marks a missing value so gnuplot draws
// no box for it.
std::string TrendData(const std::vector<DayTrend>& days, int sg)
{
    std::ostringstream data;
    for (const DayTrend& day : days) {
        data << ExactNumber(DayX(day.date));
        for (int row = 0; row < kReviewRows; ++row) {
            for (int q = 0; q < kMonitoredCount; ++q) {
                const QuantityDay& values = day.values[sg - 1][row][q];
                data << " " << (values.hasValue ? ExactNumber(values.min) : "NaN") << " "
                     << (values.hasValue ? ExactNumber(values.max) : "NaN");
            }
        }
        data << "\n";
    }
    return data.str();
}

// The extremes of a quantity of an SG over all days; NaN without a value.
void TrendExtremes(const std::vector<DayTrend>& days, int sg, int q, double& low, double& high)
{
    // NaN at the start lets the first value found be taken as is; with no value on any day and row
    // both stay NaN.
    low = NAN;
    high = NAN;
    for (const DayTrend& day : days) {
        for (int row = 0; row < kReviewRows; ++row) {
            const QuantityDay& values = day.values[sg - 1][row][q];
            if (values.hasValue) {
                low = std::isnan(low) ? values.min : std::min(low, values.min);
                high = std::isnan(high) ? values.max : std::max(high, values.max);
            }
        }
    }
}

// The rows of each creep named on a day: "row 0" or "rows 0, 1".
std::map<std::string, std::string> CreepsNamed(const std::vector<Drift>& drifts, int sg, ReportQuantity quantity)
{
    // Keyed by the date text, so drifts named on the same day share one entry; rows are joined in
    // the order of drifts, such as "0, 1".
    std::map<std::string, std::string> named;
    for (const Drift& drift : drifts) {
        if (drift.sg == sg && drift.quantity == quantity) {
            std::string& rows = named[drift.named];
            rows += (rows.empty() ? "" : ", ") + std::to_string(drift.row);
        }
    }
    return named;
}

std::string CreepLabel(const std::string& date, const std::string& rows)
{
    // A rows text longer than one character is a list, hence "rows"; the first five characters of
    // the date are dropped.
    return (rows.size() > 1 ? "rows " : "row ") + rows + " creep named " + date.substr(5);
}

// Writes one multiplot panel for SG sg and quantity q: the y range, shaded days, restart marks,
// creep arrows, then the candlesticks with the limit elements, ending with every object, arrow and
// label unset so the next panel starts bare.
void Panel(std::ostream& script, const std::vector<DayTrend>& days, const std::vector<Drift>& drifts, int sg, int q)
{
    const auto quantity = static_cast<ReportQuantity>(q);
    // The last day's limits set the range and the limit elements for every day shown.
    const Limits limits = days.back().limits[q];
    double low = NAN;
    double high = NAN;
    TrendExtremes(days, sg, q, low, high);
    const PlotRange range = ChoosePlotRange(low, high, limits);
    // Only the bottom panel gets the x label; rotation gets six fixed decimals.
    script << "set ylabel \"" << AxisLabel(quantity) << "\"\n"
           << (q == kMonitoredCount - 1 ? "set xlabel \"plant day\"\n" : "unset xlabel\n")
           << (quantity == ReportQuantity::Rotation ? "set format y \"%.6f\"\n" : "set format y \"%g\"\n")
           << "set yrange [" << ExactNumber(range.from) << ":" << ExactNumber(range.to) << "]\n";
    int object = 0;
    int label = 0;
    bool alarmDays = false;
    bool restartDays = false;
    bool emptyDays = false;
    for (const DayTrend& day : days) {
        const double x = DayX(day.date);
        // A day is an alarm day when either row had an episode of this quantity; alarm red wins
        // over no-result grey, and emptyDays counts only days actually shaded grey, so the legend
        // lists only colours drawn.
        const bool alarm = day.values[sg - 1][0][q].episodes + day.values[sg - 1][1][q].episodes > 0;
        const bool none = day.resultMinutes[sg - 1] == 0;
        if (alarm || none) {
            // The rectangle covers the whole day, midnight to midnight, over the full graph
            // height, behind the boxes.
            script << "set object " << ++object << " rectangle from " << X(x - 0.5 * kDay) << ", graph 0 to "
                   << X(x + 0.5 * kDay) << ", graph 1 behind fillcolor rgb \""
                   << (alarm ? kAlarmDayColour : kNoResultColour) << "\" fillstyle solid 1.0 noborder\n";
            alarmDays = alarmDays || alarm;
            emptyDays = emptyDays || (none && !alarm);
        }
        if (day.restarts > 0) {
            restartDays = true;
            script << "set label " << ++label << " \"\u25b2\" at " << X(x) << ", graph 0.035 center front font \",8\" "
                   << "textcolor rgb \"" << kRestartColour << "\"\n";
        }
    }
    // The day each creep was named; the rows named on one day share a label.
    int arrow = 0;
    // Numbering restarts at 1 in each panel because the previous panel unset all arrows.
    for (const auto& [date, rows] : CreepsNamed(drifts, sg, quantity)) {
        const double x = DayX(date);
        script << "set arrow " << ++arrow << " from " << X(x) << ", graph 0 to " << X(x)
               << ", graph 1 nohead front dashtype 2 linewidth 1.5 linecolor rgb \"" << kDriftColour << "\"\n"
               << "set label " << ++label << " "
               << GnuplotText(CreepLabel(date, rows)) << " at "
               << X(x) << ", graph 1 offset 0,0.45 center font \",9\" textcolor rgb \"" << kDriftColour << "\"\n";
    }
    // Its set commands go into the script before "plot"; the returned clauses are appended after
    // the candlesticks, and it gets the label count reached so far.
    const std::string limitElements = LimitPlotElements(script, limits, range, low, high, quantity, label);
    script << "plot ";
    for (int row = 0; row < kReviewRows; ++row) {
        const int column = MinColumn(row, q);
        // Candlesticks take x:box low:whisker low:whisker high:box high; giving min, min, max, max
        // fills the box from the day's min to its max with no whiskers; row 0 is shifted left, row
        // 1 right.
        script << (row ? ", " : "") << "'" << DataName(sg) << "' using ($1" << (row == 0 ? "-" : "+")
               << ShortNumber(kRowShift) << "):" << column << ":" << column << ":" << column + 1 << ":" << column + 1
               << " with candlesticks fillstyle solid 0.85 linecolor rgb \"" << kRowFill[row] << "\" title \"row "
               << row << " (daily min to max)\"";
    }
    script << limitElements;
    // Legend entries for the shading and restart marks appear only in the first panel, not in each
    // one.
    if (q == 0 && alarmDays) {
        script << ", keyentry with boxes fillcolor rgb \"" << kAlarmDayColour
               << "\" fillstyle solid 1.0 title \"alarm day\"";
    }
    if (q == 0 && emptyDays) {
        script << ", keyentry with boxes fillcolor rgb \"" << kNoResultColour
               << "\" fillstyle solid 1.0 title \"no result\"";
    }
    if (q == 0 && restartDays) {
        script << ", keyentry with points pointtype 9 pointsize 1 linecolor rgb \"" << kRestartColour
               << "\" title \"restart\"";
    }
    // Without this, rectangles, arrows and labels would carry over into the next panel of the
    // multiplot.
    script << "\nunset object\nunset arrow\nunset label\n";
}

std::string MarginCell(const DayTrend& day, int sg)
{
    // The quantity of the SG nearest its limits, relative to its band.
    double nearest = HUGE_VAL;
    std::string text = "-";
    bool past = false;
    for (int q = 0; q < kMonitoredCount; ++q) {
        for (int row = 0; row < kReviewRows; ++row) {
            const Margin margin = SmallestMargin(day.values[sg - 1][row][q], day.limits[q]);
            const double half = 0.5 * (day.limits[q].upper - day.limits[q].lower);
            if (margin.known && margin.value / half < nearest) {
                nearest = margin.value / half;
                const auto quantity = static_cast<ReportQuantity>(q);
                text = std::string(QuantityName(quantity)) + " row " + std::to_string(row) + " " +
                       ShortNumber(margin.value) + " " + QuantityUnit(quantity);
                past = margin.value < 0.0;
            }
        }
    }
    // The class "past" marks a margin below zero, a value beyond its limit.
    return std::string("<td class=\"nowrap") + (past ? " past" : "") + "\">" + HtmlEscape(text) + "</td>";
}

}  // namespace

// In SG order, so names[sg - 1] is the PNG that SG's panels are written to.
std::vector<std::string> TrendPlotNames()
{
    std::vector<std::string> names;
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        names.push_back("trend_sg" + std::to_string(sg) + ".png");
    }
    return names;
}

bool WriteTrendPlotScript(const std::vector<DayTrend>& days, const std::vector<Drift>& drifts,
                          const std::string& workFolder, std::string& script, std::string& error)
{
    // No days: an empty script, true, and no data file written.
    if (days.empty()) {
        script.clear();
        return true;
    }
    std::ostringstream commands;
    // From midnight before the first day to midnight after the last, so the outer boxes are not
    // cut.
    const double from = DayX(days.front().date) - 0.5 * kDay;
    const double to = DayX(days.back().date) + 0.5 * kDay;
    const std::vector<std::string> names = TrendPlotNames();
    commands << "set xdata time\nset timefmt \"%s\"\nset format x \"%m-%d\"\n"
             << "set xrange [" << X(from) << ":" << X(to) << "]\n"
             // A tic at the noon of every day, week or month of days: each
             // names the day its boxes stand on.
             << "set xtics " << X(DayX(days.front().date)) << ", " << ShortNumber(TicDays(days) * kDay) << "\n"
             << "set mxtics 1\n"
             << "set boxwidth " << ShortNumber(kBoxWidth) << " absolute\n";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        // Each SG's data file is written before its commands refer to it; on the first failure
        // error is set, the script is left unchanged, and files already written remain.
        if (!WriteWholeFile(workFolder + "/" + DataName(sg), TrendData(days, sg), error)) {
            return false;
        }
        // Each SG sets the terminal and a new output, so its three panels land in their own PNG;
        // "set output" afterwards closes that file.
        commands << "set terminal pngcairo size 1400,1100 font \"sans,11\" background rgb \"white\"\n"
                 << "set output '" << names[sg - 1] << "'\n"
                 << "set multiplot layout 3,1 title "
                 << GnuplotText("SG " + std::to_string(sg) + ", " + days.front().date + " to " + days.back().date +
                                ": each day's band of values per row")
                 << " font \",14\" margins 0.095,0.80,0.07,0.91 spacing 0,0.075\n";
        for (int q = 0; q < kMonitoredCount; ++q) {
            Panel(commands, days, drifts, sg, q);
        }
        commands << "unset multiplot\nset output\n";
    }
    script = commands.str();
    return true;
}

// Builds a reviewTrend({...}) call: quantity labels, days as date, prefix and x, restart day
// indices, and per SG the min/max pairs in row-then-quantity order, the no-result and per-quantity
// alarm day indices, the panel settings and the creeps as quantity, x and label. Day indices are
// positions in days.
std::string TrendDataScript(const std::vector<DayTrend>& days, const std::vector<Drift>& drifts)
{
    std::ostringstream data;
    data << "reviewTrend({\"quantities\":[";
    for (int q = 0; q < kMonitoredCount; ++q) {
        data << (q ? "," : "") << ScriptString(AxisLabel(static_cast<ReportQuantity>(q)));
    }
    data << "],\n\"days\":[";
    std::string restartDays;
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Noon of the date in UTC milliseconds: the chart's x.
        data << (i ? ",\n[" : "[") << ScriptString(days[i].date) << "," << ScriptString(days[i].prefix) << ","
             << ScriptNumber(1000.0 * DayX(days[i].date)) << "]";
        if (days[i].restarts > 0) {
            restartDays += (restartDays.empty() ? "" : ",") + std::to_string(i);
        }
    }
    data << "],\n\"restartDays\":[" << restartDays << "],\n\"sgs\":[";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        data << (sg > 1 ? ",\n{" : "\n{") << "\"values\":[";
        std::string noResult;
        std::array<std::string, kMonitoredCount> alarmDays;
        for (std::size_t i = 0; i < days.size(); ++i) {
            data << (i ? ",\n[" : "[");
            for (int row = 0; row < kReviewRows; ++row) {
                for (int q = 0; q < kMonitoredCount; ++q) {
                    const QuantityDay& values = days[i].values[sg - 1][row][q];
                    data << (row || q ? "," : "") << ScriptNumber(values.hasValue ? values.min : NAN) << ","
                         << ScriptNumber(values.hasValue ? values.max : NAN);
                }
            }
            data << "]";
            for (int q = 0; q < kMonitoredCount; ++q) {
                if (days[i].values[sg - 1][0][q].episodes + days[i].values[sg - 1][1][q].episodes > 0) {
                    alarmDays[q] += (alarmDays[q].empty() ? "" : ",") + std::to_string(i);
                }
            }
            if (days[i].resultMinutes[sg - 1] == 0) {
                noResult += (noResult.empty() ? "" : ",") + std::to_string(i);
            }
        }
        data << "],\n\"noResultDays\":[" << noResult << "],\"alarmDays\":[";
        for (int q = 0; q < kMonitoredCount; ++q) {
            data << (q ? ",[" : "[") << alarmDays[q] << "]";
        }
        data << "],\n\"panels\":[";
        std::string creeps;
        for (int q = 0; q < kMonitoredCount; ++q) {
            const auto quantity = static_cast<ReportQuantity>(q);
            double low = NAN;
            double high = NAN;
            TrendExtremes(days, sg, q, low, high);
            data << (q ? "," : "") << PanelScript(low, high, days.back().limits[q], quantity);
            for (const auto& [date, rows] : CreepsNamed(drifts, sg, quantity)) {
                creeps += std::string(creeps.empty() ? "[" : ",[") + std::to_string(q) + "," +
                          ScriptNumber(1000.0 * DayX(date)) + "," + ScriptString(CreepLabel(date, rows)) + "]";
            }
        }
        data << "],\n\"creeps\":[" << creeps << "]}";
    }
    data << "]});\n";
    return data.str();
}

// Works with no days too: the heading says "0 days" and the table has only its header. An empty
// plotProblem means the charts exist and are shown; otherwise its text is shown instead.
std::string TrendPage(const std::string& outputFolder, const std::vector<DayTrend>& days,
                      const std::vector<Drift>& drifts, const std::string& plotProblem)
{
    std::ostringstream page;
    page << PageHead("Trend \u2013 steam-generator displacement", plotProblem.empty());
    page << "<nav><a href=\"index.html\">all days</a></nav>\n<h1 class=\"trend\">Trend over "
         << days.size() << (days.size() == 1 ? " day" : " days");
    if (!days.empty()) {
        page << ", " << days.front().date << " to " << days.back().date;
    }
    page << "</h1>\n<p class=\"muted\">Output folder " << HtmlEscape(outputFolder)
         << ". Per day, steam generator, row and quantity the day's values from the plot minutes, the day charts "
            "and the movement reports. Times in the tables are ISO 8601 with the offset of the zone the review ran "
            "in.</p>\n";

    page << "<h2 id=\"creeps\">Creeping toward a limit</h2>\n";
    // Below kDriftLeastDays days no creep list is shown, whatever drifts holds.
    if (days.size() < static_cast<std::size_t>(kDriftLeastDays)) {
        page << "<p>Too few days to judge (" << kDriftLeastDays << " needed).</p>\n";
    } else if (drifts.empty()) {
        page << "<p>No row's daily margin to a limit shrinks steadily.</p>\n";
    } else {
        page << "<ul class=\"creeps\">\n";
        for (const Drift& drift : drifts) {
            page << "<li class=\"creep\" data-sg=\"" << drift.sg << "\" data-row=\"" << drift.row
                 << "\" data-quantity=\"" << QuantityName(drift.quantity) << "\" data-named=\"" << drift.named
                 << "\">" << HtmlEscape(DriftText(drift)) << "</li>\n";
        }
        page << "</ul>\n";
    }
    page << "<p class=\"muted\">Named when, over the last " << kDriftWindowDays << " days, a row's daily margin "
         << "to a limit fell steadily (on at least " << kDriftLeastDays << " days with results) and at that rate "
         << "reaches the limit within " << kDriftHorizonDays << " days; judged each day from the days up to it.</p>\n";

    page << "<h2 id=\"plots\">Per steam generator</h2>\n";
    if (plotProblem.empty()) {
        page << "<p class=\"muted\">Each day's band from its lowest to its highest value, row 0 left (blue), row 1 "
                "right (orange). Red: a day with an alarm episode of that quantity; grey: a day without any result "
                "of the SG; \u25b2: a restart of the service; orange dashed: the day a creep was named. Click a day "
                "for its page.</p>\n"
             << ChartsElement("trend.data.js");
    } else {
        page << "<p class=\"warning plots-missing\">No plots: " << HtmlEscape(plotProblem) << "</p>\n";
    }

    page << "<h2 id=\"days\">Days</h2>\n<table class=\"trend-days\">\n<tr><th>day</th><th>state</th><th>restarts</th>"
            "<th>alarm episodes</th>";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        page << "<th>SG " << sg << " nearest its limits</th>";
    }
    page << "<th>minutes without result (SG 1 / 2 / 3 / 4)</th><th>minutes flagged</th></tr>\n";
    for (const DayTrend& day : days) {
        std::string missing;
        int flagged = 0;
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            // noResultMinutes takes the 1-based SG number, while the arrays are indexed by sg - 1.
            missing += (sg > 1 ? " / " : "") + std::to_string(day.noResultMinutes(sg));
            // Flagged minutes of both rows of every SG add up to one count per day.
            flagged += day.flaggedMinutes[sg - 1][0] + day.flaggedMinutes[sg - 1][1];
        }
        // A day with any alarm episode gets the row class "alarm"; its date links to the day's own
        // page, prefix plus ".html".
        page << "<tr class=\"day" << (day.episodes > 0 ? " alarm" : "") << "\" data-date=\"" << day.date
             << "\"><td class=\"date nowrap\"><a href=\"" << day.prefix << ".html\">" << day.date << "</a></td><td>"
             << HtmlEscape(day.state) << "</td><td class=\"number\">" << day.restarts << "</td><td class=\"number\">"
             << day.episodes << "</td>";
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            page << MarginCell(day, sg);
        }
        page << "<td>" << missing << "</td><td class=\"number\">" << flagged << "</td></tr>\n";
    }
    page << "</table>\n<p class=\"muted\">Nearest its limits: the row and quantity of the SG whose day came "
            "closest to a limit relative to its permissible band, and that margin (negative: past the limit). The "
            "whole table is trend.csv of --csv.</p>\n</body>\n</html>\n";
    return page.str();
}
