/*
 * Tests of the pulse cycle task result, whose points carry a registered type, a second, a calendar
 * date and two values. updateTime recounts the seconds of points dated before a given day from
 * that day's local midnight, and the day-data wrapper forwards that call only for pulse tasks. The
 * other tests pin the written block, which leaves the date out, along with sorting, assignment,
 * clearing and the defaults of a cycle.
 */
#include "service/tasks/pulse_cycle.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "service/tasks/kelvo_task_day_data.h"
#include "task_bytes.h"

namespace {

// Takes a calendar year and a 1-based month and shifts them to struct tm's conventions (years from
// 1900, months from 0), with daylight saving off.
struct tm LocalTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    return t;
}

// Local days are those of a fixed zone three hours east of UTC, so that a
// day start differs from a UTC one and no daylight-saving change interferes.
class PulseDays : public testing::Test {
protected:
    ScopedTimeZone m_Zone{"MSK-3"};
};

// Points dated before the day get their second recounted from its local midnight: noon of the day
// before becomes −43200, midnight two days earlier −172800 (2 × 86400), and the point on the day
// keeps 28800. updateTime answers the number of rebased points, two, and truncates day to its
// midnight.
TEST_F(PulseDays, UpdateTimeRebasesEarlierDaysOnly) {
    CPulseTaskResult result;
    const auto type = static_cast<Registered_type>(2);
    result.add(type, 43200, LocalTime(2024, 3, 14, 12, 0, 0), 1.0, 2.0);  // the day before, noon
    result.add(type, 28800, LocalTime(2024, 3, 15, 8, 0, 0), 1.0, 2.0);   // the day itself
    result.add(type, 0, LocalTime(2024, 3, 13, 0, 0, 0), 1.0, 2.0);       // two days before

    struct tm day = LocalTime(2024, 3, 15, 10, 30, 15);
    EXPECT_EQ(result.updateTime(day), 2);
    EXPECT_EQ(result.m_Points.m_Points[0].m_Time, -43200);
    EXPECT_EQ(result.m_Points.m_Points[1].m_Time, 28800);
    EXPECT_EQ(result.m_Points.m_Points[2].m_Time, -172800);
    EXPECT_EQ(day.tm_hour, 0);  // the day loses its time of day
    EXPECT_EQ(day.tm_min, 0);
    EXPECT_EQ(day.tm_sec, 0);
}

// The day data of a pulse task holds a CPulseTaskResult in m_Result and answers the count of
// rebased points, one here; for a NagrMCP task the same call answers 0.
TEST_F(PulseDays, DayDataForwardUpdateTimeForPulseTasksOnly) {
    CKelvoTaskDayData pulse(TaskTypePulse);
    dynamic_cast<CPulseTaskResult*>(pulse.m_Result)
        ->add(RegisteredNone, 43200, LocalTime(2024, 3, 14, 12, 0, 0), 0.0, 0.0);
    struct tm day = LocalTime(2024, 3, 15, 1, 0, 0);
    EXPECT_EQ(pulse.updateTime(day), 1);

    CKelvoTaskDayData movement(TaskTypeNagrMCP);
    EXPECT_EQ(movement.updateTime(day), 0);
}

// Each point is written as registered type, second and its two values, with no date; a
// default-constructed point writes type −1, second 0 and two zeros.
TEST(PulseTaskResult, WrittenBlockLeavesOutTheDate) {
    CPulseTaskResult result;
    result.add(static_cast<Registered_type>(4), 500, LocalTime(2024, 1, 1, 0, 0, 0), 1.5, -2.5);
    result.add(CPulseCyclePoint());
    const std::string expected = ByteBuilder()
                                     .i32(2)
                                     .i32(4).i32(500).f64(1.5).f64(-2.5)
                                     .i32(-1).i32(0).f64(0.0).f64(0.0)
                                     .bytes();
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(result.Write(out)); }), expected);
    EXPECT_FALSE(result.Write(nullptr));

    std::ofstream failing;
    MakeThrowing(failing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(result.Write(&failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception writing to file\n");
}

// Adding a CPulseCycleArray appends its points and answers the new size, 2; assignment copies the
// points but not the status, which stays the target's TypeCalcNoData.
TEST(PulseTaskResult, SortAssignAndClear) {
    CPulseTaskResult result;
    const struct tm date = LocalTime(2024, 1, 1, 0, 0, 0);
    result.add(RegisteredNone, 300, date, 0.0, 0.0);
    CPulseCycleArray more;
    more.add(RegisteredNone, 100, date, 0.0, 0.0);
    EXPECT_EQ(result.add(more), 2u);
    result.sort();
    EXPECT_EQ(result.m_Points.m_Points[0].m_Time, 100);

    result.set_TypeTaskCalc(TypeCalcFailed);
    CPulseTaskResult target;
    target = result;
    EXPECT_EQ(target.size(), 2u);
    EXPECT_EQ(target.m_TypeTaskCalc, TypeCalcNoData);  // the day's status is not assigned

    result.clear();
    EXPECT_EQ(result.size(), 0u);
}

// clear resets the number, the start point's second and type, and the end point's date to 1
// January 1900 (tm_year 0, tm_mday 1).
TEST(PulseCycle, DefaultsAndClear) {
    CPulseCycle cycle;
    CPulseCyclePoint point(static_cast<Registered_type>(1), 9, LocalTime(2024, 5, 6, 7, 8, 9), 1.0, 2.0);
    cycle.m_Number = 3;
    cycle.set_PointS(point);
    cycle.set_PointE(point);
    EXPECT_EQ(cycle.m_PointE.m_Date.m_Tm.tm_mday, 6);
    cycle.clear();
    EXPECT_EQ(cycle.m_Number, 0);
    EXPECT_EQ(cycle.m_PointS.m_Time, 0);
    EXPECT_EQ(cycle.m_PointS.m_RegisteredType, RegisteredNone);
    EXPECT_EQ(cycle.m_PointE.m_Date.m_Tm.tm_year, 0);  // 1900
    EXPECT_EQ(cycle.m_PointE.m_Date.m_Tm.tm_mday, 1);

    // get_CycleData of an empty array leaves the vector it is given empty, though it held two
    // cycles.
    std::vector<CPulseCycle> cycles(2);
    CPulseCycleArray().get_CycleData(cycles);
    EXPECT_TRUE(cycles.empty());
}

}  // namespace
