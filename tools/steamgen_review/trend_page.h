#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_PAGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_PAGE_H

// The long view as a page (trend.html, linked from the index): the creeps
// named, per steam generator one chart of the daily band (minimum to maximum)
// of each quantity and row against its limits over all days, with alarm days
// shaded red, days with a restart marked below, and the day a creep was named
// marked; then a line per day with its smallest margins. The charts are drawn
// in the browser from trend.data.js (reviewTrend, plot_script.h); with --png
// gnuplot draws the same as printable pictures.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_trend.h"
#include "tools/steamgen_review/drift_finder.h"

// "trend_sg1.png" .. "trend_sg4.png", the printable pictures.
std::vector<std::string> TrendPlotNames();

// Writes the plots' data files into workFolder and returns the gnuplot
// commands that draw them there. False with a reason when a file cannot be
// written.
bool WriteTrendPlotScript(const std::vector<DayTrend>& days, const std::vector<Drift>& drifts,
                          const std::string& workFolder, std::string& script, std::string& error);

// The text of trend.data.js: reviewTrend({quantities, days: [[date, prefix,
// x]], restartDays, sgs: [{values: per day [min, max] of each row and
// quantity, noResultDays, alarmDays per quantity, panels, creeps:
// [[quantity, x, label]]}]}).
std::string TrendDataScript(const std::vector<DayTrend>& days, const std::vector<Drift>& drifts);

// plotProblem: why the page has no charts, empty when it has them.
std::string TrendPage(const std::string& outputFolder, const std::vector<DayTrend>& days,
                      const std::vector<Drift>& drifts, const std::string& plotProblem);

#endif
