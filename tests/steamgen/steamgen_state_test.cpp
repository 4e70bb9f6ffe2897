/*
 * Checks the sensor-row and steam-generator state: report extremes, permissible limits,
 * cold-coordinate tracking, alarm queries by selector and by row index, the flag vector filled by
 * isAnyAlarm2, and the day-data tables a default CSGComputation builds. Each test builds its own
 * objects, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>
#include <vector>

#include "records/channel_map.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_state.h"

namespace {

// The missing-value marker. These tests expect update() to skip it and expect a row holding it to
// raise no alarm.
constexpr double kNaN = g_MissingValue;

}  // namespace

TEST(SensorReportData, ExtremesKeepTheLatestOfEqualValuesAndIgnoreNaN)
{
    // The two arguments become the maximum and minimum permissible values. The extremes start at
    // opposite sentinels, so the first update sets both of them.
    CSensorRow::CSensorReportData data(1.0, -1.0);
    EXPECT_EQ(data.m_MaxValue, -DBL_MAX);
    EXPECT_EQ(data.m_MinValue, DBL_MAX);
    EXPECT_EQ(data.m_MaxTime, "0000.00.00_00:00:00");

    data.update(0.5, "t1");
    EXPECT_EQ(data.m_MaxValue, 0.5);
    EXPECT_EQ(data.m_MinValue, 0.5);
    // An equal value still moves both times from t1 to t2, so both comparisons are non-strict.
    data.update(0.5, "t2");
    EXPECT_EQ(data.m_MaxTime, "t2");
    EXPECT_EQ(data.m_MinTime, "t2");
    // The NaN is skipped. 0.7 then raises the maximum to t4 while the minimum stays at 0.5 from
    // t2.
    data.update(kNaN, "t3");
    data.update(0.7, "t4");
    EXPECT_EQ(data.m_MaxTime, "t4");
    EXPECT_EQ(data.m_MinTime, "t2");

    // reset() restores the sentinels and the placeholder time but keeps the permissible limits
    // given to the constructor.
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
    // For the Dxd and Dyd reports the permissible maximum is below the minimum: -200 against 200.
    EXPECT_EQ(row.m_DxdReport.m_MaxPermissible, -200.0);
    EXPECT_EQ(row.m_DxdReport.m_MinPermissible, 200.0);
    EXPECT_EQ(row.m_DydReport.m_MaxPermissible, -200.0);
    EXPECT_EQ(row.m_DydReport.m_MinPermissible, 200.0);

    // The second call replaces the first pair. Dxd sees 1.5 twice, so its max and min times both
    // become "b". Dyd sees -2.5 and then -3.5, which gives a max of -2.5 and a min of -3.5.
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
    // One field per case. A value exactly at a limit gives no alarm, and a value just past it in
    // either direction does. An Angle case alarms under the same selector as Lateral.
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
        // Selector values other than the two tested ones never report an alarm, even with a field
        // past its limit.
        for (int other : {-1, 0, 3, 7, 10}) {
            EXPECT_FALSE(row.isAlarm(static_cast<TypeCalcParam>(other))) << other;
        }

        // A clean row goes first so that the steam-generator queries can be seen to pick out row 1
        // by index.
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
    // isAnyAlarm2 returns the number of alarmed rows and replaces the flags with one entry per
    // row. With no rows the five old flags leave an empty vector and the result is 0.
    std::vector<bool> flags{false, true, false, false, true};
    EXPECT_EQ(steamgen.isAnyAlarm2(flags), 0);
    EXPECT_TRUE(flags.empty());
    EXPECT_FALSE(steamgen.isAlarm0());
    // With no rows the index query throws instead of answering false.
    EXPECT_THROW(steamgen.isAnyAlarm(0), std::out_of_range);

    CSensorRow alarmed;
    alarmed.m_AngleOfRotation = -0.0021;
    // Two alarmed rows give 2 and a vector of size 2, whatever the earlier size of 3.
    steamgen.m_SensorRows = {alarmed, alarmed};
    flags = {false, false, false};
    EXPECT_EQ(steamgen.isAnyAlarm2(flags), 2);
    EXPECT_EQ(flags, (std::vector<bool>{true, true}));
}

TEST(Steamgen, DayDataAreNumberedOverSteamGeneratorsAndRows)
{
    // The default computation holds four steam generators without sensor rows. Each has two
    // movement and two temperature entries numbered 2*sg+row+1; for example, sg 2 and row 1 give
    // 6.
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
