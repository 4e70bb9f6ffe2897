/*
 * Tests of the NagrMCP task result, which groups (parameter index, value) pairs into residuals
 * keyed by a second of the day. Registering a value by time appends it to the last residual of
 * that second, unless that residual already holds the parameter, or else starts a new residual.
 * Merging a list drops residuals whose values are small. The other tests pin the residual count,
 * sorting, clearing, assignment and the binary block that Write produces.
 */
#include "service/tasks/nagr_mcp_residual.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "task_bytes.h"

namespace {

using Pairs = std::vector<std::pair<int32_t, double>>;

// Builds a residual directly with the given second and pairs, skipping the duplicate check of
// add(time, index, value), so a test can set up states registration alone would not give, such as
// two residuals at one second.
CNagrMCPResidual Residual(int time, const Pairs& pairs) {
    CNagrMCPResidual residual;
    residual.m_Time = time;
    residual.m_Pairs = pairs;
    return residual;
}

TEST(NagrMCPTaskResult, RegistrationGathersPairsPerSecond) {
    CNagrMCPTaskResult result;
    result.add(100, 1, 0.7);
    result.add(100, 2, 0.3);
    result.add(100, 1, 0.9);  // parameter already registered at 100: ignored
    result.add(200, 0, 1e-3);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.m_Residuals[0].m_Time, 100);
    EXPECT_EQ(result.m_Residuals[0].m_Pairs, (Pairs{{1, 0.7}, {2, 0.3}}));
    EXPECT_EQ(result.m_Residuals[1].m_Pairs, (Pairs{{0, 1e-3}}));
}

// 86399 is the last second of a day (24 × 3600 − 1); the duplicate rule holds there too, so 0.6 is
// dropped and the first value 0.5 is kept.
TEST(NagrMCPTaskResult, EndOfDayEntryIsRegisteredOnce) {
    CNagrMCPTaskResult result;
    result.add(86399, 2, 0.5);
    result.add(86399, 2, 0.6);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.m_Residuals[0].m_Pairs, (Pairs{{2, 0.5}}));
}

TEST(NagrMCPTaskResult, RegistrationGoesToTheLastResidualOfThatSecond) {
    CNagrMCPTaskResult result;
    result.add(Residual(100, {{0, 1.0}}));
    result.add(Residual(100, {{1, 1.0}}));
    result.add(100, 0, 2.0);  // the last residual of 100 has no parameter 0 yet
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result.m_Residuals[0].m_Pairs, (Pairs{{0, 1.0}}));
    EXPECT_EQ(result.m_Residuals[1].m_Pairs, (Pairs{{1, 1.0}, {0, 2.0}}));
}

// The count is the number of pairs over all residuals except those at 86399: two from second 100
// and one from second 300 give 3, and the three pairs at 86399 are left out.
TEST(NagrMCPTaskResult, CountResidualLeavesOutEndOfDayEntries) {
    CNagrMCPTaskResult result;
    result.add(Residual(100, {{0, 1.0}, {1, 1.0}}));
    result.add(Residual(86399, {{0, 1.0}, {1, 1.0}, {2, 1.0}}));
    result.add(Residual(300, {{2, 1.0}}));
    EXPECT_EQ(result.get_CountResidual(), 3);
}

TEST(NagrMCPTaskResult, MergeDropsResidualsOfSmallValuesOnly) {
    // Thresholds 5e-06, 0.05, 0.05: a pair is small strictly below them.
    const CNagrMCPResidual allSmall = Residual(1, {{0, 1e-6}, {1, -0.01}, {2, 0.04}});
    // Index 0 sits exactly on its threshold and is not small, but indices 1 and 2 are below 0.05,
    // so this residual has two small pairs and is kept by both filters.
    const CNagrMCPResidual onThreshold = Residual(2, {{0, 5e-06}, {1, 0.01}, {2, 0.01}});
    // Four small pairs, index 2 twice: kept in the own list, where only exactly three count, but
    // dropped from the given list.
    const CNagrMCPResidual fourSmall = Residual(3, {{0, 0.0}, {1, 0.0}, {2, 0.0}, {2, 0.0}});
    // Index 5 lies outside the three thresholds, so only indices 0 and 1 count as small and the
    // residual is kept.
    const CNagrMCPResidual foreignIndex = Residual(4, {{0, 0.0}, {1, 0.0}, {5, 0.0}});
    // A residual with no pairs has no small ones and is kept in both lists.
    const CNagrMCPResidual empty = Residual(5, {});

    CNagrMCPTaskResult result;
    for (const auto& own : {allSmall, onThreshold, fourSmall, foreignIndex, empty}) {
        result.add(own);
    }
    // Own list: exactly three small pairs go (allSmall); four stay.
    // Given list: three or more go (allSmall, fourSmall).
    const std::size_t count = result.add(std::vector<CNagrMCPResidual>{allSmall, fourSmall, onThreshold, empty});

    std::vector<int32_t> times;
    for (const auto& r : result.m_Residuals) {
        times.push_back(r.m_Time);
    }
    // The own list keeps 2, 3, 4, 5 in order and the given list appends 2 and 5 after them; the
    // merge answers the size after appending, six.
    EXPECT_EQ(times, (std::vector<int32_t>{2, 3, 4, 5, 2, 5}));
    EXPECT_EQ(count, 6u);
}

// Merging the result's own vector into itself doubles it: the one residual, whose value 1.0 is not
// small, becomes two, and the answer is that new size.
TEST(NagrMCPTaskResult, MergeOfItsOwnList) {
    CNagrMCPTaskResult result;
    result.add(Residual(7, {{1, 1.0}}));
    EXPECT_EQ(result.add(result.m_Residuals), 2u);
}

// Sort orders residuals by m_Time through operator<, which is strict, so a residual is not less
// than itself; clear empties the residuals and resets every alarm flag but leaves the thresholds
// as set.
TEST(NagrMCPTaskResult, SortByTimeAndClearKeepsThresholds) {
    CNagrMCPTaskResult result;
    result.add(300, 0, 1.0);
    result.add(100, 1, 1.0);
    result.add(200, 2, 1.0);
    result.sort();
    EXPECT_EQ(result.m_Residuals[0].m_Time, 100);
    EXPECT_EQ(result.m_Residuals[2].m_Time, 300);
    EXPECT_FALSE(result.m_Residuals[0] < result.m_Residuals[0]);

    result.m_AlarmActive[0] = result.m_AlarmActive[2] = true;
    result.m_Threshold[1] = 9.0;
    result.clear();
    EXPECT_EQ(result.size(), 0u);
    EXPECT_FALSE(result.m_AlarmActive[0] || result.m_AlarmActive[1] || result.m_AlarmActive[2]);
    EXPECT_EQ(result.m_Threshold[1], 9.0);
}

// Assignment takes the residuals and alarm flags but leaves the target's status and comment as
// they were, so target stays TypeCalcDone with an empty comment; the copy constructor takes the
// status and comment as well.
TEST(NagrMCPTaskResult, AssignmentKeepsTheDaysStatus) {
    CNagrMCPTaskResult source;
    source.add(100, 1, 0.5);
    source.m_AlarmActive[1] = true;
    source.set_TypeTaskCalc(TypeCalcFailed);
    source.m_Comment = "source";

    CNagrMCPTaskResult target;
    target.set_TypeTaskCalc(TypeCalcDone);
    target = source;
    EXPECT_EQ(target.size(), 1u);
    EXPECT_TRUE(target.m_AlarmActive[1]);
    EXPECT_EQ(target.m_TypeTaskCalc, TypeCalcDone);
    EXPECT_EQ(target.m_Comment, "");

    const CNagrMCPTaskResult copy(source);  // a copy takes everything
    EXPECT_EQ(copy.m_TypeTaskCalc, TypeCalcFailed);
    EXPECT_EQ(copy.m_Comment, "source");
}

// An empty result writes only a zero count. A filled one writes the residual count, then for each
// residual its second, its pair count and each pair as an int32 index and a double value, in host
// order; the end-of-day residual is written like any other. A null stream makes both the result's
// and a residual's Write answer false.
TEST(NagrMCPTaskResult, WrittenBlock) {
    CNagrMCPTaskResult result;
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(result.Write(out)); }),
              ByteBuilder().i32(0).bytes());

    result.add(100, 1, 0.7);
    result.add(100, 2, -0.3);
    result.add(86399, 0, 2e-5);
    const std::string expected = ByteBuilder()
                                     .i32(2)
                                     .i32(100).i32(2).i32(1).f64(0.7).i32(2).f64(-0.3)
                                     .i32(86399).i32(1).i32(0).f64(2e-5)
                                     .bytes();
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(result.Write(out)); }), expected);
    EXPECT_FALSE(result.Write(nullptr));
    EXPECT_FALSE(result.m_Residuals[0].Write(nullptr));
}

// A stream that throws on its first write makes Write answer false and print exactly one line to
// stderr, though the result holds a residual with several fields to write.
TEST(NagrMCPTaskResult, ThrowingStreamIsReportedOnce) {
    CNagrMCPTaskResult result;
    result.add(100, 1, 0.7);
    std::ofstream failing;
    MakeThrowing(failing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(result.Write(&failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception writing to file\n");
}

}  // namespace
