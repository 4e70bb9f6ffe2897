#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_PLOTS_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_PLOTS_H

// The plots of a day, drawn by gnuplot from the day's plot minutes: per steam
// generator one SVG with three panels (lateral displacement, squeezing,
// rotation) showing both rows against the permissible band, the alarm onsets,
// the minutes without a result (grey) and the rows flagged incorrect
// (yellow); and one PNG overview of all four steam generators. A minute
// without a value is a break in the line, never a joined-up guess.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

struct DayPlots {
    std::string overview;                // PNG
    std::vector<std::string> steamgens;  // SVG, SG 1..4
};

// Image names of the day: "<prefix>_overview.png", "<prefix>_sg1.svg", ...
DayPlots DayPlotNames(const DayReview& day);

// Writes the day's data files into workFolder and returns the gnuplot
// commands that draw its images there. Every file is named by a plain
// relative name made from the day's prefix (qrm2_YYYY_MM_DD), which the
// folder scan has checked. False with a reason when a data file cannot be
// written.
bool WriteDayPlotScript(const DayReview& day, const std::string& workFolder, std::string& script,
                        std::string& error);

// Commands every script starts with.
std::string PlotScriptHead();

#endif
