// The y-range of a panel: it follows the data, never narrower than a
// twentieth of the band, takes in a limit that lies close, and names the
// ones off the scale at their edge.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tools/steamgen_review/plot_range.h"

namespace {

struct RangeCase {
    const char* name;
    double low;
    double high;
    bool lowerShown;
    bool upperShown;
    std::vector<std::string> edgeLabels;  // beginnings of the texts
};

void PrintTo(const RangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlotRangeCases : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PlotRangeCases, FollowsTheDataAndShowsTheLimits)
{
    const RangeCase& c = GetParam();
    const Limits limits{-10.0, 10.0};
    const PlotRange range = ChoosePlotRange(c.low, c.high, limits);
    if (!std::isnan(c.low)) {
        EXPECT_LT(range.from, c.low);
        EXPECT_GT(range.to, c.high);
    }
    EXPECT_GE(range.to - range.from, 0.05 * 20.0) << "never narrower than 5 % of the band";
    EXPECT_EQ(range.lowerShown, c.lowerShown);
    EXPECT_EQ(range.upperShown, c.upperShown);
    const std::vector<EdgeLabel> labels = OffScaleLimits(limits, range, c.low, c.high, ReportQuantity::Lateral);
    ASSERT_EQ(labels.size(), c.edgeLabels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        EXPECT_EQ(labels[i].text.rfind(c.edgeLabels[i], 0), 0u) << labels[i].text;
        // Off-scale names stand in the strip the range keeps free of data.
        const double y = range.from + labels[i].graphY * (range.to - range.from);
        EXPECT_TRUE(y > c.high || y < c.low) << labels[i].text;
    }
}

const RangeCase kRangeCases[] = {
    // A heat-up's fraction of a millimetre fills the panel; both limits
    // are named off the scale with their distance from the data.
    {"QuietDay", 0.2, 0.7, false, false, {"\u25b2 limit +10 mm, 9.3 mm above", "\u25bc limit -10 mm, 10.2 mm below"}},
    // Noise alone is not blown up beyond 1 mm of range.
    {"FlatLine", 0.5, 0.5001, false, false, {"\u25b2 limit +10 mm", "\u25bc limit -10 mm"}},
    // Within half the data's span of the upper limit: it is taken in.
    {"ApproachingTheUpperLimit", 4.0, 8.0, false, true, {"\u25bc limit -10 mm, 14 mm below"}},
    {"PastTheUpperLimit", 0.5, 12.0, false, true, {"\u25bc limit -10 mm"}},
    {"WholeBand", -11.0, 11.0, true, true, {}},
    // Every value past the lower limit: both limits lie above the data.
    {"AllBelowTheLowerLimit", -14.0, -13.5, false, false, {"\u25b2 limit +10 mm", "\u25b2 limit -10 mm"}},
    {"NoData", NAN, NAN, true, true, {}},
};

INSTANTIATE_TEST_SUITE_P(Panels, PlotRangeCases, ::testing::ValuesIn(kRangeCases),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace
