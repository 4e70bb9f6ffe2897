#include "tools/archive_synth/gauge_forward_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

struct MotionCase {
    const char* name;
    double lateral;
    double longitudinal;
    double theta;
    double epsilon;
};

// From rest to beyond anything a plant does, so the rod term's nonlinearity
// (about 1.8 mm at 50 mm) is exercised in both directions.
const MotionCase kMotions[] = {
    {"Rest", 0.0, 0.0, 0.0, 0.0},
    {"SmallDrift", 0.3, -0.2, 1e-5, 1e-6},
    {"HeatUp", -1.2, 48.0, -1.5e-4, 2.7e-3},
    {"LateralAlarm", 12.5, 40.0, 2e-4, 2.5e-3},
    {"RotationAlarm", 0.8, 46.0, 2.8e-3, 2.6e-3},
    {"Contraction", -30.0, -55.0, -2e-3, -1e-3},
};

// Shown in ctest's list of cases instead of the raw bytes of the case.
void PrintTo(const MotionCase& c, std::ostream* out)
{
    *out << c.name;
}

class GaugeForwardModel : public ::testing::TestWithParam<MotionCase> {};

// The service's own row solution must recover the motion the forward model
// was given, from a cold start (no previous point displacements) as well as
// from the warm start it has on every later step.
TEST_P(GaugeForwardModel, ServiceSolutionRecoversTheMotion)
{
    const MotionCase& c = GetParam();
    const CPlateMotion motion = plate_motion_for_hot_nozzle(c.lateral, c.longitudinal, c.theta, c.epsilon);
    std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations.at(2));
    const std::array<double, 4> movements = row_gauge_movements(motion, sensors);
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        sensors[i].m_Measured = movements[i];
    }

    for (const char* start : {"cold", "warm"}) {
        SCOPED_TRACE(start);
        CRowSolution solution;
        ASSERT_EQ(SolveSensorRow(sensors, solution), 0);
        EXPECT_NEAR(solution.m_Lateral, c.lateral, 0.01);
        EXPECT_NEAR(solution.m_Longitudinal, c.longitudinal, 0.01);
        EXPECT_NEAR(solution.m_Theta, c.theta, 1e-6);
        const CNozzleDisplacement cold = nozzle_displacement(motion);
        EXPECT_NEAR(solution.m_XCold, cold.coldLateral, 0.01);
        EXPECT_NEAR(solution.m_YCold, cold.coldLongitudinal, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P(Motions, GaugeForwardModel, ::testing::ValuesIn(kMotions),
                         [](const ::testing::TestParamInfo<MotionCase>& info) { return info.param.name; });

// The rod term makes a gauge read less than the projected displacement when
// its point moves across its direction: the reading is the root of the rod
// equation, not the projection.
TEST(GaugeForwardModelRod, ReadingSatisfiesTheRodEquation)
{
    const CPlateMotion motion = plate_motion_for_hot_nozzle(5.0, 45.0, 3e-4, 2e-3);
    for (const CSensor& sensor : MakeSensors(g_SensorsConfigurations.at(0))) {
        const double m = gauge_movement(motion, sensor);
        const double c = std::cos(sensor.m_AngleRad);
        const double s = std::sin(sensor.m_AngleRad);
        const double d = c * motion.u + s * motion.v +
                         (sensor.m_X * s - sensor.m_Y * c) * motion.theta +
                         (sensor.m_X * c + sensor.m_Y * s) * motion.epsilon;
        const double px = motion.u + sensor.m_Y * motion.theta + sensor.m_X * motion.epsilon;
        const double py = motion.v - sensor.m_X * motion.theta + sensor.m_Y * motion.epsilon;
        EXPECT_NEAR(m + (m * m - (px * px + py * py)) / 1420.0, d, 1e-9);
        EXPECT_LT(std::fabs(m - d), 5.0) << "the root near the projection";
    }
}

}  // namespace
