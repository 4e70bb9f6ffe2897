/*
 * Tests of the base task result's status handling and of the mean helper. set_TypeTaskCalc merges
 * each offered outcome into the day's status, checked over sequences of raw values through a
 * subclass with no events, and get_FormatTypeCalc maps a status to its text. CMeanValue collects
 * samples, turning a pair of readings into one sample, and averages those that are not NaN.
 */
#include "service/tasks/task_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A concrete result with no events, to reach the base's status handling.
class BareResult : public CTaskResult {
public:
    BareResult() : CTaskResult(TaskTypeNagrMCP) {}
    bool Write(std::ofstream*) override { return true; }
    void clear() override {}
    std::size_t size() const override { return 0; }
    void sort() override {}
};

struct StatusCase {
    const char* name;
    std::vector<int> outcomes;  // offered in order
    TTypeTaskCalc expected;
};

// Shows the outcomes and the expected status in test listings.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << "{";
    for (std::size_t i = 0; i < c.outcomes.size(); ++i) {
        *os << (i == 0 ? "" : ", ") << c.outcomes[i];
    }
    *os << "} -> " << c.expected;
}

class StatusMerge : public testing::TestWithParam<StatusCase> {};

// Outcomes go through set_TypeTaskCalc in order. While no outcome is set, 0, 3 and unknown values
// are ignored; the first 1 or 2 gives Done or Failed; a 1 after a failure or a 2 after Done gives
// Partial, which later outcomes leave as it is.
TEST_P(StatusMerge, FinalStatus) {
    BareResult result;
    for (int outcome : GetParam().outcomes) {
        result.set_TypeTaskCalc(static_cast<TTypeTaskCalc>(outcome));
    }
    EXPECT_EQ(result.m_TypeTaskCalc, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    TaskResult, StatusMerge,
    testing::Values(StatusCase{"NoOutcome", {}, TypeCalcNoData},
                    StatusCase{"NoDataIsNoOutcome", {0}, TypeCalcNoData},
                    StatusCase{"PartialIsNeverOffered", {3}, TypeCalcNoData},  // only merged
                    StatusCase{"UnknownValueIgnored", {7}, TypeCalcNoData},
                    StatusCase{"GoodDayStaysDone", {1, 1, 1}, TypeCalcDone},
                    StatusCase{"FirstFailure", {2}, TypeCalcFailed},
                    StatusCase{"FailedTwiceStaysFailed", {2, 2}, TypeCalcFailed},
                    StatusCase{"FailedThenDoneIsPartial", {2, 2, 1}, TypeCalcPartial},
                    StatusCase{"DoneThenFailedIsPartial", {1, 2}, TypeCalcPartial},
                    StatusCase{"PartialSticks", {2, 1, 1, 2, 0, 3}, TypeCalcPartial}),
    [](const testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

// Value 42 lies outside the four statuses and gets the same text as 1.
TEST(TaskResult, StatusTexts) {
    BareResult result;
    const std::pair<int, const char*> table[] = {
        {0, "нет данных о расчете задачи"}, {1, "задача расчитана"},
        {2, "задача не расчитана"},        {3, "задача расчитана частично"},
        {42, "задача расчитана"},
    };
    for (const auto& row : table) {
        result.m_TypeTaskCalc = static_cast<TTypeTaskCalc>(row.first);
        EXPECT_EQ(result.get_FormatTypeCalc(), row.second) << row.first;
    }
}

// A pair of readings becomes one sample: their mean when both are numbers (2 and 4 give 3), the
// number when the other is NaN, and NaN when both are, which isHaveNaNValue then reports.
// get_Value averages 4, 3 and 5 to 4 and leaves the NaN out.
TEST(MeanValue, TwoReadingsMergeIntoOneSample) {
    CMeanValue mean;
    mean.add(kNaN, 4.0);
    mean.add(2.0, 4.0);
    mean.add(5.0, kNaN);
    ASSERT_EQ(mean.m_Samples.size(), 3u);
    EXPECT_EQ(mean.m_Samples[0], 4.0);
    EXPECT_EQ(mean.m_Samples[1], 3.0);
    EXPECT_EQ(mean.m_Samples[2], 5.0);
    EXPECT_FALSE(mean.isHaveNaNValue());

    mean.add(kNaN, kNaN);
    EXPECT_TRUE(mean.isHaveNaNValue());
    EXPECT_DOUBLE_EQ(mean.get_Value(), 4.0);  // the NaN sample is left out
}

// With no samples, or only NaN ones, get_Value is NaN. A copy keeps its samples after the source
// is cleared, and self-assignment keeps all three, the NaN included.
TEST(MeanValue, AveragesValidSamplesOnly) {
    CMeanValue mean;
    EXPECT_TRUE(std::isnan(mean.get_Value()));
    mean.add(kNaN);
    EXPECT_TRUE(std::isnan(mean.get_Value()));
    mean.add(1.0);
    mean.add(3.0);
    EXPECT_DOUBLE_EQ(mean.get_Value(), 2.0);

    CMeanValue copy(mean);
    mean.clear();
    EXPECT_TRUE(std::isnan(mean.get_Value()));
    EXPECT_DOUBLE_EQ(copy.get_Value(), 2.0);

    copy = copy;  // self-assignment keeps the samples
    EXPECT_EQ(copy.m_Samples.size(), 3u);
}

// True as soon as any element is NaN, false for an empty list.
TEST(TaskResult, HaveNaNValue) {
    EXPECT_FALSE(haveNaNValue({}));
    EXPECT_FALSE(haveNaNValue({1.0, -2.0}));
    EXPECT_TRUE(haveNaNValue({1.0, kNaN}));
}

}  // namespace
