#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_SCRIPT_TEXT_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_SCRIPT_TEXT_H

// Pieces of the data scripts the pages load beside them (<prefix>.data.js,
// trend.data.js): values of the files written so that no text of a file can
// become code of the page.

#include <string>

#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/plot_range.h"

// A quoted script string; quotes, backslashes, "<" and control characters
// escaped.
std::string ScriptString(const std::string& text);
// A number that reads back to the same value, or null for NaN and
// infinities.
std::string ScriptNumber(double value);
// The file's own text of a value where it is a plain number (it keeps the
// file's precision at its length), else ScriptNumber of the value.
std::string ScriptValue(const PlotValue& value);

// {"range":[from,to],"limits":[lower,upper],"title":"limits ±10 mm","edges":[["▲ ...",y],...]}:
// what a panel needs to draw its limits and name those off its scale.
std::string PanelScript(double dataMin, double dataMax, const Limits& limits, ReportQuantity quantity);

#endif
