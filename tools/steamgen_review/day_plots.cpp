/*
 * Turns a DayReview into gnuplot input for the printable day picture. WriteDayPlotScript first
 * writes into the work folder one data file per SG (minute values, broken by blank lines) and one
 * onset file per SG and monitored quantity. It then builds a script of three stacked panels under
 * one shared x range set by AxisCommands. OverviewPanel gives each panel a y-range from
 * DataExtremes and ChoosePlotRange, shaded warm-up spans, dashed vertical marks with labels above
 * the panel, and limit lines or off-scale limit labels. Each panel numbers its objects, arrows and
 * labels from zero and unsets them after its plot command, so the next panel of the multiplot
 * starts bare.
 */
#include "tools/steamgen_review/day_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/plot_range.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// Colours: the four SGs; limits and alarm onsets; restarts; warm-up spans.
const char* const kSteamgenColours[kReviewSteamgens] = {"#1565c0", "#ef6c00", "#2e7d32", "#6a1b9a"};
const char* const kLimitColour = "#b71c1c";
const char* const kOnsetColour = "#d50000";
const char* const kRunColour = "#37474f";
const char* const kWarmupColour = "#e1f5fe";

// A plot moment this much later than the one before (no block of any SG in
// between) breaks the line: the curve never bridges a missing minute.
constexpr double kLongestStep = 1.5 * kSecondsPerMinute;

// Marks closer than this share of the time axis share one label.
constexpr double kLabelJoin = 0.06;
// A label character's width as a share of the panel's width (9 pt text on
// the narrower of the images, with room to spare).
constexpr double kLabelCharacterWidth = 0.0085;

// Data file columns: 1 second of day, then per row lateral, squeezing,
// rotation (rows 0 and 1).
int Column(int row, ReportQuantity quantity)
{
    // Column 1 is the second of day, so row 0 takes columns 2 to 4 and row 1 takes 5 to 7, in the
    // order SteamgenData writes them. Example: row 1, squeezing gives 2 + 3 * 1 + 1 = 6.
    const int offset = quantity == ReportQuantity::Lateral ? 0 : quantity == ReportQuantity::Squeezing ? 1 : 2;
    return 2 + 3 * row + offset;
}

// A time coordinate of gnuplot's time axis: the second of day as a quoted
// text in the "%s" time format.
std::string At(double second)
{
    // The quotes make gnuplot parse the number as a time string under timefmt "%s", keeping three
    // decimals; e.g. 36000 becomes "36000.000".
    char text[32];
    std::snprintf(text, sizeof(text), "\"%.3f\"", second);
    return text;
}

std::string SteamgenDataName(const DayReview& day, int sg)
{
    // A relative name such as prefix + "_sg2.dat". The script refers to the file by this same
    // name, so it matches the written file only when gnuplot runs in the work folder
    // WriteDayPlotScript writes into.
    return day.prefix + "_sg" + std::to_string(sg) + ".dat";
}

std::string OnsetDataName(const DayReview& day, int sg, ReportQuantity quantity)
{
    // The quantity's enumerator number is part of the name, which gives each SG one onset file per
    // monitored quantity.
    return day.prefix + "_sg" + std::to_string(sg) + "_onsets" + std::to_string(static_cast<int>(quantity)) + ".dat";
}

const PlotValue& ValueOf(const PlotRow& row, ReportQuantity quantity)
{
    return quantity == ReportQuantity::Lateral     ? row.lateral
           : quantity == ReportQuantity::Squeezing ? row.squeezing
                                                   : row.rotation;
}

// The minute values of one SG; a blank line wherever the SG has no value.
std::string SteamgenData(const DayReview& day, int sg)
{
    // broken starts true so the file never begins with a blank line, and a stretch of absent
    // minutes yields only one blank line; gnuplot lifts the pen at each blank line.
    std::ostringstream data;
    bool broken = true;
    double last = -1.0;
    for (const MinuteLine& line : day.minutes) {
        if (!line.present[sg - 1]) {
            if (!broken) {
                data << "\n";
                broken = true;
            }
            continue;
        }
        // A present minute more than 90 s after the last one written also breaks the line, e.g.
        // 36000 followed by 36120, even when every line in between held this SG.
        if (!broken && line.second - last > kLongestStep) {
            data << "\n";
        }
        const PlotBlock& block = line.blocks[sg - 1];
        data << ShortNumber(line.second);
        for (int row = 0; row < kReviewRows; ++row) {
            for (const PlotValue* value : {&block.rows[row].lateral, &block.rows[row].squeezing,
                                           &block.rows[row].rotation}) {
                // A non-finite value is written as NaN, which gnuplot leaves out of the curve; a
                // finite one keeps the plot file's own text.
                data << " " << (std::isfinite(value->value) ? value->text : "NaN");
            }
        }
        data << "\n";
        broken = false;
        last = line.second;
    }
    return data.str();
}

// The x range: the hours the day's minutes cover.
void TimeRange(const DayReview& day, double& from, double& to, double& tics)
{
    // With no minutes the axis spans the whole day, which gives tics every 7200 s.
    from = 0.0;
    to = kSecondsPerDay;
    if (!day.minutes.empty()) {
        // Whole hours around the minutes, at least one. Example: minutes from 30000 s (08:20) to
        // 39900 s (11:05) give from = 28800, to = ceil(39901 / 3600) h = 43200, four hours, so
        // tics every 1800 s. The + 1 gives a last minute exactly on an hour room up to the next
        // hour instead of the right edge.
        from = std::floor(day.minutes.front().second / 3600.0) * 3600.0;
        to = std::max(from + 3600.0, std::ceil((day.minutes.back().second + 1.0) / 3600.0) * 3600.0);
    }
    const double hours = (to - from) / 3600.0;
    tics = hours <= 2 ? 600.0 : hours <= 6 ? 1800.0 : hours <= 12 ? 3600.0 : 7200.0;
}

void AxisCommands(std::ostream& script, const DayReview& day)
{
    double from = 0.0;
    double to = 0.0;
    double tics = 0.0;
    TimeRange(day, from, to, tics);
    // Set once before the panels; no panel unsets them, so all three share this x axis.
    script << "set xrange [" << At(from) << ":" << At(to) << "]\n"
           << "set xtics " << At(from) << ", " << ShortNumber(tics) << "\n"
           << "set mxtics 2\n";
}

// A vertical mark across the panel with its text above the panel.
struct Mark {
    double second = 0.0;
    std::string text;
    const char* colour = kOnsetColour;
};

// Lines for every mark, and labels above the panel: marks close together in
// time share one label, and a label that would run into the one before it
// goes on a second line above.
void MarkCommands(std::ostream& script, std::vector<Mark> marks, const DayReview& day, int& object)
{
    double from = 0.0;
    double to = 0.0;
    double tics = 0.0;
    TimeRange(day, from, to, tics);
    // Stable, so marks of the same second keep the order they were added in (run boundaries before
    // onsets), which fixes the order of their texts in a shared label.
    std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.second < b.second; });
    // Example: over 24 hours the join is 0.06 * 86400 = 5184 s, so marks up to about 86 minutes
    // after a group's first mark share its label.
    const double join = kLabelJoin * (to - from);
    double lineEnds[2] = {-HUGE_VAL, -HUGE_VAL};  // where the last label of each line ends, in seconds
    for (std::size_t i = 0; i < marks.size();) {
        std::size_t j = i;
        std::string text;
        // Distances are measured from the group's first mark, not chained: marks at 0, 3000 and
        // 6000 s with a join of 5184 s form two groups.
        while (j < marks.size() && marks[j].second - marks[i].second <= join) {
            // Every mark gets its own arrow even when its text goes into a shared label. object
            // counts the arrows, and each group's label takes the number of the group's last
            // arrow, so label numbers never exceed object and LimitPlotElements can continue after
            // it.
            script << "set arrow " << ++object << " from " << At(marks[j].second) << ", graph 0 to "
                   << At(marks[j].second) << ", graph 1 nohead front dashtype 3 linewidth 1.2 linecolor rgb \""
                   << marks[j].colour << "\"\n";
            // A text already contained in the label is not added again, so identical marks in one
            // group show once.
            if (text.find(marks[j].text) == std::string::npos) {
                text += (text.empty() ? "" : ", ") + marks[j].text;
            }
            ++j;
        }
        const double start = marks[i].second;
        // The lower line is used when the label starts past the end of that line's last label,
        // otherwise the upper line when that one is clear; when both would collide it falls back
        // to the lower line. The end is estimated from the character count: a 16-character label
        // over 24 hours reaches 16 * 0.0085 * 86400 ≈ 11750 s past its start.
        const int line = start > lineEnds[0] ? 0 : start > lineEnds[1] ? 1 : 0;
        lineEnds[line] = start + kLabelCharacterWidth * static_cast<double>(text.size()) * (to - from);
        script << "set label " << object << " " << GnuplotText(text) << " at " << At(start) << ", graph 1 offset 0,"
               << (line == 0 ? "0.45" : "1.45") << " left font \",9\" textcolor rgb \"" << marks[i].colour << "\"\n";
        i = j;
    }
}

void ShadeSpan(std::ostream& script, double first, double last, const char* colour, int& object)
{
    script << "set object " << ++object << " rectangle from " << At(first) << ", graph 0 to " << At(last)
           << ", graph 1 behind fillcolor rgb \"" << colour << "\" fillstyle solid 1.0 noborder\n";
}

std::vector<Mark> RunBoundaryMarks(const DayReview& day)
{
    std::vector<Mark> marks;
    for (const RunMark& mark : day.runMarks.marks) {
        // Only boundary marks become vertical lines; the label is the kind's name followed by the
        // clock time.
        if (mark.boundary()) {
            const char* word = RunMarkKindName(mark.kind);
            marks.push_back(Mark{mark.second, std::string(word) + " " + ClockTime(mark.second), kRunColour});
        }
    }
    return marks;
}

// Warm-up spans, shaded behind; true when there is one.
bool WarmupCommands(std::ostream& script, const DayReview& day, int& object)
{
    for (const WarmupSpan& span : day.runMarks.warmups) {
        // A span is drawn at least one minute wide, so a span whose first and last are equal stays
        // visible.
        ShadeSpan(script, span.first, std::max(span.last, span.first + kSecondsPerMinute), kWarmupColour, object);
    }
    // The first panel uses this result to decide whether the key gets a warm-up entry.
    return !day.runMarks.warmups.empty();
}

std::string PanelHead(const DayReview& day, ReportQuantity quantity, const PlotRange& range)
{
    std::ostringstream head;
    head << "set ylabel \"" << AxisLabel(quantity) << "\"\n";
    // Only the rotation panel, drawn last and so at the bottom, carries the x label with the date.
    // Its y tics use six decimals because its values and limits, such as 0.002, are small.
    head << (quantity == ReportQuantity::Rotation ? "set xlabel \"time of day (" + day.date + ")\"\n"
                                                  : std::string("unset xlabel\n"));
    head << (quantity == ReportQuantity::Rotation ? "set format y \"%.6f\"\n" : "set format y \"%g\"\n");
    head << "set yrange [" << ExactNumber(range.from) << ":" << ExactNumber(range.to) << "]\n";
    return head.str();
}

void OverviewPanel(std::ostream& script, const DayReview& day, ReportQuantity quantity)
{
    const Limits limits = day.limits.at(quantity);
    const bool firstPanel = quantity == ReportQuantity::Lateral;
    double low = 0.0;
    double high = 0.0;
    // All SGs (onlySg 0) and their onset values take part, so the range is chosen from the onset
    // points as well as the curves.
    DataExtremes(day, 0, quantity, low, high);
    const PlotRange range = ChoosePlotRange(low, high, limits);
    script << PanelHead(day, quantity, range);
    // object numbers the warm-up rectangles. arrow numbers the mark arrows and then, through
    // LimitPlotElements, the labels. Both restart at 0 in every panel because the panel before
    // ended with unset object, arrow and label.
    int object = 0;
    const bool warmup = WarmupCommands(script, day, object);
    std::vector<Mark> marks = RunBoundaryMarks(day);
    for (const AlarmEpisode& episode : day.episodes) {
        if (episode.quantity == quantity) {
            marks.push_back(Mark{episode.onset, "SG " + std::to_string(episode.sg) + " " + ClockTime(episode.onset),
                                 kOnsetColour});
        }
    }
    int arrow = 0;
    MarkCommands(script, marks, day, arrow);
    // The off-scale labels are written now because set commands must come before plot; the
    // returned limit lines are appended to the plot command below.
    const std::string limitElements = LimitPlotElements(script, limits, range, low, high, quantity, arrow);
    script << "plot ";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        for (int row = 0; row < kReviewRows; ++row) {
            // Each SG draws two curves in its colour: row 0 thick and solid, row 1 thin and
            // dashed. Only the lateral panel titles them, so the key lists the eight curves once.
            script << (sg > 1 || row > 0 ? ", " : "") << "'" << SteamgenDataName(day, sg)
                   << "' using 1:" << Column(row, quantity) << " with lines linewidth " << (row == 0 ? 3.5 : 1.2)
                   << " dashtype " << (row == 0 ? 1 : 2) << " linecolor rgb \"" << kSteamgenColours[sg - 1] << "\" ";
            script << (firstPanel ? "title \"SG " + std::to_string(sg) + " row " + std::to_string(row) + "\""
                                  : std::string("notitle"));
        }
    }
    script << limitElements;
    // Every SG has an onset file for every quantity, but only the files of SGs with an episode of
    // this quantity are plotted, so plot is never given an empty file.
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        const bool sgOnset = std::any_of(day.episodes.begin(), day.episodes.end(), [&](const AlarmEpisode& e) {
            return e.quantity == quantity && e.sg == sg;
        });
        if (sgOnset) {
            script << ", '" << OnsetDataName(day, sg, quantity)
                   << "' using 1:2 with points pointtype 7 pointsize 1.1 linecolor rgb \"" << kOnsetColour
                   << "\" title \"alarm onset (SG " << sg << ")\"";
        }
    }
    if (firstPanel && warmup) {
        // keyentry puts a warm-up swatch in the key without any data behind it.
        script << ", keyentry with boxes fillcolor rgb \"" << kWarmupColour
               << "\" fillstyle solid 1.0 title \"warm-up\"";
    }
    script << "\nunset object\nunset arrow\nunset label\n";
}

// Three panels under a title, with room above each for its labels.
std::string PanelLayout(const std::string& title)
{
    // The right margin at 0.80 leaves room for the key that PlotScriptHead places at screen 0.815.
    // The top at 0.91 and the spacing between panels leave room for the mark labels above each
    // panel.
    return "set multiplot layout 3,1 title " + GnuplotText(title) +
           " font \",14\" margins 0.095,0.80,0.07,0.91 spacing 0,0.075\n";
}

}  // namespace

void DataExtremes(const DayReview& day, int onlySg, ReportQuantity quantity, double& low, double& high)
{
    // NaN stands for no value seen yet. Only finite values count, so when none is finite both
    // results stay NaN.
    low = NAN;
    high = NAN;
    auto take = [&](double value) {
        if (std::isfinite(value)) {
            low = std::isnan(low) ? value : std::min(low, value);
            high = std::isnan(high) ? value : std::max(high, value);
        }
    };
    for (const MinuteLine& line : day.minutes) {
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            if ((onlySg == 0 || sg == onlySg) && line.present[sg - 1]) {
                for (int row = 0; row < kReviewRows; ++row) {
                    take(ValueOf(line.blocks[sg - 1].rows[row], quantity).value);
                }
            }
        }
    }
    for (const AlarmEpisode& episode : day.episodes) {
        if ((onlySg == 0 || episode.sg == onlySg) && episode.quantity == quantity) {
            take(episode.onsetValue);
        }
    }
}

const char* AxisLabel(ReportQuantity quantity)
{
    switch (quantity) {
    case ReportQuantity::Lateral:
        return "lateral displacement, mm";
    case ReportQuantity::Squeezing:
        return "squeezing, mm";
    default:
        return "rotation, rad";
    }
}

std::string LimitTitle(const Limits& limits, ReportQuantity quantity)
{
    // Symmetric limits (lower equal to minus upper) print as ± upper, e.g. "limits ±10 mm"; any
    // others as "limits lower / upper" with the unit.
    if (-limits.lower == limits.upper) {
        return "limits \u00b1" + ShortNumber(limits.upper) + " " + QuantityUnit(quantity);
    }
    return "limits " + ShortNumber(limits.lower) + " / " + ShortNumber(limits.upper) + " " + QuantityUnit(quantity);
}

std::string LimitPlotElements(std::ostream& script, const Limits& limits, const PlotRange& range, double low,
                              double high, ReportQuantity quantity, int& label)
{
    std::ostringstream elements;
    bool titled = false;
    // Upper first, then lower. Each limit inside the range becomes a constant horizontal line, and
    // only the first of them is titled, so the key shows a single limits entry.
    for (double limit : {limits.upper, limits.lower}) {
        if (limit >= range.from && limit <= range.to) {
            elements << ", " << ShortNumber(limit) << " with lines dashtype 2 linewidth 1.5 linecolor rgb \""
                     << kLimitColour << "\" "
                     << (titled ? "notitle" : "title " + GnuplotText(LimitTitle(limits, quantity)));
            titled = true;
        }
    }
    for (const EdgeLabel& edge : OffScaleLimits(limits, range, low, high, quantity)) {
        script << "set label " << ++label << " " << GnuplotText(edge.text) << " at graph 0.99, graph "
               << ShortNumber(edge.graphY) << " right front font \",9\" textcolor rgb \"" << kLimitColour << "\"\n";
    }
    // When neither limit lies inside the range, a keyentry still names the limits in the key,
    // marked off scale.
    if (!titled) {
        elements << ", keyentry with lines dashtype 2 linewidth 1.5 linecolor rgb \"" << kLimitColour << "\" title "
                 << GnuplotText(LimitTitle(limits, quantity) + " (off scale)");
    }
    return elements.str();
}

std::string GnuplotText(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string DayPictureName(const std::string& prefix)
{
    return prefix + ".png";
}

std::string PlotScriptHead()
{
    // With timefmt "%s", gnuplot reads every coordinate At writes as seconds since the epoch, and
    // values under a day fall on its first day, so "%H:%M" prints the clock time.
    return "set encoding utf8\n"
           "set xdata time\n"
           "set timefmt \"%s\"\n"
           "set format x \"%H:%M\"\n"
           "set grid xtics ytics mxtics linecolor rgb \"#c8c8c8\" linewidth 0.5, linecolor rgb \"#e4e4e4\" "
           "linewidth 0.5\n"
           // The key in the right margin, beside its panel's top.
           "set key at screen 0.815, graph 1.0 left top vertical Left reverse samplen 2.5 spacing 1.1\n";
}

bool WriteDayPlotScript(const DayReview& day, const std::string& workFolder, std::string& script,
                        std::string& error)
{
    // The first write that fails returns false with its reason; files written before it stay, and
    // script is left as it was.
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        if (!WriteWholeFile(workFolder + "/" + SteamgenDataName(day, sg), SteamgenData(day, sg), error)) {
            return false;
        }
        // Every SG gets an onset file for each monitored quantity, empty when it has no episode of
        // that quantity.
        for (int q = 0; q < kMonitoredCount; ++q) {
            const auto quantity = static_cast<ReportQuantity>(q);
            std::ostringstream onsets;
            for (const AlarmEpisode& episode : day.episodes) {
                if (episode.sg == sg && episode.quantity == quantity) {
                    // One line per onset: its second, then its value in full precision.
                    onsets << ShortNumber(episode.onset) << " " << ExactNumber(episode.onsetValue) << "\n";
                }
            }
            if (!WriteWholeFile(workFolder + "/" + OnsetDataName(day, sg, quantity), onsets.str(), error)) {
                return false;
            }
        }
    }

    std::ostringstream commands;
    commands << "set xdata time\nset timefmt \"%s\"\nset format x \"%H:%M\"\n";
    // The PNG is written under its relative name, so it lands in the folder gnuplot runs in, next
    // to the data files.
    commands << "set terminal pngcairo size 1400,1100 font \"sans,11\" background rgb \"white\"\n"
             << "set output '" << DayPictureName(day.prefix) << "'\n"
             << PanelLayout(day.date + ": the four steam generators; y-ranges follow the day's values");
    AxisCommands(commands, day);
    // Panels follow the enumerator order. OverviewPanel treats Lateral as the panel that carries
    // the key, and PanelHead treats Rotation as the one that carries the x label.
    for (int q = 0; q < kMonitoredCount; ++q) {
        OverviewPanel(commands, day, static_cast<ReportQuantity>(q));
    }
    // unset multiplot finishes the page, and set output with no name closes the PNG file.
    commands << "unset multiplot\nset output\n";
    script = commands.str();
    return true;
}
