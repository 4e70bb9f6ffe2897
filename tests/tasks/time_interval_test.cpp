/*
 * Tests of CStructTmWrapper, which holds a struct tm that defaults to midnight on 1 January 1900.
 * It can be assigned a struct tm whole, including tm_isdst, and cleared back to that default.
 * isPrevDate tells how many seconds a point lies before the local start of a given day.
 */
#include "service/tasks/time_interval.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/test_support.h"

namespace {

TEST(StructTmWrapper, DefaultIsFirstOfJanuary1900) {
    CStructTmWrapper wrapper;
    EXPECT_EQ(wrapper.m_Tm.tm_year, 0);
    EXPECT_EQ(wrapper.m_Tm.tm_mon, 0);
    EXPECT_EQ(wrapper.m_Tm.tm_mday, 1);
    EXPECT_EQ(wrapper.m_Tm.tm_hour + wrapper.m_Tm.tm_min + wrapper.m_Tm.tm_sec, 0);

    struct tm t {};
    t.tm_year = 124;
    t.tm_mday = 20;
    t.tm_hour = 5;
    t.tm_isdst = 1;
    wrapper = t;
    EXPECT_EQ(wrapper.m_Tm.tm_year, 124);
    EXPECT_EQ(wrapper.m_Tm.tm_isdst, 1);
    wrapper.clear();
    EXPECT_EQ(wrapper.m_Tm.tm_year, 0);
    EXPECT_EQ(wrapper.m_Tm.tm_mday, 1);
}

// 14 March at 18:00 lies 6 h before 15 March's midnight in the fixed zone, so the call answers
// 21600 and truncates day to that midnight.
TEST(StructTmWrapper, IsPrevDateCountsToTheStartOfTheDay) {
    {
        ScopedTimeZone zone("MSK-3");
        struct tm evening {};
        evening.tm_year = 124;
        evening.tm_mon = 2;
        evening.tm_mday = 14;
        evening.tm_hour = 18;
        CStructTmWrapper point(evening);

        struct tm day = evening;
        day.tm_mday = 15;
        day.tm_hour = 9;
        EXPECT_EQ(point.isPrevDate(day), 6 * 3600);
        EXPECT_EQ(day.tm_hour, 0);

        struct tm sameDay = evening;
        EXPECT_EQ(point.isPrevDate(sameDay), 0);  // later than its day start
    }
}

}  // namespace
