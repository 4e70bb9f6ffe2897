#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_PAGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_PAGE_H

// The long view as a page (trend.html, linked from the index): the creeps
// named, per steam generator one plot of the daily band (minimum to maximum)
// of each quantity and row against its limits over all days, with alarm days
// shaded red, days with a restart marked below, and the day a creep was named
// marked; then a line per day with its smallest margins.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_trend.h"
#include "tools/steamgen_review/drift_finder.h"

// "trend_sg1.png" .. "trend_sg4.png".
std::vector<std::string> TrendPlotNames();

// Writes the plots' data files into workFolder and returns the gnuplot
// commands that draw them there. False with a reason when a file cannot be
// written.
bool WriteTrendPlotScript(const std::vector<DayTrend>& days, const std::vector<Drift>& drifts,
                          const std::string& workFolder, std::string& script, std::string& error);

std::string TrendPage(const std::string& outputFolder, const std::vector<DayTrend>& days,
                      const std::vector<Drift>& drifts, bool plotsDrawn, const std::string& plotProblem);

#endif
