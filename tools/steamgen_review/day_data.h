#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_DATA_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_DATA_H

// The data a day page draws in the browser, as a script beside the page
// (<prefix>.data.js): a page opened from file:// cannot fetch a file, but it
// can load a script. The script calls reviewDay({...}) (plot_script.h) with
//   date, from, to            the day and the seconds of day its minutes cover
//   quantities                the y-axis label of each monitored quantity
//   warmups, noPlot           [first, last] spans of the day (seconds)
//   marks                     [second, "restart 10:00:00"] run boundaries
//   sgs[4]:
//     rows     [second, lateral, squeezing, rotation of row 0, the same of
//              row 1]; a row of nulls where the line breaks (a minute
//              without the SG's result)
//     missing  [first, last] minutes without the SG's result
//     flagged  [row, first, last] plot moments with correctness flag 0
//     panels[3] range, limits and off-scale names of each quantity
//     episodes [quantity, row, onset, onset value, end or null, "10:06:20"]
// A minute's values are the plot file's own texts: the chart shows what the
// file holds, at a few hundred kilobytes a day.

#include <string>

#include "tools/steamgen_review/day_review.h"

// "<prefix>.data.js".
std::string DayDataName(const std::string& prefix);

std::string DayDataScript(const DayReview& day);

#endif
