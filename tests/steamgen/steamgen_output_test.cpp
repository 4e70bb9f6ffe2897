/*
 * Exercises the steam generator output stage of CSGComputation. fillOutputData copies each sensor
 * row into the shared CKelvoOutput record, raises limit alarms, registers their onsets as
 * residuals and thins the per-row day charts. Those charts then feed the text movement report, the
 * per-steamgen plot block and the binary day data file. Every test starts from a freshly
 * initialized computation held by the OutputStage fixture and drives it second by second, so the
 * order of fillOutputData calls and the seconds passed are part of what is checked. File outputs
 * are compared byte for byte with fixture files, literal strings or the decoded data file.
 */
#include "service/steamgen/steamgen_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "tools/steamgen_review/data_file_reader.h"
#include "support/test_support.h"

namespace {

// NaN fails every ordered comparison, and the cases below use it to show that a missing value
// neither raises an alarm nor drops the pump flag.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A computation with its sensor rows, as the module holds it once prepared.
class OutputStage : public ::testing::Test {
protected:
    // Sensor rows, their limits and the day-data tasks are set up by initialize_sensors, so every
    // helper below relies on it having run first.
    OutputStage() { computation.initialize_sensors(); }

    // Both accessors go through at(), so an index past the last steam generator or row throws
    // std::out_of_range.
    CSensorRow& row(unsigned sg, unsigned r) { return computation.get_Steamgens().at(sg).m_SensorRows.at(r); }
    CSteamgen& steamgen(unsigned sg) { return computation.get_Steamgens().at(sg); }
    CNagrMCPTaskResult& residuals(unsigned sg, unsigned r)
    {
        // The task result is held through a pointer; the reference dynamic_cast throws
        // std::bad_cast if it holds any other result type.
        return dynamic_cast<CNagrMCPTaskResult&>(*steamgen(sg).m_MovementDayData.at(r).m_Result);
    }
    // Sets only the three monitored parameters; every other row field keeps what initialization or
    // earlier steps left.
    void setMonitored(unsigned sg, unsigned r, double angle, double lateral, double squeezing)
    {
        row(sg, r).m_AngleOfRotation = angle;
        row(sg, r).m_LateralDisplacement = lateral;
        row(sg, r).m_LongitudinalSqueezing = squeezing;
    }
    // Keeps just the record times of a day chart, so a test can compare which seconds were stored.
    std::vector<int32_t> chartTimes(const CKelvoTaskDayData& dayData) const
    {
        std::vector<int32_t> times;
        for (const CKelvoDataRecord& record : dayData.m_Records) {
            times.push_back(record.m_Time);
        }
        return times;
    }

    CSGComputation computation;
    // Value-initialized, so every entry starts at zero unless a test overwrites it.
    CKelvoOutput output{};
};

// --- Output record -------------------------------------------------------

TEST_F(OutputStage, FillsEveryEntryOfTheSteamgenFromItsRows)
{
    // Filling with 0x5A makes any byte the call does not write stand out, which the untouched
    // check at the end relies on.
    std::memset(&output, 0x5A, sizeof(output));
    for (unsigned r = 0; r < 2; ++r) {
        CSensorRow& sensorRow = row(2, r);
        sensorRow.m_LongitudinalDisplacement = 1.25 + r;
        sensorRow.m_LateralDisplacement = -2.5 - r;
        sensorRow.m_LongitudinalSqueezing = 0.75 + r;
        sensorRow.m_AngleOfRotation = 0.001 * (r + 1);
        sensorRow.m_XColdCoord = 4.5 + r;
        sensorRow.m_YColdCoord = -6.5 - r;
        sensorRow.m_CorrectnessFlag = r;  // row 1 marked by the selection
    }
    steamgen(2).m_TemperatureHot = 291.5;
    steamgen(2).m_TemperatureCold = 265.25;

    // Steam generator index 2 owns row entries 2*2 = 4 and 5, while the pump, temperature and
    // alarm arrays are indexed by steam generator alone. Row 1's angle of 0.002 sits exactly on
    // the limit, so no alarm is raised and m_AlarmsFlag stays 0.
    computation.fillOutputData(2, &output, 36007);

    for (unsigned r = 0; r < 2; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const unsigned i = 4 + r;
        EXPECT_EQ(output.m_LongitudinalDisplacement[i], 1.25 + r);
        EXPECT_EQ(output.m_LateralDisplacement[i], -2.5 - r);
        EXPECT_EQ(output.m_LongitudinalSqueezing[i], 0.75 + r);
        EXPECT_EQ(output.m_AngleOfRotation[i], 0.001 * (r + 1));
        EXPECT_EQ(output.m_Dxd[i], 4.5 + r);
        EXPECT_EQ(output.m_Dyd[i], -6.5 - r);
        EXPECT_EQ(output.m_CorrectnessFlag[i], static_cast<int32_t>(r));
    }
    // m_MCPDeviation keeps its initial value here, so the pump entries come out as zero
    // displacement with the flag set.
    EXPECT_EQ(output.m_MCPLongitudalDisplacement[2], 0.0);
    EXPECT_EQ(output.m_MCPLateralDisplacement[2], 0.0);
    EXPECT_EQ(output.m_MCPCorrectnessFlag[2], 1);
    EXPECT_EQ(output.m_AbsTemperatureHot[2], 291.5);
    EXPECT_EQ(output.m_AbsTemperatureCold[2], 265.25);
    EXPECT_EQ(output.m_AlarmsFlag[2], 0);
    // Entries of the other steam generators are left alone.
    CKelvoOutput untouched;
    // A second record filled the same way supplies the reference bytes: m_Dyd entries 0 to 3
    // belong to steam generators 0 and 1, and alarm flag 3 belongs to the last one.
    std::memset(&untouched, 0x5A, sizeof(untouched));
    EXPECT_EQ(std::memcmp(&output.m_Dyd[0], &untouched.m_Dyd[0], 4 * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&output.m_AlarmsFlag[3], &untouched.m_AlarmsFlag[3], sizeof(int32_t)), 0);
}

TEST_F(OutputStage, PumpFlagDropsOnlyForADeviationAboveThree)
{
    const struct {
        double deviation;
        int32_t flag;
    } cases[] = {{0.0, 1}, {3.0, 1}, {-3.0, 1}, {3.0001, 0}, {-3.5, 0}, {kNaN, 1}};
    for (const auto& c : cases) {
        steamgen(1).m_MCPDeviation = c.deviation;
        computation.fillOutputData(1, &output, 100);
        EXPECT_EQ(output.m_MCPCorrectnessFlag[1], c.flag) << "deviation " << c.deviation;
    }
}

// One limit case: the values set on steam generator index 3, row 1, and the parameter expected to
// alarm. The parameters are numbered 0 for angle, 1 for lateral and 2 for squeezing, the same as
// in the residual pairs.
struct LimitCase {
    const char* name;
    double angle;
    double lateral;
    double squeezing;
    int alarmParameter;  // -1: no alarm
};

// Lets gtest print a failing case by its name instead of as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputLimits : public OutputStage, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(OutputLimits, AValueOnALimitIsInsideAndOnePastItRegistersItsParameter)
{
    const LimitCase& c = GetParam();
    setMonitored(3, 1, c.angle, c.lateral, c.squeezing);

    computation.fillOutputData(3, &output, 36907);  // 10:15:07

    const CNagrMCPTaskResult& registered = residuals(3, 1);
    if (c.alarmParameter < 0) {
        EXPECT_EQ(output.m_AlarmsFlag[3], 0);
        EXPECT_EQ(registered.size(), 0u);
        for (bool standing : registered.m_AlarmActive) {
            EXPECT_FALSE(standing);
        }
        return;
    }
    // Indexed by alarmParameter, so the value of the registered pair can be checked against the
    // value that crossed the limit.
    const double values[] = {c.angle, c.lateral, c.squeezing};
    EXPECT_EQ(output.m_AlarmsFlag[3], 1);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered.m_Residuals[0].m_Time, 36907);
    ASSERT_EQ(registered.m_Residuals[0].m_Pairs.size(), 1u);
    EXPECT_EQ(registered.m_Residuals[0].m_Pairs[0].first, c.alarmParameter);
    EXPECT_EQ(registered.m_Residuals[0].m_Pairs[0].second, values[c.alarmParameter]);
    // Only the crossed parameter may stand; the other two must stay clear.
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(registered.m_AlarmActive[p], p == c.alarmParameter) << "parameter " << p;
    }
    // The other row of the steam generator registered nothing.
    EXPECT_EQ(residuals(3, 0).size(), 0u);
}

// Each limit is tried exactly on its boundary, where it must stay inside, and just past it. The
// name generator turns the case names into test names.
INSTANTIATE_TEST_SUITE_P(
    EachLimit, OutputLimits,
    ::testing::Values(LimitCase{"AllInside", 0.0, 0.0, 0.0, -1},
                      LimitCase{"AngleAtUpper", 0.002, 0.0, 0.0, -1},
                      LimitCase{"AngleAtLower", -0.002, 0.0, 0.0, -1},
                      LimitCase{"LateralAtUpper", 0.0, 10.0, 0.0, -1},
                      LimitCase{"LateralAtLower", 0.0, -10.0, 0.0, -1},
                      LimitCase{"SqueezingAtUpper", 0.0, 0.0, 3.0, -1},
                      LimitCase{"SqueezingAtLower", 0.0, 0.0, -3.0, -1},
                      LimitCase{"NaNIsNoAlarm", kNaN, kNaN, kNaN, -1},
                      LimitCase{"AngleAboveUpper", 0.0020001, 0.0, 0.0, 0},
                      LimitCase{"AngleBelowLower", -0.0021, 0.0, 0.0, 0},
                      LimitCase{"LateralAboveUpper", 0.0, 10.000001, 0.0, 1},
                      LimitCase{"LateralBelowLower", 0.0, -10.000001, 0.0, 1},
                      LimitCase{"SqueezingAboveUpper", 0.0, 0.0, 3.000001, 2},
                      LimitCase{"SqueezingBelowLower", 0.0, 0.0, -3.000001, 2}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(OutputStage, AnAlarmIsRegisteredOncePerOnset)
{
    const struct {
        int second;
        double lateral;
        int32_t alarmsFlag;
    } steps[] = {{100, 12.0, 1}, {101, 13.0, 1}, {102, 9.0, 0}, {103, 11.0, 1}};
    for (const auto& step : steps) {
        setMonitored(0, 0, 0.0, step.lateral, 0.0);
        computation.fillOutputData(0, &output, step.second);
        EXPECT_EQ(output.m_AlarmsFlag[0], step.alarmsFlag) << "second " << step.second;
    }
    const CNagrMCPTaskResult& registered = residuals(0, 0);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered.m_Residuals[0].m_Time, 100);
    EXPECT_EQ(registered.m_Residuals[0].m_Pairs[0].second, 12.0);
    EXPECT_EQ(registered.m_Residuals[1].m_Time, 103);
    EXPECT_EQ(registered.m_Residuals[1].m_Pairs[0].second, 11.0);
}

TEST_F(OutputStage, AnAlarmAtSecondZeroStandsButIsNotRegistered)
{
    // Angle 0.003 is past the 0.002 limit. At second 0 the alarm stands but gets no onset entry,
    // and because the row never registers anything, the end of the day adds none either.
    setMonitored(1, 0, 0.003, 0.0, 0.0);
    computation.fillOutputData(1, &output, 0);
    EXPECT_EQ(output.m_AlarmsFlag[1], 1);
    EXPECT_TRUE(residuals(1, 0).m_AlarmActive[0]);
    EXPECT_EQ(residuals(1, 0).size(), 0u);

    // Still standing one second later: no onset to register either.
    computation.fillOutputData(1, &output, 1);
    EXPECT_EQ(residuals(1, 0).size(), 0u);

    // Nothing registered all day, so the end of the day adds nothing.
    computation.fillOutputData(1, &output, 86399);
    EXPECT_EQ(residuals(1, 0).size(), 0u);
}

TEST_F(OutputStage, TheEndOfTheDayRepeatsEveryStandingAlarmOfARowWithRegistrations)
{
    // Lateral 10.5 at 50000 is registered. At 86399 one end-of-day entry lists every alarm still
    // standing with its current value: lateral 10.75 and the newly started squeezing 3.5. The
    // squeezing onset gets no separate entry.
    setMonitored(2, 1, 0.0, 10.5, 0.0);
    computation.fillOutputData(2, &output, 50000);
    // At 86399 the lateral alarm still stands and the squeezing one starts.
    setMonitored(2, 1, 0.0, 10.75, 3.5);
    computation.fillOutputData(2, &output, 86399);

    const CNagrMCPTaskResult& registered = residuals(2, 1);
    ASSERT_EQ(registered.size(), 2u);
    EXPECT_EQ(registered.m_Residuals[0].m_Time, 50000);
    const CNagrMCPResidual& endOfDay = registered.m_Residuals[1];
    EXPECT_EQ(endOfDay.m_Time, 86399);
    // The squeezing onset at 86399 is registered once, not twice.
    const std::vector<std::pair<int32_t, double>> expected = {{1, 10.75}, {2, 3.5}};
    EXPECT_EQ(endOfDay.m_Pairs, expected);
    // size() counts both stored entries while get_CountResidual is expected to report 1, so the
    // two counts differ once an end-of-day entry is present.
    EXPECT_EQ(registered.get_CountResidual(), 1);
}

// Row 0 trace: 3600 is a full hour and 3601 follows it, and 3602 is thinned. The squeezing onset
// at 3604 also stores 3603, the last unstored sample, and 3605 follows the onset. 3606 is thinned
// at its own call, yet the expected lists of both rows hold it next to the end-of-day sample
// 86399.
TEST_F(OutputStage, DayChartsKeepFullHoursTheEndOfTheDayAndTheSamplesAroundAnOnset)
{
    // Full hour: stored, and so is the next sample; then thinned until an
    // alarm onset stores the last unstored sample and the onset itself.
    for (int second : {3600, 3601, 3602, 3603}) {
        computation.fillOutputData(0, &output, second);
    }
    setMonitored(0, 0, 0.0, 0.0, -4.0);
    computation.fillOutputData(0, &output, 3604);
    setMonitored(0, 0, 0.0, 0.0, 0.0);
    computation.fillOutputData(0, &output, 3605);  // stored: follows an unconditional store
    computation.fillOutputData(0, &output, 3606);  // thinned
    computation.fillOutputData(0, &output, 86399);

    const std::vector<int32_t> row0 = {3600, 3601, 3603, 3604, 3605, 3606, 86399};
    EXPECT_EQ(chartTimes(steamgen(0).m_MovementDayData[0]), row0);
    EXPECT_EQ(chartTimes(steamgen(0).m_TemperatureDayData[0]), row0);
    // Row 1 had no onset: only the hour, the sample after it and the end.
    const std::vector<int32_t> row1 = {3600, 3601, 3606, 86399};
    EXPECT_EQ(chartTimes(steamgen(0).m_MovementDayData[1]), row1);

    // Index 3 of row 0's records is the sample taken at the 3604 onset.
    const CKelvoDataRecord& onset = steamgen(0).m_MovementDayData[0].m_Records[3];
    const std::vector<double> sample = {0.0, -4.0, 0.0};  // angle, squeezing, lateral
    EXPECT_EQ(onset.m_Values, sample);
    EXPECT_EQ(steamgen(0).m_MovementDayData[0].m_Result->m_TypeTaskCalc, TypeCalcDone);
    EXPECT_EQ(steamgen(0).m_TemperatureDayData[1].m_Result->m_TypeTaskCalc, TypeCalcDone);
    // Steam generator index 1 was never filled, so its task keeps TypeCalcNoData, while tasks that
    // received records turn TypeCalcDone.
    EXPECT_EQ(steamgen(1).m_MovementDayData[0].m_Result->m_TypeTaskCalc, TypeCalcNoData);
}

TEST_F(OutputStage, ASteamgenIndexPastTheLastThrows)
{
    // Valid steam generator indices run from 0 to 3.
    EXPECT_THROW(computation.fillOutputData(4, &output, 0), std::out_of_range);
}

// --- Movement report -----------------------------------------------------

TEST_F(OutputStage, ReportMatchesTheHandWrittenFilesOfTwoDays)
{
    // Comments in this test number steam generators and rows from 1, so "SG 1" is index 0 and "SG
    // 4" is index 3. clearReportData between the two writes must reset the extremes, so that day 2
    // shows only its own value.
    TempDir dir;
    // Day 1: SG 1 row 0 passes the lateral upper and the angle lower limit;
    // SG 4 row 1 reaches its squeezing limit exactly.
    row(0, 0).m_LateralReport.update(10.5, "2012.03.05_10:15:07");
    row(0, 0).m_LateralReport.update(-2.25, "2012.03.05_11:00:00");
    row(0, 0).m_SqueezingReport.update(1.5, "2012.03.05_10:15:07");
    row(0, 0).m_AngleReport.update(-0.0025, "2012.03.05_12:00:00");
    row(0, 0).set_ColdPatCoord(0.125, -0.5, "2012.03.05_10:15:07");
    row(3, 1).m_SqueezingReport.update(3.0, "2012.03.05_23:00:00");
    {
        std::ofstream file(dir.file("day1.kel"));
        computation.print_report_output(&file);
    }
    computation.clearReportData();
    // Day 2: SG 2 row 1 falls below its lateral lower limit.
    row(1, 1).m_LateralReport.update(-10.25, "2012.03.06_00:00:10");
    {
        std::ofstream file(dir.file("day2.kel"));
        computation.print_report_output(&file);
    }

    // Expected reports are read from the source tree and must match byte for byte.
    const std::string fixtures = std::string(STEAMGEN_SOURCE_DIR) + "/tests/steamgen/fixtures/";
    EXPECT_EQ(ReadFile(dir.file("day1.kel")), ReadFile(fixtures + "report_day1.kel"));
    EXPECT_EQ(ReadFile(dir.file("day2.kel")), ReadFile(fixtures + "report_day2.kel"));
}

TEST_F(OutputStage, ClearingTheReportKeepsLimitsAndColdNozzleExtremes)
{
    row(2, 0).m_AngleReport.update(0.001, "2012.03.05_01:00:00");
    row(2, 0).set_ColdPatCoord(7.0, 8.0, "2012.03.05_01:00:00");
    computation.clearReportData();

    const CSensorRow::CSensorReportData& angle = row(2, 0).m_AngleReport;
    // After clearing, the maximum starts at the lowest finite double and the minimum at the
    // highest, so the first update of the next day replaces both.
    EXPECT_EQ(angle.m_MaxValue, -1.7976931348623157e308);
    EXPECT_EQ(angle.m_MinValue, 1.7976931348623157e308);
    EXPECT_EQ(angle.m_MaxTime, "0000.00.00_00:00:00");
    // The permissible limit survives the clear, and so do the extremes recorded through
    // set_ColdPatCoord.
    EXPECT_EQ(angle.m_MaxPermissible, 0.002);
    EXPECT_EQ(row(2, 0).m_DxdReport.m_MaxValue, 7.0);
    EXPECT_EQ(row(2, 0).m_DydReport.m_MinTime, "2012.03.05_01:00:00");
}

// --- Plot block ----------------------------------------------------------

TEST_F(OutputStage, PlotBlockListsTemperatureAndBothRows)
{
    TempDir dir;
    // The plot block prints with six significant digits, so 287.123456 comes out as 287.123.
    steamgen(3).m_TemperatureHot = 287.123456;
    setMonitored(3, 0, 0.000125, 1.5, -0.25);
    setMonitored(3, 1, -0.0015, 10.25, 2.0);
    row(3, 0).m_CorrectnessFlag = 1;
    // The correctness flag is written as unsigned, so a flag with all bits set prints as
    // 4294967295.
    row(3, 1).m_CorrectnessFlag = 0xFFFFFFFFu;
    {
        std::ofstream file(dir.file("plot"));
        computation.print_plot_output(3, &file, "25449.5");
    }
    // The header numbers the steam generator from one, so index 3 gives t4, and copies the time
    // string verbatim. Each row then lists lateral, squeezing, angle and correctness flag.
    EXPECT_EQ(ReadFile(dir.file("plot")),
              "t4;25449.5\n"
              "20JEC41FT901_XQ01;287.123\n"
              "20JEA40FG909_XQ01;1.5\n"
              "20JEA40FG905_XQ01;-0.25\n"
              "20JEA40FG903_XQ01;0.000125\n"
              "20JEA40ZZ901_XQ01;1\n"
              "20JEA40FG919_XQ01;10.25\n"
              "20JEA40FG915_XQ01;2\n"
              "20JEA40FG913_XQ01;-0.0015\n"
              "20JEA40ZZ911_XQ01;4294967295\n");
    std::ofstream sink(dir.file("sink"));
    // A separate stream keeps the already checked file intact while index 4 is rejected.
    EXPECT_THROW(computation.print_plot_output(4, &sink, "0"), std::out_of_range);
}

// --- Data file -----------------------------------------------------------

TEST_F(OutputStage, DataFileHoldsTheTasksWithSamplesInTaskOrderAndClearsThemOnce)
{
    TempDir dir;
    // SG 2 (index 1) is invalid all day: nothing is offered to its tasks.
    for (unsigned sg : {0u, 2u, 3u}) {
        computation.fillOutputData(sg, &output, 3600);
    }
    setMonitored(2, 1, 0.0, -11.0, 0.0);
    steamgen(2).m_TemperatureHot = 280.5;
    computation.fillOutputData(2, &output, 4000);

    const std::string path = dir.file("day.dat");
    {
        std::ofstream file(path, std::ios::binary);
        file << "05.03.2012";
        computation.print_for_plot(&file);
    }
    const DecodedDataFile decoded = DecodeDataFile(ReadFile(path));
    EXPECT_EQ(decoded.date, "05.03.2012");
    // The task number is 2*index + row + 1, so skipping index 1 drops tasks 3 and 4. Movement
    // blocks come first, with type 3 and three values per record, followed by temperature blocks
    // with type 5 and one value.
    const std::vector<int32_t> numbers = {1, 2, 5, 6, 7, 8};
    ASSERT_EQ(decoded.blocks.size(), 2 * numbers.size());
    for (std::size_t b = 0; b < decoded.blocks.size(); ++b) {
        const DecodedBlock& block = decoded.blocks[b];
        const bool movement = b < numbers.size();
        SCOPED_TRACE("block " + std::to_string(b));
        EXPECT_EQ(block.type, movement ? 3 : 5);
        EXPECT_EQ(block.number, numbers[b % numbers.size()]);
        EXPECT_EQ(block.count, movement ? 3 : 1);
    }
    // SG 3 row 1 (task 6): its lateral onset and its chart.
    const DecodedBlock& task6 = decoded.blocks[3];
    ASSERT_EQ(task6.residuals.size(), 1u);
    EXPECT_EQ(task6.residuals[0].time, 4000);
    const std::vector<std::pair<int32_t, double>> pairs = {{1, -11.0}};
    EXPECT_EQ(task6.residuals[0].pairs, pairs);
    ASSERT_EQ(task6.records.size(), 2u);
    EXPECT_EQ(task6.records[1].time, 4000);
    const std::vector<double> sample = {0.0, 0.0, -11.0};
    EXPECT_EQ(task6.records[1].values, sample);
    // The temperature block of task 6 sits six blocks later; it carries no residuals and records
    // the hot temperature.
    const DecodedBlock& temperature6 = decoded.blocks[9];
    EXPECT_TRUE(temperature6.residuals.empty());
    ASSERT_EQ(temperature6.records.size(), 2u);
    EXPECT_EQ(temperature6.records[1].values, std::vector<double>{280.5});

    // A second folder's file receives the same blocks; after the last one the
    // day ends for every task.
    const std::string second = dir.file("second.dat");
    {
        std::ofstream file(second, std::ios::binary);
        file << "05.03.2012";
        computation.print_for_plot(&file);
    }
    // print_for_plot leaves the day data in place, so each folder's file receives the same blocks.
    EXPECT_EQ(ReadFile(second), ReadFile(path));
    // Clears the day data: records are emptied, every task returns to TypeCalcNoData, and
    // registered residuals and standing alarms are reset.
    ClearSteamgenDayData(computation);
    for (unsigned sg = 0; sg < 4; ++sg) {
        for (unsigned r = 0; r < 2; ++r) {
            EXPECT_TRUE(steamgen(sg).m_MovementDayData[r].m_Records.empty());
            EXPECT_EQ(steamgen(sg).m_MovementDayData[r].m_Result->m_TypeTaskCalc, TypeCalcNoData);
            EXPECT_EQ(steamgen(sg).m_TemperatureDayData[r].m_Result->m_TypeTaskCalc, TypeCalcNoData);
        }
    }
    EXPECT_EQ(residuals(2, 1).size(), 0u);
    EXPECT_FALSE(residuals(2, 1).m_AlarmActive[1]);
    const std::string next = dir.file("next.dat");
    {
        std::ofstream file(next, std::ios::binary);
        file << "06.03.2012";
        computation.print_for_plot(&file);
    }
    // With no task holding samples, the file holds only the date written by the caller.
    EXPECT_EQ(ReadFile(next), "06.03.2012");
}

}  // namespace
