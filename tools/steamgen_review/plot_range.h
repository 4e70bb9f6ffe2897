#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_RANGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_PLOT_RANGE_H

// The y-range of a panel: it follows the data, so that a day's real motion
// (a fraction of a millimetre during a heat-up) fills the panel instead of
// lying flat between limits fifteen times wider; and the permissible limits
// are always shown: drawn where they fall inside the range, marked at the
// panel's edge with their distance where they do not. A limit that lies just
// beyond the data (within half the data's span) is taken into the range, so
// that an approach to it is seen as one.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

struct PlotRange {
    double from = 0.0;
    double to = 1.0;
    bool lowerShown = false;  // the lower limit lies inside [from, to]
    bool upperShown = false;
};

// dataMin/dataMax: the extremes of every curve of the panel (NaN when it has
// none: the range is then the limits'). The range is never narrower than
// 5 % of the permissible band, so that noise of a quiet day is not blown up
// to look like motion.
PlotRange ChoosePlotRange(double dataMin, double dataMax, const Limits& limits);

// The names of the limits outside the range, each at the edge it lies
// beyond ("▲ limit +10 mm, 8.2 mm above the highest value"), in the strip
// the range keeps free of data there.
struct EdgeLabel {
    std::string text;
    double graphY = 0.0;  // vertical position in graph coordinates
};
std::vector<EdgeLabel> OffScaleLimits(const Limits& limits, const PlotRange& range, double dataMin, double dataMax,
                                      ReportQuantity quantity);

#endif
