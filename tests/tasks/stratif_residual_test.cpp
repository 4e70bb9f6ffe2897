/*
 * Tests of the stratification task result, whose residuals hold a second and three values: the
 * count leaves out the end-of-day second 86399, and Write emits the count and then each residual's
 * second and values.
 */
#include "service/tasks/stratif_residual.h"

#include <gtest/gtest.h>

#include "task_bytes.h"

namespace {

TEST(StratifTaskResult, CountResidualLeavesOutEndOfDay) {
    CStratifTaskResult result;
    result.add(100, 1.0, 2.0, 3.0);
    EXPECT_EQ(result.add(CStratifResidual(86399, 0.0, 0.0, 0.0)), 2u);
    EXPECT_EQ(result.size(), 2u);
    EXPECT_EQ(result.get_CountResidual(), 1);
}

TEST(StratifTaskResult, WrittenBlock) {
    CStratifTaskResult result;
    result.add(100, 1.0, 2.0, 3.0);
    const std::string expected = ByteBuilder().i32(1).i32(100).f64(1.0).f64(2.0).f64(3.0).bytes();
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(result.Write(out)); }), expected);
    EXPECT_FALSE(result.Write(nullptr));
}

// On a throwing stream the result's Write prints its message yet answers true, while a single
// residual's Write answers false; each call prints one line.
TEST(StratifTaskResult, ThrowingStreamIsReportedButAnswersTrue) {
    CStratifTaskResult result;
    result.add(100, 1.0, 2.0, 3.0);
    std::ofstream failing;
    MakeThrowing(failing);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(result.Write(&failing));
    EXPECT_FALSE(CStratifResidual(1, 0.0, 0.0, 0.0).Write(&failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception writing to file\nException writing to file\n");
}

}  // namespace
