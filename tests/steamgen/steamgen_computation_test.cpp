/*
 * Tests CSGComputation: the expansion coefficient table, how prepare takes references, what one
 * compute step leaves in a steam generator, and a long run compared bit for bit against
 * reference::CSteamgenReference. A compute call works only on the generator named by input.index.
 * It splits the eight gauges into two rows and pushes the hot and cold means onto bounded
 * histories, even when the step later fails. It then checks both means against the coefficient
 * table and solves row 0, then row 1. Only after both succeed does it write row results, reports
 * and temperatures. Without references from prepare, the squeezing carries the whole elongation
 * from 0 °C.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <deque>
#include <functional>
#include <iostream>
#include <sstream>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "service/steamgen/steamgen_computation.h"
#include "steamgen/reference_computation.h"

namespace {

constexpr double kNaN = g_MissingValue;

}  // namespace

// ---------------------------------------------------------------------------
// Expansion coefficient

TEST(InterpolateAlpha, InsideTheTableInterpolatesLinearly)
{
    // 250 lies halfway between 200 and 300: 1.214e-05 + 0.5·(1.315e-05 − 1.214e-05) = 1.2645e-05.
    // 50 lies in the flat first segment. Both table ends are included and print nothing.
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

// Values just outside either end, and NaN, fail every segment test; the value is printed in the
// stream's default format, so 401.0 appears as "401".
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
// Preparation and the time step

namespace {

// The same reference hot, cold and pressure for all four steam generators.
CSteamgenIinitialData References(double hot, double cold, double pressure)
{
    CSteamgenIinitialData data;
    data.mean_temperature_hot.assign(4, hot);
    data.mean_temperature_cold.assign(4, cold);
    data.mean_pressure.assign(4, pressure);
    return data;
}

// Every gauge gets the same movement, and the raw displacement is offset by 100 so tests can tell
// the two apart (1.0 gives 101.0). The correctness flags give row 0 a 1 and row 1 a 0.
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
    // With the third argument false, both rows of four sensors are built but every reference stays
    // 0.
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
    // A zero movement gives zero longitudinal displacement, so the squeezing is just minus the
    // elongation.
    ASSERT_EQ(computation.compute(Step(0, 0.0, 280.0), "2024.06.11_10:00:00", 36000), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const double alpha = computation.interpolateAlpha(280.0);
    // With zero references nothing is subtracted: the whole α·11800·280 and the whole 160·0.018931
    // pressure term remain.
    const double elongation = alpha * 11800.0 * 280.0 + 160.0 * 0.018931;
    EXPECT_NEAR(computation.get_Steamgens()[0].m_SensorRows[0].m_LongitudinalSqueezing, -elongation, 1e-12);
}

TEST(Prepare, ReferencesAreTakenPerSteamGeneratorUntilAnInvalidOne)
{
    CSGComputation computation;
    CSteamgenIinitialData data = References(280.0, 250.0, 160.0);
    data.mean_temperature_hot = {280.0, 290.0, 401.0, 270.0};
    testing::internal::CaptureStdout();
    // References are taken in order. SG 0 and SG 1 get theirs, SG 2 stores its hot value 401,
    // fails the table lookup and returns 1, and SG 3 is never reached.
    EXPECT_EQ(computation.prepare(data, false, true), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid temperature (401)\n");

    const auto& steamgens = computation.get_Steamgens();
    EXPECT_EQ(steamgens[1].m_HotTempInitial, 290.0);
    EXPECT_EQ(steamgens[1].m_HotExpansionInitial, computation.interpolateAlpha(290.0) * 290.0 * 11800.0);
    EXPECT_EQ(steamgens[1].m_ColdTempInitial, 250.0);
    EXPECT_EQ(steamgens[1].m_PressureInitial, 160.0);
    EXPECT_EQ(steamgens[2].m_HotTempInitial, 401.0);
    // The failing generator keeps only its new hot reference; its expansion and cold reference
    // stay 0.
    EXPECT_EQ(steamgens[2].m_HotExpansionInitial, 0.0);
    EXPECT_EQ(steamgens[2].m_ColdTempInitial, 0.0);
    EXPECT_EQ(steamgens[3].m_HotTempInitial, 0.0);

    // Re-preparing from the initial values file renews references only.
    data.mean_temperature_hot[2] = 275.0;
    // With the second argument true, references are renewed for all four while the existing rows
    // stay as they are (still two, not rebuilt or added).
    EXPECT_EQ(computation.prepare(data, true, true), 0);
    EXPECT_EQ(steamgens[3].m_HotTempInitial, 270.0);
    EXPECT_EQ(steamgens[0].m_SensorRows.size(), 2u);
    // Empty reference vectors make the lookup of index 0 throw.
    EXPECT_THROW(computation.prepare(CSteamgenIinitialData(), true, true), std::out_of_range);
}

class Computation : public testing::Test {
protected:
    // Every test in this fixture starts with references at 280/250/160, so a step at exactly these
    // values subtracts no elongation.
    void SetUp() override { ASSERT_EQ(computation.prepare(References(280.0, 250.0, 160.0), false, true), 0); }

    CSteamgen& steamgen(int sg) { return computation.get_Steamgens().at(sg); }

    CSGComputation computation;
};

TEST_F(Computation, WorkedExampleFillsBothRows)
{
    // The same readings as the gauge solver's worked example, given to SG 2 only; both rows get
    // identical gauges and so identical results.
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
        // After a single step the reports' minimum and maximum are this value, stamped with this
        // step's time text.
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
    // compute touches only the generator named in the input, so SG 1's history stays empty.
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
            // Gauge j goes to row j % 2 as sensor j / 2; for example, gauge 5 becomes sensor 2 of
            // row 1.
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
        // The table check fails after both means were pushed, so rows, reports and temperatures
        // keep the first step's values.
        EXPECT_EQ(computation.compute(Step(0, 7.0, c.hot, c.cold), "failed", 1), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(steamgen(0).m_SensorRows[1].m_LateralDisplacement, lateral);
        EXPECT_EQ(steamgen(0).m_SensorRows[1].m_LateralReport.m_MaxTime, "first");
        EXPECT_EQ(steamgen(0).m_TemperatureHot, 280.0);
        EXPECT_EQ(steamgen(0).m_TemperatureCold, 250.0);
        EXPECT_EQ(steamgen(0).m_HotTempHistory.front(), c.hot);
        EXPECT_EQ(steamgen(0).m_ColdTempHistory.front(), c.cold);
    }
    // One successful and two failed steps: the history grows on every call.
    EXPECT_EQ(steamgen(0).m_HotTempHistory.size(), 3u);
}

TEST_F(Computation, SingularSecondRowKeepsRowValuesButNotPointDisplacements)
{
    ASSERT_EQ(computation.compute(Step(3, 1.0, 280.0), "first", 0), 0);
    const double lateral = steamgen(3).m_SensorRows[0].m_LateralDisplacement;
    const double dispX = steamgen(3).m_SensorRows[0].m_Sensors[0].m_DispX;

    std::vector<CSensor>& row1 = steamgen(3).m_SensorRows[1].m_Sensors;
    // Giving gauge 1 the angle and position of gauge 0 makes row 1's B singular.
    row1[1].m_AngleRad = row1[0].m_AngleRad;
    row1[1].m_X = row1[0].m_X;
    row1[1].m_Y = row1[0].m_Y;

    testing::internal::CaptureStdout();
    EXPECT_EQ(computation.compute(Step(3, 5.0, 280.0), "second", 1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error during matrix B inversion\n");
    // Row results are written only after both rows are solved, so row 0 still shows the first
    // step.
    EXPECT_EQ(steamgen(3).m_SensorRows[0].m_LateralDisplacement, lateral);
    EXPECT_EQ(steamgen(3).m_SensorRows[0].m_LateralReport.m_MaxTime, "first");
    // Row 0 was solved before row 1 failed: its point displacements moved on.
    EXPECT_NE(steamgen(3).m_SensorRows[0].m_Sensors[0].m_DispX, dispX);
}

TEST_F(Computation, ThermalCorrectionStartsWithTheFullHistory)
{
    // kTempHistoryLength − 2 steps at 280, then one at 290, leave the history one short of full.
    // The integral is 0 until the history is full, so the hot temperature is exactly 290.
    for (std::size_t step = 1; step < kTempHistoryLength - 1; ++step) {
        ASSERT_EQ(computation.compute(Step(1, 0.0, 280.0), "t", 0), 0);
    }
    ASSERT_EQ(computation.compute(Step(1, 0.0, 290.0), "t", 0), 0);
    ASSERT_EQ(steamgen(1).m_HotTempHistory.size(), kTempHistoryLength - 1);
    EXPECT_EQ(steamgen(1).m_TemperatureHot, 290.0);

    ASSERT_EQ(computation.compute(Step(1, 0.0, 290.0), "t", 0), 0);
    ASSERT_EQ(steamgen(1).m_HotTempHistory.size(), kTempHistoryLength);
    // Now the history is full, and the 10 degree rise gives a correction below −1.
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
    // Once full, the history stays at its length and drops its oldest sample, and the oldest left
    // is still one of the first 280 readings.
    EXPECT_EQ(steamgen(1).m_HotTempHistory.back(), 280.0);
}

TEST_F(Computation, OutOfRangeIndexAndShortInputsAreRejected)
{
    // Index 4 is past the four generators, and a seven-value movement fails the lookup of gauge 7;
    // both throw std::out_of_range.
    EXPECT_THROW(computation.compute(Step(4, 0.0, 280.0), "t", 0), std::out_of_range);
    CSteamgenPreprocessed shortInput = Step(0, 0.0, 280.0);
    shortInput.movement.resize(7);
    EXPECT_THROW(computation.compute(shortInput, "t", 0), std::out_of_range);
}


// ---------------------------------------------------------------------------
// The computation against the plain form, bit for bit

namespace {

// The hot-leg mean of each steam generator at a step: SG 1 heats up, SG 2
// swings by 3 degC every sample for 40 steps now and then (a breakpoint on
// every sample), SG 3 has NaN and out-of-table means now and then, SG 4
// drifts slowly by tens of degrees.
double PlantHot(int sg, std::size_t step, std::mt19937& random)
{
    // A fresh distribution on each call, but it draws from the shared engine, so the call order
    // fixes every value.
    std::normal_distribution<double> noise(0.0, 0.25);
    const double s = static_cast<double>(step);
    switch (sg) {
    case 0:
        // 280 until step 3100, then down 0.02 per step to 260 at step 4100.
        return (step < 3100 ? 280.0 : step < 4100 ? 280.0 - 0.02 * (s - 3100.0) : 260.0) + noise(random);
    case 1:
        // For 40 of every 700 steps the mean alternates between 280 and 283 with no noise, giving
        // a breakpoint on each sample.
        return step % 700 < 40 ? (step % 2 == 0 ? 280.0 : 283.0) : 280.0 + noise(random);
    case 2:
        // NaN for 3 of every 431 steps, and 401 once every 997; either makes the step fail.
        if (step % 431 < 3) {
            return kNaN;
        }
        return step % 997 == 5 ? 401.0 : 280.0 + 2.0 * std::sin(s / 90.0) + noise(random);
    default:
        return 280.0 + 30.0 * std::sin(s / 900.0) + noise(random);
    }
}

// Uses EXPECT, not ASSERT, so every differing field of a row is reported before the loop stops.
void ExpectSameRow(const CSensorRow& row, const reference::CRowResult& expected, const std::string& where)
{
    using reference::SameBits;
    EXPECT_TRUE(SameBits(row.m_LongitudinalDisplacement, expected.longitudinal)) << where;
    EXPECT_TRUE(SameBits(row.m_LateralDisplacement, expected.lateral)) << where;
    EXPECT_TRUE(SameBits(row.m_LongitudinalSqueezing, expected.squeezing)) << where;
    EXPECT_TRUE(SameBits(row.m_AngleOfRotation, expected.angle)) << where;
    EXPECT_TRUE(SameBits(row.m_XColdCoord, expected.xCold)) << where;
    EXPECT_TRUE(SameBits(row.m_YColdCoord, expected.yCold)) << where;
    EXPECT_TRUE(SameBits(row.m_ColdPatSqueezing, expected.coldSqueezing)) << where;
    EXPECT_EQ(row.m_CorrectnessFlag, expected.correctness) << where;
}

}  // namespace

// Four steam generators over 4600 steps of plant-like input (the first
// 2900 only fill the histories, the rest are whole steps): cool-down,
// swinging bursts, NaN and out-of-table means (the step fails, the history
// still grows), gauges large enough to need several passes, references taken
// anew mid-stream (once successfully, once failing part-way), and a row whose
// geometry turns singular for a while and back.
TEST(ComputationAgainstThePlainForm, SameBitsOnEveryStepOfEverySteamGenerator)
{
    // A fixed seed makes the input, and so any failing step, repeat from run to run.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> small(-2.0, 2.0);
    std::uniform_real_distribution<double> large(-50.0, 50.0);
    std::normal_distribution<double> noise(0.0, 0.25);

    CSGComputation computation;
    reference::CSteamgenReference plain[4];
    CSteamgenIinitialData initial = References(280.0, 250.0, 160.0);
    // Both sides take the same references, so the first whole step starts from equal state.
    ASSERT_EQ(computation.prepare(initial, false, true), 0);
    for (auto& p : plain) {
        ASSERT_EQ(p.prepare(280.0, 250.0, 160.0), 0);
    }

    // The failed steps print their lines into console; a failed assertion
    // leaves the loop, and the console is given back in any case.
    std::ostringstream console;
    // Failed steps print to std::cout; the redirect collects those lines for the checks after the
    // loop.
    std::streambuf* const standardOutput = std::cout.rdbuf(console.rdbuf());
    // An ASSERT inside the lambda returns only from the lambda, so the stream is still restored
    // below.
    [&] {
    for (std::size_t step = 0; step < 4600; ++step) {
        // The first 2900 steps only feed the histories. The plain deques get the same pushes, so
        // both histories start equal and fill to 3000 during the whole steps.
        if (step < 2900) {
            for (int sg = 0; sg < 4; ++sg) {
                const double hot = PlantHot(sg, step, random);
                const double cold = 250.0 + noise(random);
                computation.addInput(sg, std::vector<double>(8, 0.0), std::vector<double>(8, 0.0), hot, cold);
                plain[sg].hotHistory.push_front(hot);
                plain[sg].coldHistory.push_front(cold);
            }
            continue;
        }
        if (step == 3300 || step == 3800) {
            // New references; the second time SG 2's is out of the table.
            initial = References(279.0 + 0.01 * static_cast<double>(step % 7), 251.0, 161.5);
            initial.mean_temperature_hot[1] = step == 3800 ? 401.0 : 279.5;
            const int result = computation.prepare(initial, true, true);
            int expected = 0;
            // The service stops at the first invalid reference, so the plain side is prepared in
            // the same order and stops at its first failure.
            for (int sg = 0; sg < 4 && expected == 0; ++sg) {
                expected = plain[sg].prepare(initial.mean_temperature_hot[sg], initial.mean_temperature_cold[sg],
                                             initial.mean_pressure[sg]);
            }
            ASSERT_EQ(result, expected) << "step " << step;
        }
        if (step == 4200 || step == 4211) {
            // Gauge 2 of row 1 of SG 4 mounted like gauge 1, then back.
            for (std::vector<CSensor>* row : {&computation.get_Steamgens()[3].m_SensorRows[1].m_Sensors,
                                              &plain[3].sensors[1]}) {
                // All four configurations are equal, so gauge 1 of configuration 3 holds row 1's
                // original geometry.
                const CSensor original = MakeSensors(g_SensorsConfigurations.at(3))[1];
                const CSensor& source = step == 4200 ? (*row)[0] : original;
                (*row)[1].m_AngleRad = source.m_AngleRad;
                (*row)[1].m_X = source.m_X;
                (*row)[1].m_Y = source.m_Y;
            }
        }
        for (int sg = 0; sg < 4; ++sg) {
            CSteamgenPreprocessed input;
            input.index = sg;
            for (int j = 0; j < 8; ++j) {
                // For SG 4, 10 of every 50 steps use movements up to ±50, which need several
                // passes.
                const double movement = sg == 3 && step % 50 < 10 ? large(random) : small(random);
                input.movement.push_back(movement);
                input.displacement.push_back(100.0 + movement);
            }
            input.mean_temperature_hot = PlantHot(sg, step, random);
            // SG 3's cold mean is NaN once every 1013 steps, which makes the step fail at the cold
            // check.
            input.mean_temperature_cold = sg == 2 && step % 1013 == 7 ? kNaN : 250.0 + noise(random);
            input.mean_pressure = 160.0 + noise(random);
            // Row 0's flag is 0 on every third step; row 1's is always 1.
            input.selection_correctness = {static_cast<uint32_t>(step % 3 != 0), 1};

            // The same input goes to both sides. Each side's result then depends on everything
            // earlier: histories, references and point displacements.
            const int result = computation.compute(input, "t", 0);
            const int expected = plain[sg].compute(input);
            const std::string where = "step " + std::to_string(step) + " SG " + std::to_string(sg);
            ASSERT_EQ(result, expected) << where;
            const CSteamgen& steamgen = computation.get_Steamgens()[sg];
            ASSERT_TRUE(reference::SameBits(steamgen.m_TemperatureHot, plain[sg].temperatureHot)) << where;
            ASSERT_TRUE(reference::SameBits(steamgen.m_TemperatureCold, plain[sg].temperatureCold)) << where;
            for (int r = 0; r < 2; ++r) {
                ExpectSameRow(steamgen.m_SensorRows[r], plain[sg].rows[r], where + " row " + std::to_string(r));
                for (int k = 0; k < 4; ++k) {
                    // Point displacements are compared too, because the next step's passes start
                    // from them.
                    ASSERT_TRUE(reference::SameBits(steamgen.m_SensorRows[r].m_Sensors[k].m_DispX,
                                                    plain[sg].sensors[r][k].m_DispX))
                        << where;
                    ASSERT_TRUE(reference::SameBits(steamgen.m_SensorRows[r].m_Sensors[k].m_DispY,
                                                    plain[sg].sensors[r][k].m_DispY))
                        << where;
                }
            }
            ASSERT_EQ(steamgen.m_HotTempHistory.size(), plain[sg].hotHistory.size()) << where;
            ASSERT_EQ(steamgen.m_ColdTempHistory.size(), plain[sg].coldHistory.size()) << where;
            // The whole history is compared only every 500 steps, since each comparison walks up
            // to 3000 entries.
            if (step % 500 == 0) {
                for (std::size_t i = 0; i < plain[sg].hotHistory.size(); ++i) {
                    ASSERT_TRUE(reference::SameBits(steamgen.m_HotTempHistory[i], plain[sg].hotHistory[i])) << where;
                    ASSERT_TRUE(reference::SameBits(steamgen.m_ColdTempHistory[i], plain[sg].coldHistory[i]))
                        << where;
                }
            }
            // HasFailure also catches the EXPECTs of ExpectSameRow, so the run stops at the first
            // step that differs.
            if (HasFailure()) {
                return;
            }
        }
    }
    }();
    std::cout.rdbuf(standardOutput);
    // Each of these lines shows that the run reached a NaN mean, an out-of-table mean, and the
    // singular geometry.
    EXPECT_NE(console.str().find("Invalid temperature (nan)"), std::string::npos);
    EXPECT_NE(console.str().find("Invalid temperature (401)"), std::string::npos);
    EXPECT_NE(console.str().find("Error during matrix B inversion"), std::string::npos);
}
