#include "tools/steamgen_review/day_plots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// Colours: the rows of one SG; the four SGs of the overview; the band, its
// limits and the alarm onsets; minutes without result; rows flagged.
const char* const kRowColours[kReviewRows] = {"#1565c0", "#ef6c00"};
const char* const kSteamgenColours[kReviewSteamgens] = {"#1565c0", "#ef6c00", "#2e7d32", "#6a1b9a"};
const char* const kBandColour = "#e3f2e5";
const char* const kLimitColour = "#b71c1c";
const char* const kOnsetColour = "#d50000";
const char* const kNoResultColour = "#dcdcdc";
const char* const kFlaggedColour = "#fff1b8";

// A plot moment this much later than the one before (no block of any SG in
// between) breaks the line: the curve never bridges a missing minute.
constexpr double kLongestStep = 1.5 * kSecondsPerMinute;

// Data file columns: 1 second of day, then per row lateral, squeezing,
// rotation (rows 0 and 1).
int Column(int row, ReportQuantity quantity)
{
    const int offset = quantity == ReportQuantity::Lateral ? 0 : quantity == ReportQuantity::Squeezing ? 1 : 2;
    return 2 + 3 * row + offset;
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

// A time coordinate of gnuplot's time axis: the second of day as a quoted
// text in the "%s" time format.
std::string At(double second)
{
    char text[32];
    std::snprintf(text, sizeof(text), "\"%.3f\"", second);
    return text;
}

std::string LimitTitle(const Limits& limits, ReportQuantity quantity)
{
    if (-limits.lower == limits.upper) {
        return "limits \u00b1" + ShortNumber(limits.upper) + " " + QuantityUnit(quantity);
    }
    return "limits " + ShortNumber(limits.lower) + " / " + ShortNumber(limits.upper) + " " + QuantityUnit(quantity);
}

std::string SteamgenDataName(const DayReview& day, int sg)
{
    return day.prefix + "_sg" + std::to_string(sg) + ".dat";
}

std::string OnsetDataName(const DayReview& day, int sg, ReportQuantity quantity)
{
    return day.prefix + "_sg" + std::to_string(sg) + "_onsets" + std::to_string(static_cast<int>(quantity)) + ".dat";
}

// The minute values of one SG; a blank line wherever the SG has no value.
std::string SteamgenData(const DayReview& day, int sg)
{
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
        if (!broken && line.second - last > kLongestStep) {
            data << "\n";
        }
        const PlotBlock& block = line.blocks[sg - 1];
        data << ShortNumber(line.second);
        for (int row = 0; row < kReviewRows; ++row) {
            for (const PlotValue* value : {&block.rows[row].lateral, &block.rows[row].squeezing,
                                           &block.rows[row].rotation}) {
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
    from = 0.0;
    to = kSecondsPerDay;
    if (!day.minutes.empty()) {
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
    script << "set xrange [" << At(from) << ":" << At(to) << "]\n"
           << "set xtics " << At(from) << ", " << ShortNumber(tics) << "\n"
           << "set mxtics 2\n";
}

// The band between the limits, behind everything, with the limit lines as
// plot elements (so the key names them).
void BandCommands(std::ostream& script, const Limits& limits)
{
    script << "set object 1 rectangle from graph 0, first " << ShortNumber(limits.lower) << " to graph 1, first "
           << ShortNumber(limits.upper) << " behind fillcolor rgb \"" << kBandColour << "\" fillstyle solid 1.0 noborder\n";
}

std::string LimitElements(const Limits& limits, ReportQuantity quantity)
{
    std::ostringstream elements;
    elements << ShortNumber(limits.upper) << " with lines dashtype 2 linewidth 1.5 linecolor rgb \"" << kLimitColour
             << "\" title \"" << LimitTitle(limits, quantity) << "\", " << ShortNumber(limits.lower)
             << " with lines dashtype 2 linewidth 1.5 linecolor rgb \"" << kLimitColour << "\" notitle";
    return elements.str();
}

void SteamgenPanel(std::ostream& script, const DayReview& day, int sg, ReportQuantity quantity, bool firstPanel)
{
    const Limits limits = day.limits.at(quantity);
    script << "set ylabel \"" << AxisLabel(quantity) << "\"\n";
    script << (quantity == ReportQuantity::Rotation ? "set xlabel \"time of day (" + day.date + ")\"\n"
                                                    : std::string("unset xlabel\n"));
    script << (quantity == ReportQuantity::Rotation ? "set format y \"%.4f\"\n" : "set format y \"%g\"\n");
    BandCommands(script, limits);
    int objectNumber = 2;
    for (const Span& span : day.missing[sg - 1]) {
        script << "set object " << objectNumber++ << " rectangle from " << At(span.first) << ", graph 0 to "
               << At(span.last + kSecondsPerMinute) << ", graph 1 behind fillcolor rgb \"" << kNoResultColour
               << "\" fillstyle solid 1.0 noborder\n";
    }
    bool anyFlagged = false;
    for (int row = 0; row < kReviewRows; ++row) {
        auto flagged = day.flagged.find({sg, row});
        if (flagged == day.flagged.end()) {
            continue;
        }
        for (const Span& span : flagged->second) {
            anyFlagged = true;
            script << "set object " << objectNumber++ << " rectangle from " << At(span.first) << ", graph 0 to "
                   << At(span.last + kSecondsPerMinute) << ", graph 1 behind fillcolor rgb \"" << kFlaggedColour
                   << "\" fillstyle solid 1.0 noborder\n";
        }
    }
    int arrow = 1;
    bool anyOnset = false;
    for (const AlarmEpisode& episode : day.episodes) {
        if (episode.sg != sg || episode.quantity != quantity) {
            continue;
        }
        anyOnset = true;
        script << "set arrow " << arrow++ << " from " << At(episode.onset) << ", graph 0 to " << At(episode.onset)
               << ", graph 1 nohead dashtype 3 linewidth 1 linecolor rgb \"" << kOnsetColour << "\"\n";
        script << "set label " << arrow << " \"row " << episode.row << " " << ClockTime(episode.onset)
               << "\" at " << At(episode.onset) << ", graph " << (episode.row == 0 ? "0.93" : "0.82")
               << " offset 0.4,0 font \",9\" textcolor rgb \"" << kOnsetColour << "\"\n";
    }

    const std::string data = SteamgenDataName(day, sg);
    script << "plot ";
    for (int row = 0; row < kReviewRows; ++row) {
        script << "'" << data << "' using 1:" << Column(row, quantity) << " with lines linewidth 1.6 linecolor rgb \""
               << kRowColours[row] << "\" title \"row " << row << "\", ";
    }
    script << LimitElements(limits, quantity);
    if (anyOnset) {
        script << ", '" << OnsetDataName(day, sg, quantity)
               << "' using 1:2 with points pointtype 7 pointsize 0.9 linecolor rgb \"" << kOnsetColour
               << "\" title \"alarm onset\"";
    }
    if (firstPanel && !day.missing[sg - 1].empty()) {
        script << ", keyentry with boxes fillcolor rgb \"" << kNoResultColour
               << "\" fillstyle solid 1.0 title \"no result\"";
    }
    if (anyFlagged) {
        script << ", keyentry with boxes fillcolor rgb \"" << kFlaggedColour
               << "\" fillstyle solid 1.0 title \"flagged incorrect\"";
    }
    script << "\nunset object\nunset arrow\nunset label\n";
}

void OverviewPanel(std::ostream& script, const DayReview& day, ReportQuantity quantity)
{
    const Limits limits = day.limits.at(quantity);
    const bool firstPanel = quantity == ReportQuantity::Lateral;
    script << "set ylabel \"" << AxisLabel(quantity) << "\"\n";
    script << (quantity == ReportQuantity::Rotation ? "set xlabel \"time of day (" + day.date + ")\"\n"
                                                    : std::string("unset xlabel\n"));
    script << (quantity == ReportQuantity::Rotation ? "set format y \"%.4f\"\n" : "set format y \"%g\"\n");
    BandCommands(script, limits);
    const bool anyOnset = std::any_of(day.episodes.begin(), day.episodes.end(),
                                      [&](const AlarmEpisode& episode) { return episode.quantity == quantity; });
    script << "plot ";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        for (int row = 0; row < kReviewRows; ++row) {
            script << "'" << SteamgenDataName(day, sg) << "' using 1:" << Column(row, quantity)
                   << " with lines linewidth 1.4 dashtype " << (row == 0 ? 1 : 2) << " linecolor rgb \""
                   << kSteamgenColours[sg - 1] << "\" ";
            if (firstPanel) {
                script << "title \"SG " << sg << " row " << row << "\", ";
            } else {
                script << "notitle, ";
            }
        }
    }
    script << LimitElements(limits, quantity);
    if (anyOnset) {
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
    }
    script << "\nunset object\n";
}

}  // namespace

DayPlots DayPlotNames(const DayReview& day)
{
    DayPlots plots;
    plots.overview = day.prefix + "_overview.png";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        plots.steamgens.push_back(day.prefix + "_sg" + std::to_string(sg) + ".svg");
    }
    return plots;
}

std::string PlotScriptHead()
{
    return "set encoding utf8\n"
           "set xdata time\n"
           "set timefmt \"%s\"\n"
           "set format x \"%H:%M\"\n"
           "set grid xtics ytics mxtics linecolor rgb \"#c8c8c8\" linewidth 0.5, linecolor rgb \"#e4e4e4\" "
           "linewidth 0.5\n"
           "set key outside right top vertical Left reverse samplen 2.5 spacing 1.1\n"
           "set offsets 0, 0, graph 0.08, graph 0.08\n"
           // Fixed margins, so that the panels' time axes line up whatever
           // their keys and tick labels hold.
           "set lmargin at screen 0.095\n"
           "set rmargin at screen 0.80\n";
}

bool WriteDayPlotScript(const DayReview& day, const std::string& workFolder, std::string& script,
                        std::string& error)
{
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        if (!WriteWholeFile(workFolder + "/" + SteamgenDataName(day, sg), SteamgenData(day, sg), error)) {
            return false;
        }
        for (int q = 0; q < kMonitoredCount; ++q) {
            const auto quantity = static_cast<ReportQuantity>(q);
            std::ostringstream onsets;
            for (const AlarmEpisode& episode : day.episodes) {
                if (episode.sg == sg && episode.quantity == quantity) {
                    onsets << ShortNumber(episode.onset) << " " << ShortNumber(episode.onsetValue) << "\n";
                }
            }
            if (!WriteWholeFile(workFolder + "/" + OnsetDataName(day, sg, quantity), onsets.str(), error)) {
                return false;
            }
        }
    }

    const DayPlots names = DayPlotNames(day);
    std::ostringstream commands;
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        commands << "set terminal svg size 1100,900 font \"sans,12\" background rgb \"white\"\n"
                 << "set output '" << names.steamgens[sg - 1] << "'\n"
                 << "set multiplot layout 3,1 title \"SG " << sg << ", " << day.date
                 << ": displacement of both gauge rows against the permissible limits\" font \",14\"\n";
        AxisCommands(commands, day);
        for (int q = 0; q < kMonitoredCount; ++q) {
            SteamgenPanel(commands, day, sg, static_cast<ReportQuantity>(q), q == 0);
        }
        commands << "unset multiplot\nset output\n";
    }
    commands << "set terminal pngcairo size 1400,1050 font \"sans,11\" background rgb \"white\"\n"
             << "set output '" << names.overview << "'\n"
             << "set multiplot layout 3,1 title \"" << day.date
             << ": the four steam generators against the permissible limits\" font \",14\"\n";
    AxisCommands(commands, day);
    for (int q = 0; q < kMonitoredCount; ++q) {
        OverviewPanel(commands, day, static_cast<ReportQuantity>(q));
    }
    commands << "unset multiplot\nset output\n";
    script = commands.str();
    return true;
}
