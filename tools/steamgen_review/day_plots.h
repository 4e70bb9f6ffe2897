#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_PLOTS_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_PLOTS_H

// The printable picture of a day (--png), drawn by gnuplot from the day's
// plot minutes: the four steam generators in three panels (lateral
// displacement, squeezing, rotation), both rows, so that a person can read
// it on paper:
// - each panel's y-range follows the day's values, the limits drawn where they
//   fall inside it and named at the panel's edge where they do not
//   (plot_range.h);
// - alarm onsets, restarts and stops are vertical lines whose labels stand
//   above the panel, off every curve; warm-up spans of the thermal
//   correction are shaded.
// A minute without a value is a break in the line, never a joined-up guess.
// The pages themselves draw in the browser (day_data.h).

#include <ostream>
#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/plot_range.h"

// "<prefix>.png".
std::string DayPictureName(const std::string& prefix);

// Writes the day's data files into workFolder and returns the gnuplot
// commands that draw its picture there. Every file is named by a plain
// relative name made from the day's prefix (qrm2_YYYY_MM_DD), which the
// folder scan has checked. False with a reason when a data file cannot be
// written.
bool WriteDayPlotScript(const DayReview& day, const std::string& workFolder, std::string& script,
                        std::string& error);

// Commands every script starts with.
std::string PlotScriptHead();

// The extremes of a quantity over the day's minutes and alarm onset values
// of one SG (0 for all); NaN when there is none.
void DataExtremes(const DayReview& day, int onlySg, ReportQuantity quantity, double& low, double& high);

// Shared with the trend plots.
const char* AxisLabel(ReportQuantity quantity);
// "limits ±10 mm".
std::string LimitTitle(const Limits& limits, ReportQuantity quantity);
// The plot elements of the limits inside the range (the first titled); the
// labels of those outside it go into script, numbered from label + 1.
std::string LimitPlotElements(std::ostream& script, const Limits& limits, const PlotRange& range, double low,
                              double high, ReportQuantity quantity, int& label);
// gnuplot text in double quotes: backslashes and quotes escaped.
std::string GnuplotText(const std::string& text);

#endif
