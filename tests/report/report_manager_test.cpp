#include "service/report/report_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "report_clock_fixture.h"

// Every clock test runs in UTC and in zones east and west of it: the clock
// must work in local time, so a stray gmtime or a missed offset shows up as a
// wrong day or second of day.
class ReportClock : public ::testing::TestWithParam<const char*> {
protected:
    ScopedTimeZone m_zone{GetParam()};
    CReportManager m_clock;

    void feed(const struct timespec& stamp) { m_clock.updateCurrentTime(stamp); }
};

INSTANTIATE_TEST_SUITE_P(Zones, ReportClock, ::testing::Values("UTC0", "MSK-3", "NST3:30"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The zone's abbreviation: "MSK" for "MSK-3".
                             const std::string zone = info.param;
                             return zone.substr(0, zone.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
                         });

TEST_P(ReportClock, DayChangeAtLocalMidnightOnlyOnce)
{
    feed(LocalStamp(2012, 3, 5, 23, 59, 59));
    feed(LocalStamp(2012, 3, 6, 0, 0, 0));
    EXPECT_TRUE(m_clock.isTime2ChangeReport());
    EXPECT_EQ(m_clock.getSecondFromStartDay(), 0);
    feed(LocalStamp(2012, 3, 6, 0, 0, 1));
    EXPECT_FALSE(m_clock.isTime2ChangeReport());
}

// A month's outage: records stop on 5 March and resume on 5 April. Comparing
// the day of the month alone merged the two days into one set of files.
TEST_P(ReportClock, SameDayOfMonthInAnotherMonthOrYearIsADayChange)
{
    const struct {
        int year, month;
    } resumed[] = {{2012, 4}, {2013, 4}, {2013, 3}};
    for (const auto& r : resumed) {
        feed(LocalStamp(2012, 3, 5, 10, 10, 0));
        feed(LocalStamp(r.year, r.month, 5, 10, 0, 0));
        EXPECT_TRUE(m_clock.isTime2ChangeReport()) << r.year << "-" << r.month;
    }
    feed(LocalStamp(2013, 3, 5, 10, 0, 10));
    EXPECT_FALSE(m_clock.isTime2ChangeReport());
}

TEST_P(ReportClock, StartsAtTheSystemTimeSoAReplayOfAnotherDaySwitchesAtOnce)
{
    struct timespec now {};
    now.tv_sec = time(nullptr);
    EXPECT_LE(std::abs(DiffTime(m_clock.getCurrentTime(), *localtime(&now.tv_sec))), 5.0);
    struct timespec fortyDaysAgo = now;
    fortyDaysAgo.tv_sec -= 40 * 86400;
    feed(fortyDaysAgo);
    EXPECT_TRUE(m_clock.isTime2ChangeReport());
}

TEST_P(ReportClock, TextFormsOfTheCurrentTime)
{
    struct timespec stamp = LocalStamp(2012, 3, 5, 7, 4, 9);
    feed(stamp);
    EXPECT_EQ(m_clock.getTime4Report(), "2012.03.05_07:04:09");
    EXPECT_EQ(m_clock.getTime4PlotFile(), "05.03.2012");
    EXPECT_EQ(m_clock.getSecondFromStartDay(), 7 * 3600 + 4 * 60 + 9);
    EXPECT_EQ(GetTime4Report(m_clock.getCurrentTime()), "2012.03.05_07:04:09");
    EXPECT_EQ(m_clock.getCurrentTimeT(), stamp.tv_sec);
    std::string text = "a longer text held before";
    EXPECT_EQ(m_clock.getTime4Report(text), "2012.03.05_07:04:09");
    EXPECT_EQ(text, "2012.03.05_07:04:09");
}

TEST_P(ReportClock, PlotTimeIsSecondOfDayWithTheNanosecondsAsFraction)
{
    const struct {
        int hour, minute, second;
        long nanoseconds;
        const char* text;
    } cases[] = {
        {1, 0, 0, 500000000, "3600.5"},
        {1, 0, 0, 0, "3600"},
        {0, 0, 0, 0, "0"},
        {7, 4, 9, 500000000, "25449.5"},
        {23, 59, 59, 123456789, "86399.1235"},  // 9 significant digits
    };
    for (const auto& c : cases) {
        feed(LocalStamp(2012, 3, 5, c.hour, c.minute, c.second, c.nanoseconds));
        EXPECT_EQ(m_clock.getTime4Plot(), c.text);
        std::string text = "a longer text held before";
        EXPECT_EQ(m_clock.getTime4Plot(text), c.text);
        EXPECT_EQ(text, c.text);
    }
}

TEST_P(ReportClock, DiffTimeIsFirstMinusSecondInSeconds)
{
    feed(LocalStamp(2012, 3, 5, 23, 0, 0));
    struct tm before = m_clock.getCurrentTime();
    feed(LocalStamp(2012, 3, 6, 1, 30, 5));
    struct tm after = m_clock.getCurrentTime();
    EXPECT_DOUBLE_EQ(DiffTime(after, before), 2.5 * 3600 + 5);
    EXPECT_DOUBLE_EQ(DiffTime(before, after), -(2.5 * 3600 + 5));
}

// The last second a struct tm holds: its year plus 1900 is no int, and the
// texts widen to it (found by fuzzing the per-record path).
TEST(ReportClockYears, TheLastYearAStructTmHoldsIsWrittenWhole)
{
    ScopedTimeZone zone("UTC0");
    CReportManager clock;
    clock.updateCurrentTime(timespec{67768036191676799LL, 0});
    EXPECT_EQ(clock.getTime4Report(), "2147485547.12.31_23:59:59");
    EXPECT_EQ(clock.getTime4PlotFile(), "31.12.2147485547");
    EXPECT_EQ(CalendarDay(clock.getCurrentTime()), 21474855471231L);
}

TEST(DurationText, HoursMinutesSecondsWideningHours)
{
    const struct {
        long seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {3605, "01:00:05"}, {86399, "23:59:59"}, {360000, "100:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sec2FormatDate(c.seconds), c.text) << c.seconds;
    }
}
