#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "service/steamgen/steamgen_computation.h"

namespace {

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
        const double d = c * motion[0] + n * motion[1] + (s.m_X * n - s.m_Y * c) * motion[2] +
                         (s.m_X * c + s.m_Y * n) * motion[3];
        const double px = motion[0] + s.m_Y * motion[2] + s.m_X * motion[3];
        const double py = motion[1] - s.m_X * motion[2] + s.m_Y * motion[3];
        const double rhs = d + (px * px + py * py) / 1420.0;
        readings.push_back((-1420.0 + std::sqrt(1420.0 * 1420.0 + 4.0 * 1420.0 * rhs)) / 2.0);
    }
    return readings;
}

std::vector<CSensor> PlantRow(const std::vector<double>& measured)
{
    std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations.at(0));
    for (std::size_t i = 0; i < sensors.size(); ++i) {
        sensors[i].m_Measured = measured.at(i);
    }
    return sensors;
}

// A full history (newest first) whose sample of key j (1 = oldest) is f(j).
std::deque<double> HistoryByKey(const std::function<double(unsigned)>& f)
{
    std::deque<double> history(kTempHistoryLength);
    for (unsigned key = 1; key <= kTempHistoryLength; ++key) {
        history[kTempHistoryLength - key] = f(key);
    }
    return history;
}

std::vector<unsigned> Keys(const std::map<unsigned, double>& map)
{
    std::vector<unsigned> keys;
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
    return keys;
}

}  // namespace

// ---------------------------------------------------------------------------
// Tables

TEST(PlantTables, FourEqualConfigurationsAndBoundsTestedLookup)
{
    ASSERT_EQ(g_SensorsConfigurations.size(), 4u);
    const double expected[4][3] = {
        {-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}};
    for (const CSensorsConfiguration& configuration : g_SensorsConfigurations) {
        for (int g = 0; g < 4; ++g) {
            EXPECT_EQ(configuration.m_Gauges[g].m_AngleDeg, expected[g][0]);
            EXPECT_EQ(configuration.m_Gauges[g].m_X, expected[g][1]);
            EXPECT_EQ(configuration.m_Gauges[g].m_Y, expected[g][2]);
        }
    }
    EXPECT_THROW(g_SensorsConfigurations.at(4), std::out_of_range);

    const std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations[2]);
    ASSERT_EQ(sensors.size(), 4u);
    EXPECT_EQ(sensors[2].m_AngleRad, 61.0 * 3.141592653589793 / 180);
    EXPECT_EQ(sensors[2].m_DispX, 0.0);
    EXPECT_EQ(sensors[2].m_Measured, 0.0);
}

TEST(InterpolateAlpha, InsideTheTableInterpolatesLinearly)
{
    const CSGComputation computation;
    const struct {
        double temperature;
        double alpha;
    } cases[] = {
        {0.0, 1.174e-05}, {50.0, 1.174e-05}, {100.0, 1.174e-05}, {250.0, 1.2645e-05}, {300.0, 1.315e-05},
        {400.0, 1.37e-05},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_NEAR(computation.interpolateAlpha(c.temperature), c.alpha, 1e-18) << c.temperature;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.temperature;
    }
}

TEST(InterpolateAlpha, OutsideTheTableOrNaNPrintsAndGivesMinusOne)
{
    const CSGComputation computation;
    const struct {
        double temperature;
        const char* message;
    } cases[] = {
        {400.5, "Invalid temperature (400.5)\n"},
        {-0.1, "Invalid temperature (-0.1)\n"},
        {kNaN, "Invalid temperature (nan)\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(computation.interpolateAlpha(c.temperature), -1.0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
}

// ---------------------------------------------------------------------------
// Gauge solution of one row

TEST(GaugeSolution, FirstLineOfMatrixB)
{
    const auto b = BuildGaugeMatrix(MakeSensors(g_SensorsConfigurations.at(0)));
    EXPECT_NEAR(b(0, 0), -0.707107, 1e-6);
    EXPECT_NEAR(b(0, 1), -0.707107, 1e-6);
    EXPECT_NEAR(b(0, 2), 4849.338305, 1e-6);
    EXPECT_NEAR(b(0, 3), 1521.693793, 1e-6);
}

TEST(GaugeSolution, SingularMatrixIsReportedAndChangesNothing)
{
    CSensorsConfiguration configuration = g_SensorsConfigurationArr[0];
    configuration.m_Gauges[1] = configuration.m_Gauges[0];  // two gauges share angle and position
    std::vector<CSensor> sensors = MakeSensors(configuration);
    for (CSensor& sensor : sensors) {
        sensor.m_Measured = 1.0;
    }
    CRowSolution solution;
    testing::internal::CaptureStdout();
    EXPECT_EQ(SolveSensorRow(sensors, solution), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error during matrix B inversion\n");
    EXPECT_EQ(sensors[0].m_DispX, 0.0);
}

TEST(GaugeSolution, WorkedExampleConvergesAfterTwoPasses)
{
    std::vector<CSensor> sensors = PlantRow({1.0, 1.0, 1.0, 1.0});
    CRowSolution solution;
    ASSERT_EQ(SolveSensorRow(sensors, solution), 0);
    EXPECT_EQ(solution.m_Passes, 2u);
    EXPECT_NEAR(solution.m_Theta, 0.000221, 5e-7);
    EXPECT_NEAR(solution.m_Lateral, -0.4372, 5e-5);
    EXPECT_NEAR(solution.m_Longitudinal, 0.3559, 5e-5);
    EXPECT_NEAR(solution.m_XCold, 0.0864, 5e-5);
    EXPECT_NEAR(solution.m_YCold, -0.2040, 5e-5);
}

TEST(GaugeSolution, ZeroReadingsGiveZeroMotionAfterTwoPasses)
{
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
    EXPECT_NE(sensors[0].m_DispX, 0.0);

    // The point displacements are state: the next step with the same
    // readings starts at the fixed point and stops after the second pass.
    CRowSolution second;
    ASSERT_EQ(SolveSensorRow(sensors, second), 0);
    EXPECT_EQ(second.m_Passes, 2u);
    EXPECT_NEAR(second.m_Lateral, first.m_Lateral, 0.01);
    EXPECT_NEAR(second.m_Longitudinal, first.m_Longitudinal, 0.01);
}

TEST(GaugeSolution, RecoversAKnownPlateMotion)
{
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
        EXPECT_NEAR(solution.m_Theta, motion[2], 5e-6) << "trial " << trial;
    }
}

TEST(GaugeSolution, DivergingRowStopsAtThePassCap)
{
    for (double reading : {kNaN, 1e6}) {
        std::vector<CSensor> sensors = PlantRow({reading, reading, -reading, reading});
        CRowSolution solution;
        testing::internal::CaptureStdout();
        EXPECT_EQ(SolveSensorRow(sensors, solution), 1) << reading;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Gauge iteration did not converge\n") << reading;
        EXPECT_EQ(solution.m_Passes, kMaxGaugePasses) << reading;
    }
}

// ---------------------------------------------------------------------------
// Thermal-history integral

class ThermalHistory : public testing::Test {
protected:
    double Correction(const std::deque<double>& history, double t0 = 280.0)
    {
        CSteamgen& steamgen = computation.get_Steamgens().at(1);
        steamgen.m_HotTempHistory = history;
        steamgen.m_HotTempInitial = t0;
        return computation.computeDuhamelIntegral(1, true);
    }

    CSGComputation computation;
};

TEST_F(ThermalHistory, ConstantHistoryGivesExactlyZero)
{
    EXPECT_EQ(Correction(HistoryByKey([](unsigned) { return 280.0; })), 0.0);
}

TEST_F(ThermalHistory, LastStepOfTenDegrees)
{
    const auto history = HistoryByKey([](unsigned key) { return key == 3000 ? 290.0 : 280.0; });
    const double expected =
        10.0 * (-453.5349 * (1.0 - std::exp(-1.0 / 583.7)) + -1.58619 * (1.0 - std::exp(-1.0 / 7.145)));
    EXPECT_NEAR(Correction(history), expected, 1e-12);
    EXPECT_NEAR(Correction(history), -9.835, 0.001);
}

TEST_F(ThermalHistory, StepTwoThousandSamplesAgo)
{
    const auto history = HistoryByKey([](unsigned key) { return key >= 1000 ? 290.0 : 280.0; });
    std::map<unsigned, double> breakpoints;
    FindTemperatureBreakpoints(280.0, history, breakpoints);
    EXPECT_EQ(Keys(breakpoints), (std::vector<unsigned>{1, 1000, 3000}));
    std::map<unsigned, double> polyline;
    InsertPrevAndAfterValue(280.0, history, breakpoints, polyline);
    EXPECT_EQ(Keys(polyline), (std::vector<unsigned>{1, 2, 999, 1000, 1001, 2999, 3000}));
    EXPECT_EQ(polyline[999], 0.0);
    EXPECT_EQ(polyline[1001], 10.0);
    EXPECT_NEAR(Correction(history), -0.2523, 5e-5);
}

TEST_F(ThermalHistory, DriftIsComparedWithTheLastBreakpoint)
{
    const auto history = HistoryByKey([](unsigned key) { return 280.0 + key; });
    std::map<unsigned, double> breakpoints;
    FindTemperatureBreakpoints(280.0, history, breakpoints);
    // Keys 1, 3, ..., 2999, then the newest sample, key 3000.
    ASSERT_EQ(breakpoints.size(), 1501u);
    unsigned expectedKey = 1;
    for (const auto& entry : breakpoints) {
        EXPECT_EQ(entry.first, expectedKey);
        EXPECT_EQ(entry.second, static_cast<double>(expectedKey));
        expectedKey = expectedKey == 2999 ? 3000 : expectedKey + 2;
    }
}

TEST_F(ThermalHistory, RampOverTheWholeHistory)
{
    EXPECT_NEAR(Correction(HistoryByKey([](unsigned key) { return 280.0 + 0.01 * key; })), -4.5246, 5e-5);
}

TEST_F(ThermalHistory, NeighboursOfTheEndsAreTakenFromTheSamples)
{
    // Within 2 degrees everywhere: breakpoints 1 and 3000 only, flanked by
    // the actual samples of keys 2 and 2999.
    const auto history = HistoryByKey([](unsigned key) { return 280.0 + (key % 3) * 0.5; });
    std::map<unsigned, double> breakpoints;
    FindTemperatureBreakpoints(280.0, history, breakpoints);
    std::map<unsigned, double> polyline{{7u, 99.0}};
    InsertPrevAndAfterValue(280.0, history, breakpoints, polyline);
    EXPECT_EQ(Keys(polyline), (std::vector<unsigned>{1, 2, 2999, 3000}));
    EXPECT_EQ(polyline[2], 1.0);
    EXPECT_EQ(polyline[2999], 1.0);
    EXPECT_EQ(polyline[3000], 0.0);
}

TEST_F(ThermalHistory, PolylineFollowsTheNeighbourRuleOnRandomHistories)
{
    // The neighbour rule read literally: look every neighbour up in the
    // breakpoints, insert without overwriting.
    auto literal = [](double t0, const std::deque<double>& d, const std::map<unsigned, double>& breakpoints) {
        std::map<unsigned, double> result;
        for (const auto& entry : breakpoints) {
            const unsigned k = entry.first;
            if (k == 1) {
                result.insert({1, entry.second});
                if (breakpoints.count(2) == 0) result.insert({2, d[2998] - t0});
            } else if (k == 3000) {
                if (breakpoints.count(2999) == 0) result.insert({2999, d[1] - t0});
                result.insert({3000, entry.second});
            } else {
                if (breakpoints.count(k - 1) == 0) result.insert({k - 1, d[3001 - k] - t0});
                result.insert({k, entry.second});
                if (k <= 2998 && breakpoints.count(k + 1) == 0) result.insert({k + 1, d[2999 - k] - t0});
            }
        }
        return result;
    };
    std::mt19937 random(7);
    for (double roughness : {0.5, 1.5, 2.5, 4.0}) {
        std::normal_distribution<double> noise(0.0, roughness);
        double level = 280.0;
        const auto history = HistoryByKey([&](unsigned) { return level += noise(random); });
        std::map<unsigned, double> breakpoints;
        FindTemperatureBreakpoints(279.0, history, breakpoints);
        std::map<unsigned, double> polyline;
        InsertPrevAndAfterValue(279.0, history, breakpoints, polyline);
        EXPECT_EQ(polyline, literal(279.0, history, breakpoints)) << roughness;
    }
}

TEST_F(ThermalHistory, OnlyAFullHistoryIsCorrected)
{
    auto history = HistoryByKey([](unsigned key) { return key == 3000 ? 290.0 : 280.0; });
    history.pop_back();
    EXPECT_EQ(Correction(history), 0.0);
}

// ---------------------------------------------------------------------------
// Sensor row and steam-generator state

TEST(SensorReportData, ExtremesKeepTheLatestOfEqualValuesAndIgnoreNaN)
{
    CSensorRow::CSensorReportData data(1.0, -1.0);
    EXPECT_EQ(data.m_MaxValue, -DBL_MAX);
    EXPECT_EQ(data.m_MinValue, DBL_MAX);
    EXPECT_EQ(data.m_MaxTime, "0000.00.00_00:00:00");

    data.update(0.5, "t1");
    EXPECT_EQ(data.m_MaxValue, 0.5);
    EXPECT_EQ(data.m_MinValue, 0.5);
    data.update(0.5, "t2");
    EXPECT_EQ(data.m_MaxTime, "t2");
    EXPECT_EQ(data.m_MinTime, "t2");
    data.update(kNaN, "t3");
    data.update(0.7, "t4");
    EXPECT_EQ(data.m_MaxTime, "t4");
    EXPECT_EQ(data.m_MinTime, "t2");

    data.reset();
    EXPECT_EQ(data.m_MaxValue, -DBL_MAX);
    EXPECT_EQ(data.m_MinTime, "0000.00.00_00:00:00");
    EXPECT_EQ(data.m_MaxPermissible, 1.0);
    EXPECT_EQ(data.m_MinPermissible, -1.0);
}

TEST(SensorRow, LimitsAndColdNozzleTracking)
{
    CSensorRow row;
    EXPECT_EQ(row.m_LateralReport.m_MaxPermissible, 10.0);
    EXPECT_EQ(row.m_LateralReport.m_MinPermissible, -10.0);
    EXPECT_EQ(row.m_SqueezingReport.m_MaxPermissible, 3.0);
    EXPECT_EQ(row.m_SqueezingReport.m_MinPermissible, -3.0);
    EXPECT_EQ(row.m_AngleReport.m_MaxPermissible, 0.002);
    EXPECT_EQ(row.m_AngleReport.m_MinPermissible, -0.002);
    EXPECT_EQ(row.m_DxdReport.m_MaxPermissible, -200.0);
    EXPECT_EQ(row.m_DxdReport.m_MinPermissible, 200.0);
    EXPECT_EQ(row.m_DydReport.m_MaxPermissible, -200.0);
    EXPECT_EQ(row.m_DydReport.m_MinPermissible, 200.0);

    row.set_ColdPatCoord(1.5, -2.5, "a");
    row.set_ColdPatCoord(1.5, -3.5, "b");
    EXPECT_EQ(row.get_XColdCoord(), 1.5);
    EXPECT_EQ(row.get_YColdCoord(), -3.5);
    EXPECT_EQ(row.m_DxdReport.m_MaxTime, "b");
    EXPECT_EQ(row.m_DxdReport.m_MinTime, "b");
    EXPECT_EQ(row.m_DydReport.m_MaxValue, -2.5);
    EXPECT_EQ(row.m_DydReport.m_MinValue, -3.5);
}

TEST(SensorRow, AlarmQueriesAtAndPastTheLimits)
{
    enum Field { Lateral, Squeezing, Angle };
    const struct {
        Field field;
        double value;
        bool any;
        bool squeezing;  // selector 5
        bool lateral;    // selector 9
    } cases[] = {
        {Lateral, 10.0, false, false, false},       {Lateral, 10.000001, true, false, true},
        {Lateral, -10.0, false, false, false},      {Lateral, -10.000001, true, false, true},
        {Squeezing, 3.0, false, false, false},      {Squeezing, 3.0000001, true, true, false},
        {Squeezing, -3.0000001, true, true, false}, {Angle, 0.002, false, false, false},
        {Angle, -0.0021, true, false, true},        {Angle, 0.0021, true, false, true},
        {Lateral, kNaN, false, false, false},       {Squeezing, kNaN, false, false, false},
    };
    for (const auto& c : cases) {
        CSensorRow row;
        (c.field == Lateral ? row.m_LateralDisplacement
                            : c.field == Squeezing ? row.m_LongitudinalSqueezing : row.m_AngleOfRotation) = c.value;
        SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
        EXPECT_EQ(row.isAnyAlarm(), c.any);
        EXPECT_EQ(row.isAlarm(CalcParamSqueezing), c.squeezing);
        EXPECT_EQ(row.isAlarm(CalcParamLateralAngle), c.lateral);
        for (int other : {-1, 0, 3, 7, 10}) {
            EXPECT_FALSE(row.isAlarm(static_cast<TypeCalcParam>(other))) << other;
        }

        CSteamgen steamgen;
        steamgen.m_SensorRows = {CSensorRow(), row};
        EXPECT_EQ(steamgen.isAlarm0(), c.any);
        EXPECT_EQ(steamgen.isAnyAlarm(1), c.any);
        EXPECT_FALSE(steamgen.isAnyAlarm(0));
        EXPECT_FALSE(steamgen.isAnyAlarm(2));
        EXPECT_EQ(steamgen.isAlarm(1, CalcParamLateralAngle), c.lateral);
        EXPECT_FALSE(steamgen.isAlarm(2, CalcParamLateralAngle));
        EXPECT_FALSE(steamgen.isAlarm(1, CalcParamNone));
    }
}

TEST(Steamgen, IsAnyAlarm2ReplacesTheFlags)
{
    CSteamgen steamgen;
    std::vector<bool> flags{false, true, false, false, true};
    EXPECT_EQ(steamgen.isAnyAlarm2(flags), 0);
    EXPECT_TRUE(flags.empty());
    EXPECT_FALSE(steamgen.isAlarm0());
    EXPECT_THROW(steamgen.isAnyAlarm(0), std::out_of_range);

    CSensorRow alarmed;
    alarmed.m_AngleOfRotation = -0.0021;
    steamgen.m_SensorRows = {alarmed, alarmed};
    flags = {false, false, false};
    EXPECT_EQ(steamgen.isAnyAlarm2(flags), 2);
    EXPECT_EQ(flags, (std::vector<bool>{true, true}));
}

TEST(Steamgen, DayDataAreNumberedOverSteamGeneratorsAndRows)
{
    const CSGComputation computation;
    ASSERT_EQ(computation.get_Steamgens().size(), 4u);
    for (int sg = 0; sg < 4; ++sg) {
        const CSteamgen& steamgen = computation.get_Steamgens()[sg];
        EXPECT_TRUE(steamgen.m_SensorRows.empty());
        ASSERT_EQ(steamgen.m_MovementDayData.size(), 2u);
        ASSERT_EQ(steamgen.m_TemperatureDayData.size(), 2u);
        for (int row = 0; row < 2; ++row) {
            const CKelvoTaskDayData& movement = steamgen.m_MovementDayData[row];
            EXPECT_EQ(movement.m_Type, TaskTypeNagrMCP);
            EXPECT_EQ(movement.m_Number, 2 * sg + row + 1);
            EXPECT_EQ(movement.m_CountParam, 3);
            EXPECT_EQ(movement.m_Ustav, (std::vector<double>{0.0005, 0.1, 0.1}));
            const CKelvoTaskDayData& temperature = steamgen.m_TemperatureDayData[row];
            EXPECT_EQ(temperature.m_Type, TaskTypeTemperature);
            EXPECT_EQ(temperature.m_Number, 2 * sg + row + 1);
            EXPECT_EQ(temperature.m_CountParam, 1);
            EXPECT_EQ(temperature.m_Ustav, (std::vector<double>{1.0}));
        }
    }
}

// ---------------------------------------------------------------------------
// Preparation and the time step

namespace {

CSteamgenIinitialData References(double hot, double cold, double pressure)
{
    CSteamgenIinitialData data;
    data.mean_temperature_hot.assign(4, hot);
    data.mean_temperature_cold.assign(4, cold);
    data.mean_pressure.assign(4, pressure);
    return data;
}

CSteamgenPreprocessed Step(int sg, double gauge, double hot, double cold = 250.0, double pressure = 160.0)
{
    CSteamgenPreprocessed input;
    input.index = sg;
    input.movement.assign(8, gauge);
    input.displacement.assign(8, gauge + 100.0);
    input.mean_temperature_hot = hot;
    input.mean_temperature_cold = cold;
    input.mean_pressure = pressure;
    input.selection_correctness = {1, 0};
    return input;
}

}  // namespace

TEST(Prepare, WithoutReferencesCreatesRowsOnly)
{
    CSGComputation computation;
    ASSERT_EQ(computation.prepare(References(280.0, 250.0, 160.0), false, false), 0);
    for (const CSteamgen& steamgen : computation.get_Steamgens()) {
        ASSERT_EQ(steamgen.m_SensorRows.size(), 2u);
        EXPECT_EQ(steamgen.m_SensorRows[1].m_Sensors.size(), 4u);
        EXPECT_EQ(steamgen.m_HotTempInitial, 0.0);
        EXPECT_EQ(steamgen.m_HotExpansionInitial, 0.0);
        EXPECT_EQ(steamgen.m_PressureInitial, 0.0);
    }

    // Without references the squeezing carries the full elongation from 0 degC
    // and the full pressure term.
    testing::internal::CaptureStdout();
    ASSERT_EQ(computation.compute(Step(0, 0.0, 280.0), "2024.06.11_10:00:00", 36000), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const double alpha = computation.interpolateAlpha(280.0);
    const double elongation = alpha * 11800.0 * 280.0 + 160.0 * 0.018931;
    EXPECT_NEAR(computation.get_Steamgens()[0].m_SensorRows[0].m_LongitudinalSqueezing, -elongation, 1e-12);
}

TEST(Prepare, ReferencesAreTakenPerSteamGeneratorUntilAnInvalidOne)
{
    CSGComputation computation;
    CSteamgenIinitialData data = References(280.0, 250.0, 160.0);
    data.mean_temperature_hot = {280.0, 290.0, 401.0, 270.0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(computation.prepare(data, false, true), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid temperature (401)\n");

    const auto& steamgens = computation.get_Steamgens();
    EXPECT_EQ(steamgens[1].m_HotTempInitial, 290.0);
    EXPECT_EQ(steamgens[1].m_HotExpansionInitial, computation.interpolateAlpha(290.0) * 290.0 * 11800.0);
    EXPECT_EQ(steamgens[1].m_ColdTempInitial, 250.0);
    EXPECT_EQ(steamgens[1].m_PressureInitial, 160.0);
    EXPECT_EQ(steamgens[2].m_HotTempInitial, 401.0);
    EXPECT_EQ(steamgens[2].m_HotExpansionInitial, 0.0);
    EXPECT_EQ(steamgens[2].m_ColdTempInitial, 0.0);
    EXPECT_EQ(steamgens[3].m_HotTempInitial, 0.0);

    // Re-preparing from the initial values file renews references only.
    data.mean_temperature_hot[2] = 275.0;
    EXPECT_EQ(computation.prepare(data, true, true), 0);
    EXPECT_EQ(steamgens[3].m_HotTempInitial, 270.0);
    EXPECT_EQ(steamgens[0].m_SensorRows.size(), 2u);
    EXPECT_THROW(computation.prepare(CSteamgenIinitialData(), true, true), std::out_of_range);
}

class Computation : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(computation.prepare(References(280.0, 250.0, 160.0), false, true), 0); }

    CSteamgen& steamgen(int sg) { return computation.get_Steamgens().at(sg); }

    CSGComputation computation;
};

TEST_F(Computation, WorkedExampleFillsBothRows)
{
    ASSERT_EQ(computation.compute(Step(2, 1.0, 280.0), "2024.06.11_10:15:07", 36907), 0);
    for (int row = 0; row < 2; ++row) {
        const CSensorRow& r = steamgen(2).m_SensorRows[row];
        SCOPED_TRACE(row);
        EXPECT_NEAR(r.m_AngleOfRotation, 0.000221, 5e-7);
        EXPECT_NEAR(r.m_LateralDisplacement, -0.4372, 5e-5);
        EXPECT_NEAR(r.m_LongitudinalDisplacement, 0.3559, 5e-5);
        // At the reference temperature and pressure nothing is subtracted.
        EXPECT_NEAR(r.m_LongitudinalSqueezing, r.m_LongitudinalDisplacement, 1e-12);
        EXPECT_NEAR(r.m_XColdCoord, 0.0864, 5e-5);
        EXPECT_NEAR(r.m_YColdCoord, -0.2040, 5e-5);
        EXPECT_NEAR(r.m_ColdPatSqueezing, r.m_YColdCoord, 1e-12);
        EXPECT_EQ(r.m_Sensors[3].m_Measured, 1.0);
        EXPECT_EQ(r.m_Sensors[3].m_MeasuredRaw, 101.0);
        EXPECT_EQ(r.m_LateralReport.m_MaxValue, r.m_LateralDisplacement);
        EXPECT_EQ(r.m_LateralReport.m_MinTime, "2024.06.11_10:15:07");
        EXPECT_EQ(r.m_SqueezingReport.m_MaxValue, r.m_LongitudinalSqueezing);
        EXPECT_EQ(r.m_AngleReport.m_MinValue, r.m_AngleOfRotation);
        EXPECT_EQ(r.m_DydReport.m_MaxTime, "2024.06.11_10:15:07");
    }
    EXPECT_EQ(steamgen(2).m_SensorRows[0].m_CorrectnessFlag, 1u);
    EXPECT_EQ(steamgen(2).m_SensorRows[1].m_CorrectnessFlag, 0u);
    EXPECT_EQ(steamgen(2).m_TemperatureHot, 280.0);
    EXPECT_EQ(steamgen(2).m_TemperatureCold, 250.0);
    EXPECT_TRUE(steamgen(1).m_HotTempHistory.empty());
}

TEST_F(Computation, GaugesAreSplitIntoRowsByParity)
{
    CSteamgenPreprocessed input = Step(0, 0.0, 280.0);
    for (int j = 0; j < 8; ++j) {
        input.movement[j] = j;
        input.displacement[j] = 10.0 * j;
    }
    ASSERT_EQ(computation.compute(input, "t", 0), 0);
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(steamgen(0).m_SensorRows[row].m_Sensors[k].m_Measured, 2 * k + row);
            EXPECT_EQ(steamgen(0).m_SensorRows[row].m_Sensors[k].m_MeasuredRaw, 10.0 * (2 * k + row));
        }
    }
}

TEST_F(Computation, InvalidLegTemperatureFailsWithoutChangingTheRows)
{
    ASSERT_EQ(computation.compute(Step(0, 1.0, 280.0), "first", 0), 0);
    const double lateral = steamgen(0).m_SensorRows[1].m_LateralDisplacement;
    const struct {
        double hot;
        double cold;
        const char* message;
    } cases[] = {
        {280.0, 401.0, "Invalid temperature (401)\n"},
        {-5.0, 250.0, "Invalid temperature (-5)\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(computation.compute(Step(0, 7.0, c.hot, c.cold), "failed", 1), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(steamgen(0).m_SensorRows[1].m_LateralDisplacement, lateral);
        EXPECT_EQ(steamgen(0).m_SensorRows[1].m_LateralReport.m_MaxTime, "first");
        EXPECT_EQ(steamgen(0).m_TemperatureHot, 280.0);
        EXPECT_EQ(steamgen(0).m_TemperatureCold, 250.0);
        EXPECT_EQ(steamgen(0).m_HotTempHistory.front(), c.hot);
        EXPECT_EQ(steamgen(0).m_ColdTempHistory.front(), c.cold);
    }
    EXPECT_EQ(steamgen(0).m_HotTempHistory.size(), 3u);
}

TEST_F(Computation, SingularSecondRowKeepsRowValuesButNotPointDisplacements)
{
    ASSERT_EQ(computation.compute(Step(3, 1.0, 280.0), "first", 0), 0);
    const double lateral = steamgen(3).m_SensorRows[0].m_LateralDisplacement;
    const double dispX = steamgen(3).m_SensorRows[0].m_Sensors[0].m_DispX;

    std::vector<CSensor>& row1 = steamgen(3).m_SensorRows[1].m_Sensors;
    row1[1].m_AngleRad = row1[0].m_AngleRad;
    row1[1].m_X = row1[0].m_X;
    row1[1].m_Y = row1[0].m_Y;

    testing::internal::CaptureStdout();
    EXPECT_EQ(computation.compute(Step(3, 5.0, 280.0), "second", 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error during matrix B inversion\n");
    EXPECT_EQ(steamgen(3).m_SensorRows[0].m_LateralDisplacement, lateral);
    EXPECT_EQ(steamgen(3).m_SensorRows[0].m_LateralReport.m_MaxTime, "first");
    // Row 0 was solved before row 1 failed: its point displacements moved on.
    EXPECT_NE(steamgen(3).m_SensorRows[0].m_Sensors[0].m_DispX, dispX);
}

TEST_F(Computation, ThermalCorrectionStartsWithTheFullHistory)
{
    for (std::size_t step = 1; step < kTempHistoryLength - 1; ++step) {
        ASSERT_EQ(computation.compute(Step(1, 0.0, 280.0), "t", 0), 0);
    }
    ASSERT_EQ(computation.compute(Step(1, 0.0, 290.0), "t", 0), 0);
    ASSERT_EQ(steamgen(1).m_HotTempHistory.size(), kTempHistoryLength - 1);
    EXPECT_EQ(steamgen(1).m_TemperatureHot, 290.0);

    ASSERT_EQ(computation.compute(Step(1, 0.0, 290.0), "t", 0), 0);
    ASSERT_EQ(steamgen(1).m_HotTempHistory.size(), kTempHistoryLength);
    const double correction = computation.computeDuhamelIntegral(1, true);
    EXPECT_LT(correction, -1.0);
    EXPECT_EQ(steamgen(1).m_TemperatureHot, 290.0 + correction);
    // The coefficient is of the coolant temperature, the elongation of the wall's.
    const double elongation =
        computation.interpolateAlpha(290.0) * 11800.0 * (290.0 + correction) - steamgen(1).m_HotExpansionInitial;
    EXPECT_NEAR(steamgen(1).m_SensorRows[0].m_LongitudinalSqueezing, -elongation, 1e-12);

    ASSERT_EQ(computation.compute(Step(1, 0.0, 290.0), "t", 0), 0);
    EXPECT_EQ(steamgen(1).m_HotTempHistory.size(), kTempHistoryLength);
    EXPECT_EQ(steamgen(1).m_ColdTempHistory.size(), kTempHistoryLength);
    EXPECT_EQ(steamgen(1).m_HotTempHistory.back(), 280.0);
}

TEST_F(Computation, OutOfRangeIndexAndShortInputsAreRejected)
{
    EXPECT_THROW(computation.compute(Step(4, 0.0, 280.0), "t", 0), std::out_of_range);
    CSteamgenPreprocessed shortInput = Step(0, 0.0, 280.0);
    shortInput.movement.resize(7);
    EXPECT_THROW(computation.compute(shortInput, "t", 0), std::out_of_range);
}
