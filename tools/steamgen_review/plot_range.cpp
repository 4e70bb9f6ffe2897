/*
 * Picks a panel's y-range from the data extremes and the permissible limits, and names the limits
 * left outside it. ChoosePlotRange widens a data span that is too narrow, takes in limits close to
 * the data and pads the result. It keeps a wider strip at any edge beyond which a limit lies.
 * OffScaleLimits then places a label in that strip for each limit outside the range, so both must
 * be given the same limits and data extremes.
 */
#include "tools/steamgen_review/plot_range.h"

#include <algorithm>
#include <cmath>

#include "tools/steamgen_review/number_text.h"

namespace {

constexpr double kSmallestSpanOfBand = 0.05;
constexpr double kMargin = 0.08;        // of the span, above and below the data
constexpr double kLabelStrip = 0.16;    // the same where a limit off the scale is named
constexpr double kLimitReach = 0.5;     // of the span: a limit this close is taken in

}  // namespace

PlotRange ChoosePlotRange(double dataMin, double dataMax, const Limits& limits)
{
    PlotRange range;
    const double band = limits.upper - limits.lower;
    // Without data, or without a finite positive band, the range is the limits padded by 8 % of
    // the band, or by 1. A side without a finite limit ends at -1 or +1.
    if (std::isnan(dataMin) || std::isnan(dataMax) || !std::isfinite(band) || band <= 0.0) {
        const double pad = std::isfinite(band) && band > 0.0 ? kMargin * band : 1.0;
        range.from = std::isfinite(limits.lower) ? limits.lower - pad : -1.0;
        range.to = std::isfinite(limits.upper) ? limits.upper + pad : 1.0;
        range.lowerShown = std::isfinite(limits.lower);
        range.upperShown = std::isfinite(limits.upper);
        return range;
    }
    double low = dataMin;
    double high = dataMax;
    const double smallest = kSmallestSpanOfBand * band;
    // Example: limits -10..10 give band 20 and smallest 1, so data 0.1..0.3 becomes -0.3..0.7.
    if (high - low < smallest) {
        const double middle = 0.5 * (low + high);
        low = middle - 0.5 * smallest;
        high = middle + 0.5 * smallest;
    }
    const double span = high - low;
    for (double limit : {limits.lower, limits.upper}) {
        // Continuing the example: span is 1, so a limit within -0.8..1.2 would be taken in; ±10
        // are not.
        if (limit >= low - kLimitReach * span && limit <= high + kLimitReach * span) {
            low = std::min(low, limit);
            high = std::max(high, limit);
        }
    }
    const double padded = high - low;
    // A limit off the scale is named at its edge, in a strip free of data.
    const bool above = limits.upper > high + kMargin * padded;
    const bool below = limits.lower < low - kMargin * padded;
    // Continuing: padded is 1 and both limits lie beyond the 0.08 margins, so the range is
    // -0.46..0.86 with both limits off scale.
    range.from = low - (below ? kLabelStrip : kMargin) * padded;
    // The top strip is also kept when the lower limit lies above the data, because that limit's
    // label then goes to the top.
    range.to = high + (above || limits.lower > high + kMargin * padded ? kLabelStrip : kMargin) * padded;
    range.lowerShown = limits.lower >= range.from && limits.lower <= range.to;
    range.upperShown = limits.upper >= range.from && limits.upper <= range.to;
    return range;
}

std::vector<EdgeLabel> OffScaleLimits(const Limits& limits, const PlotRange& range, double dataMin, double dataMax,
                                      ReportQuantity quantity)
{
    std::vector<EdgeLabel> labels;
    int top = 0;
    int bottom = 0;
    for (double limit : {limits.upper, limits.lower}) {
        if (limit >= range.from && limit <= range.to) {
            continue;
        }
        // Labels stack inward from their edge, 0.06 apart. The upper limit comes first, so it
        // takes the outermost slot when both limits lie on one side. The distance is measured from
        // the data extreme, not from the range's edge.
        const bool above = limit > range.to;
        const double distance = above ? limit - dataMax : dataMin - limit;
        const std::string text = std::string(above ? "\u25b2 " : "\u25bc ") + "limit " + (limit > 0.0 ? "+" : "") +
                                 ShortNumber(limit) + " " + QuantityUnit(quantity) + ", " +
                                 ShortNumber(std::fabs(distance)) + " " + QuantityUnit(quantity) +
                                 (above ? " above the highest value" : " below the lowest value");
        labels.push_back(EdgeLabel{text, above ? 0.96 - 0.06 * top++ : 0.04 + 0.06 * bottom++});
    }
    return labels;
}
