/*
 * Tests of the temperature task result, whose residuals pair a second with a temperature. Write
 * emits the residual count and then each residual's second and value; an empty result still writes
 * its zero count but answers false. Residuals can be added one at a time or as a vector, and sort
 * orders them by second.
 */
#include "service/tasks/temperature_task_result.h"

#include <gtest/gtest.h>

#include <vector>

#include "task_bytes.h"

namespace {

TEST(TemperatureTaskResult, EmptyResultWritesCountZeroAndAnswersFalse) {
    CTemperatureTaskResult result;
    bool answer = true;
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { answer = result.Write(out); }), ByteBuilder().i32(0).bytes());
    EXPECT_FALSE(answer);
    EXPECT_FALSE(result.Write(nullptr));
}

TEST(TemperatureTaskResult, WrittenBlockAndOrder) {
    CTemperatureTaskResult result;
    result.add(300, 280.5);
    result.add(CTemperatureResidual(100, 281.0));
    // Adding a vector appends its residuals and answers the new size, three.
    EXPECT_EQ(result.add(std::vector<CTemperatureResidual>{CTemperatureResidual(200, 279.0)}), 3u);
    result.sort();
    const std::string expected =
        ByteBuilder().i32(3).i32(100).f64(281.0).i32(200).f64(279.0).i32(300).f64(280.5).bytes();
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(result.Write(out)); }), expected);
    result.clear();
    EXPECT_EQ(result.size(), 0u);
}

// On a throwing stream both the result's and a residual's Write answer false and each prints a
// line naming the temperature residual.
TEST(TemperatureTaskResult, ThrowingStreamReportsTemperatureLine) {
    CTemperatureTaskResult result;
    result.add(1, 2.0);
    std::ofstream failing;
    MakeThrowing(failing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(result.Write(&failing));
    EXPECT_FALSE(CTemperatureResidual(1, 2.0).Write(&failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Exception writing to file temperature residual\n"
              "Exception writing to file temperature residual\n");
}

// Assignment takes the residuals and the status, but the target keeps its own empty comment.
TEST(TemperatureTaskResult, AssignmentKeepsTheBaseText) {
    CTemperatureTaskResult source;
    source.add(1, 2.0);
    source.set_TypeTaskCalc(TypeCalcDone);
    source.m_Comment = "source";
    CTemperatureTaskResult target;
    target = source;
    EXPECT_EQ(target.size(), 1u);
    EXPECT_EQ(target.m_TypeTaskCalc, TypeCalcDone);
    EXPECT_EQ(target.m_Comment, "");
}

}  // namespace
