// The line of one result record: a double keeps its type and its bits
// whatever its value, and the two time texts state their zone.

#include "tools/output_recorder/result_csv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/tool_test_support.h"

namespace {

// Looks up a column's index in the header by name. If the name is missing, it records a test
// failure that does not stop the test and returns 0, so the caller still indexes a real cell.
std::size_t Column(const std::string& name)
{
    const std::vector<std::string> header = CsvCells(ResultCsvHeader());
    for (std::size_t c = 0; c < header.size(); ++c) {
        if (header[c] == name) {
            return c;
        }
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// The name becomes the instance's test name. The text is the exact cell expected, and an empty
// text stands for a missing value.
struct DoubleCase {
    const char* name;
    double value;
    const char* text;
};

class ResultCsvDouble : public ::testing::TestWithParam<DoubleCase> {};

// A whole number must not read back as an integer: on a day where a
// quantity is always 0 its column would change type.
TEST_P(ResultCsvDouble, IsWrittenAsADoubleThatReadsBackToTheSameBits)
{
    CKelvoOutput record{};
    // The record is value-initialised, so every other field is zero. Index 3 of this array lands
    // in the column sg2_row1_lateral_mm.
    record.m_LateralDisplacement[3] = GetParam().value;
    const std::string cell = CsvCells(ResultCsvLine(record, CResultTime{}))[Column("sg2_row1_lateral_mm")];
    EXPECT_EQ(cell, GetParam().text);
    // An empty cell is not parsed back, because strtod of "" gives 0, whose bits differ from NaN.
    // memcmp compares bits rather than values, so -0.0 must come back as -0.0; operator== would
    // accept 0.0.
    if (!cell.empty()) {
        const double back = std::strtod(cell.c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&back, &GetParam().value, sizeof(double)), 0);
    }
}

// The cases cover whole numbers keeping their ".0", a third needing 16 significant digits to
// round-trip, exponent forms for very small and very large values, and NaN written as an empty
// cell.
const DoubleCase kDoubles[] = {
    {"Zero", 0.0, "0.0"},
    {"NegativeZero", -0.0, "-0.0"},
    {"Whole", 3.0, "3.0"},
    {"NegativeWhole", -12.0, "-12.0"},
    {"Fraction", 12.5, "12.5"},
    {"Third", 1.0 / 3.0, "0.3333333333333333"},
    {"Small", 1e-7, "1e-07"},
    {"Large", 1e21, "1e+21"},
    {"Infinite", std::numeric_limits<double>::infinity(), "inf"},
    {"Missing", std::numeric_limits<double>::quiet_NaN(), ""},
};

INSTANTIATE_TEST_SUITE_P(Values, ResultCsvDouble, ::testing::ValuesIn(kDoubles),
                         [](const ::testing::TestParamInfo<DoubleCase>& info) { return std::string(info.param.name); });

TEST(ResultCsvLine, TimesFlagsAndEveryFieldInItsColumn)
{
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = 1710513510;
    record.m_TimeStamp.tv_nsec = 250000000;
    record.m_AngleOfRotation[7] = 0.0021;
    record.m_CorrectnessFlag[6] = 1;
    record.m_AlarmsFlag[3] = 1;
    record.m_AbsTemperatureCold[3] = std::numeric_limits<double>::quiet_NaN();
    const CResultTime time{"2024-03-15T14:38:30Z", "2024-03-15T17:38:30+03:00", "2024-03-15"};
    const std::vector<std::string> cells = CsvCells(ResultCsvLine(record, time));
    ASSERT_EQ(cells.size(), CsvCells(ResultCsvHeader()).size());
    // There are 84 cells: the four time columns and 80 field columns.
    EXPECT_EQ(cells.size(), 4u + 80u) << "the time stamp, its two texts and every field";
    EXPECT_EQ(cells[Column("time_sec")], "1710513510");
    EXPECT_EQ(cells[Column("time_nsec")], "250000000");
    EXPECT_EQ(cells[Column("time_utc")], time.utc);
    EXPECT_EQ(cells[Column("time_local")], time.local);
    // The positions map to columns in groups of two rows. Index 7 is 2*3+1, which is sg4_row1, and
    // index 6 is sg4_row0. The per-group arrays at index 3 are sg4.
    EXPECT_EQ(cells[Column("sg4_row1_rotation_rad")], "0.0021");
    EXPECT_EQ(cells[Column("sg4_row0_correct")], "1");
    EXPECT_EQ(cells[Column("sg4_row1_correct")], "0");
    EXPECT_EQ(cells[Column("sg4_alarm")], "1");
    // The NaN written into the cold temperature gives an empty cell, while an untouched field
    // gives "0.0".
    EXPECT_EQ(cells[Column("sg4_cold_temperature_degC")], "");
    EXPECT_EQ(cells[Column("sg4_mcp_longitudinal_mm")], "0.0");
}

struct TimeCase {
    const char* name;
    const char* zone;
    int64_t seconds;
    const char* utc;
    const char* local;
    const char* day;
};

class ResultTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(ResultTime, LocalTimeCarriesItsOffsetAndNamesTheDay)
{
    const TimeCase& c = GetParam();
    // The zones are POSIX TZ strings, where the sign is west of UTC. "MSK-3" is UTC+3, and
    // "NST3:30" is 3.5 hours behind.
    ScopedTimeZone zone(c.zone);
    const CResultTime time = ResultTimeOf(c.seconds);
    EXPECT_EQ(time.utc, c.utc);
    EXPECT_EQ(time.local, c.local);
    EXPECT_EQ(time.day, c.day);
}

// 1710536400 is 21:00Z, which is 00:00 on the 16th at UTC+3, so the day follows the local date.
// Daylight time in EST5EDT starts on the second Sunday of March, which is 10 March 2024, so the
// 7th is at -05:00 and the 15th at -04:00. For the ±1e15 s cases the table expects empty time
// texts and a day at the calendar's edge.
const TimeCase kTimes[] = {
    {"Utc", "UTC0", 1710513510, "2024-03-15T14:38:30Z", "2024-03-15T14:38:30+00:00", "2024-03-15"},
    {"EastOfUtc", "MSK-3", 1710513510, "2024-03-15T14:38:30Z", "2024-03-15T17:38:30+03:00", "2024-03-15"},
    {"LocalMidnightBeforeUtcMidnight", "MSK-3", 1710536400, "2024-03-15T21:00:00Z", "2024-03-16T00:00:00+03:00",
     "2024-03-16"},
    {"LastSecondOfTheLocalDay", "MSK-3", 1710536399, "2024-03-15T20:59:59Z", "2024-03-15T23:59:59+03:00",
     "2024-03-15"},
    {"WestWithHalfHour", "NST3:30", 1710460800, "2024-03-15T00:00:00Z", "2024-03-14T20:30:00-03:30", "2024-03-14"},
    {"SummerTime", "EST5EDT,M3.2.0,M11.1.0", 1710513510, "2024-03-15T14:38:30Z", "2024-03-15T10:38:30-04:00",
     "2024-03-15"},
    {"WinterTime", "EST5EDT,M3.2.0,M11.1.0", 1709822310, "2024-03-07T14:38:30Z", "2024-03-07T09:38:30-05:00",
     "2024-03-07"},
    {"BeyondTheCalendar", "UTC0", 1000000000000000LL, "", "", "9999-12-30"},
    {"BeforeTheCalendar", "UTC0", -1000000000000000LL, "", "", "0001-01-02"},
};

// The lambda names each instance by its case's name, which must be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Zones, ResultTime, ::testing::ValuesIn(kTimes),
                         [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

}  // namespace
