/*
 * Tests SolveSensorRow, which solves one row of gauges, against hand-worked values and against
 * readings built forward from a known plate motion. The solver keeps its state in the sensors.
 * Each pass writes every sensor's point displacement (m_DispX, m_DispY), and the next pass, and
 * the next call on the same vector, reads them back. So a row solved twice starts from where the
 * first call ended. A call returns 0 once it converges, or 1 after printing a line for a singular
 * B or for reaching kMaxGaugePasses; the pass count is left in the CRowSolution.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "records/channel_map.h"
#include "service/steamgen/gauge_solution.h"

namespace {

// The shared missing-value marker; the coefficient test prints it as "nan", so here it serves as a
// NaN reading.
constexpr double kNaN = g_MissingValue;

// Gauge readings of one row whose rod correction reproduces the given plate
// motion (u, v, theta, epsilon) exactly: the forward geometry of the row,
// then the reading m that solves m + (m^2 - |p|^2) / 1420 = d.
std::vector<double> ReadingsForMotion(const std::vector<CSensor>& sensors, const double motion[4])
{
    std::vector<double> readings;
    for (const CSensor& s : sensors) {
        const double c = std::cos(s.m_AngleRad);
        const double n = std::sin(s.m_AngleRad);
        // The motion as seen along this gauge: row i of B (cos, sin, X·sin − Y·cos, X·cos + Y·sin)
        // times (u, v, theta, epsilon).
        const double d = c * motion[0] + n * motion[1] + (s.m_X * n - s.m_Y * c) * motion[2] +
                         (s.m_X * c + s.m_Y * n) * motion[3];
        // The point displacement the solver holds at its fixed point; these are the same
        // expressions it uses to update m_DispX and m_DispY after each pass.
        const double px = motion[0] + s.m_Y * motion[2] + s.m_X * motion[3];
        const double py = motion[1] - s.m_X * motion[2] + s.m_Y * motion[3];
        // At the fixed point the solver's rod term uses |p|^2 from these displacements, so d +
        // |p|^2/1420 is the right-hand side of m + m^2/1420.
        const double rhs = d + (px * px + py * py) / 1420.0;
        // The positive root of m^2/1420 + m − rhs = 0; for rhs = 0 it gives m = 0, and the root
        // stays real for rhs ≥ −355.
        readings.push_back((-1420.0 + std::sqrt(1420.0 * 1420.0 + 4.0 * 1420.0 * rhs)) / 2.0);
    }
    return readings;
}

// Configuration 0 with the readings stored in gauge order; at() throws if fewer readings than
// sensors are given.
std::vector<CSensor> PlantRow(const std::vector<double>& measured)
{
    std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations.at(0));
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        sensors[i].m_Measured = measured.at(i);
    }
    return sensors;
}

}  // namespace

TEST(GaugeSolution, FirstLineOfMatrixB)
{
    // Gauge 0 sits at −135°, X −4505, Y 2353, so cos and sin are both −0.707107, X·sin − Y·cos =
    // (4505 + 2353)·0.707107 = 4849.34 and X·cos + Y·sin = (4505 − 2353)·0.707107 = 1521.69.
    const auto b = BuildGaugeMatrix(MakeSensors(g_SensorsConfigurations.at(0)));
    EXPECT_NEAR(b(0, 0), -0.707107, 1e-6);
    EXPECT_NEAR(b(0, 1), -0.707107, 1e-6);
    EXPECT_NEAR(b(0, 2), 4849.338305, 1e-6);
    EXPECT_NEAR(b(0, 3), 1521.693793, 1e-6);
}

TEST(GaugeSolution, SingularMatrixIsReportedAndChangesNothing)
{
    CSensorsConfiguration configuration = g_SensorsConfigurationArr[0];
    // Two equal lines make B singular, so the solver fails before any pass.
    configuration.m_Gauges[1] = configuration.m_Gauges[0];  // two gauges share angle and position
    std::vector<CSensor> sensors = MakeSensors(configuration);
    for (CSensor& sensor : sensors) {
        sensor.m_Measured = 1.0;
    }
    CRowSolution solution;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SolveSensorRow(sensors, solution), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error during matrix B inversion\n");
    // No pass ran, so the point displacements keep the zero that MakeSensors gives them.
    EXPECT_EQ(sensors[0].m_DispX, 0.0);
}

TEST(GaugeSolution, WorkedExampleConvergesAfterTwoPasses)
{
    std::vector<CSensor> sensors = PlantRow({1.0, 1.0, 1.0, 1.0});
    CRowSolution solution;
    ASSERT_EQ(SolveSensorRow(sensors, solution), 0);
    // Convergence needs at least two passes, because the first pass has no earlier lateral and
    // longitudinal value to compare with.
    EXPECT_EQ(solution.m_Passes, 2u);
    EXPECT_NEAR(solution.m_Theta, 0.000221, 5e-7);
    EXPECT_NEAR(solution.m_Lateral, -0.4372, 5e-5);
    EXPECT_NEAR(solution.m_Longitudinal, 0.3559, 5e-5);
    EXPECT_NEAR(solution.m_XCold, 0.0864, 5e-5);
    EXPECT_NEAR(solution.m_YCold, -0.2040, 5e-5);
}

TEST(GaugeSolution, ZeroReadingsGiveZeroMotionAfterTwoPasses)
{
    // With zero readings and zero point displacements every d is 0 on both passes, so all results
    // are exact zeros and the second pass sees no change.
    std::vector<CSensor> sensors = PlantRow({0.0, 0.0, 0.0, 0.0});
    CRowSolution solution;
    ASSERT_EQ(SolveSensorRow(sensors, solution), 0);
    EXPECT_EQ(solution.m_Passes, 2u);
    EXPECT_EQ(solution.m_Lateral, 0.0);
    EXPECT_EQ(solution.m_Longitudinal, 0.0);
    EXPECT_EQ(solution.m_XCold, 0.0);
    EXPECT_EQ(solution.m_YCold, 0.0);
}

TEST(GaugeSolution, LargeReadingsNeedFivePassesAndTheFixedPointCarriesOver)
{
    std::vector<CSensor> sensors = PlantRow({50.0, 50.0, -50.0, 50.0});
    CRowSolution first;
    ASSERT_EQ(SolveSensorRow(sensors, first), 0);
    EXPECT_EQ(first.m_Passes, 5u);
    // The passes left their point displacements in the sensors; the second call below depends on
    // this.
    EXPECT_NE(sensors[0].m_DispX, 0.0);

    // The point displacements are state: the next step with the same
    // readings starts at the fixed point and stops after the second pass.
    CRowSolution second;
    ASSERT_EQ(SolveSensorRow(sensors, second), 0);
    // The first pass already starts at the fixed point and moves less than 0.01, so the second
    // pass stops.
    EXPECT_EQ(second.m_Passes, 2u);
    EXPECT_NEAR(second.m_Lateral, first.m_Lateral, 0.01);
    EXPECT_NEAR(second.m_Longitudinal, first.m_Longitudinal, 0.01);
}

TEST(GaugeSolution, RecoversAKnownPlateMotion)
{
    // A fixed seed keeps the fifty trials the same on every run.
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> shift(-20.0, 20.0);
    std::uniform_real_distribution<double> turn(-0.003, 0.003);
    std::uniform_real_distribution<double> dilate(-0.001, 0.001);
    for (int trial = 0; trial < 50; ++trial) {
        const double motion[4] = {shift(random), shift(random), turn(random), dilate(random)};
        std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations.at(0));
        const std::vector<double> readings = ReadingsForMotion(sensors, motion);
        for (std::size_t i = 0; i < 4; ++i) {
            sensors[i].m_Measured = readings[i];
        }
        CRowSolution solution;
        ASSERT_EQ(SolveSensorRow(sensors, solution), 0) << "trial " << trial;

        const double c = 0.8853936257544159;
        const double s = 0.46484204572461957;
        // The expected hot and cold points are derived from the motion with the same expressions
        // and coefficients as the reference SolveRow, taking its x to be the motion itself.
        const double hx = motion[0] - 900.0 * motion[2] + 1150.0 * motion[3];
        const double hy = motion[1] + 1150.0 * motion[2] + 900.0 * motion[3];
        const double cx = motion[0] + 900.0 * motion[2] - 1150.0 * motion[3];
        const double cy = motion[1] - 1150.0 * motion[2] - 900.0 * motion[3];
        // The iteration stops once a pass moves the hot nozzle by 0.01 mm or
        // less; it contracts fast, so the remaining error is well below that.
        EXPECT_NEAR(solution.m_Lateral, c * hx + s * hy, 0.01) << "trial " << trial;
        EXPECT_NEAR(solution.m_Longitudinal, c * hy - s * hx, 0.01) << "trial " << trial;
        EXPECT_NEAR(solution.m_XCold, c * cx + s * cy, 0.01) << "trial " << trial;
        EXPECT_NEAR(solution.m_YCold, c * cy - s * cx, 0.01) << "trial " << trial;
        // Theta is x[2] itself, so its tolerance is much tighter than the 0.01 mm on positions.
        EXPECT_NEAR(solution.m_Theta, motion[2], 5e-6) << "trial " << trial;
    }
}

TEST(GaugeSolution, DivergingRowStopsAtThePassCap)
{
    // A NaN reading makes every change comparison false, and 10^6 mm readings do not settle, so
    // both run until the pass cap.
    for (double reading : {kNaN, 1e6}) {
        std::vector<CSensor> sensors = PlantRow({reading, reading, -reading, reading});
        CRowSolution solution;
        testing::internal::CaptureStdout();
        EXPECT_EQ(SolveSensorRow(sensors, solution), 1) << reading;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Gauge iteration did not converge\n") << reading;
        EXPECT_EQ(solution.m_Passes, kMaxGaugePasses) << reading;
    }
}
