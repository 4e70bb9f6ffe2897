/*
 * Checks how CKelvoTaskDayData turns the samples offered to add into the day's chart records,
 * keeps one dead band per value, picks a result object by task type, copies, assigns and clears
 * itself, and lays out its binary day block. Table-driven cases replay a sequence of add calls on
 * a one-value task, then compare each call's answer and the records left behind. The block tests
 * decode the written bytes with ByteReader and rebuild them with ByteBuilder, so any change of
 * field order or width breaks them. The last tests check that Write reports a failing stream by
 * returning false.
 */
#include "service/tasks/kelvo_task_day_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "task_bytes.h"

namespace {

// NaN is offered as a sample value and as a band to show that it never counts as a change.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Third argument of add: kThin lets the dead band and the time rule decide, kStore stores the
// sample whatever it holds.
constexpr bool kThin = true;
constexpr bool kStore = false;

// A temperature-like task: one value, dead band 0.1.
CKelvoTaskDayData OneValueTask() {
    // m_CountParam must be set before set_Ustav, which refuses a list whose length differs from it
    // and then leaves m_Ustav empty.
    CKelvoTaskDayData day(TaskTypeTemperature);
    day.m_Number = 1;
    day.m_CountParam = 1;
    day.set_Ustav({0.1});
    return day;
}

// A movement task as the steam generators configure it.
CKelvoTaskDayData MovementTask(int number) {
    CKelvoTaskDayData day(TaskTypeNagrMCP);
    day.m_Number = number;
    day.m_CountParam = 3;
    // The first band, 0.0005, is far narrower than the other two, which
    // AnyMovementValueBeyondItsBandStores relies on.
    day.set_Ustav({0.0005, 0.1, 0.1});
    return day;
}

// ---- thinning -------------------------------------------------------------

struct Offer {
    // Seconds of the day; the midnight case offers 0 after 86002.
    int time;
    std::vector<double> values;
    bool thin;
    bool stored;  // expected answer of add
};

struct ThinningCase {
    const char* name;
    std::vector<Offer> offers;
    std::vector<std::pair<int, double>> chart;  // expected (time, first value)
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ThinningCase& c, std::ostream* os) { *os << c.name; }

class Thinning : public testing::TestWithParam<ThinningCase> {};

// Offers each sample in order and checks add's answer, then flattens m_Records into (time, first
// value) pairs so a mismatch prints the whole chart.
TEST_P(Thinning, Chart) {
    CKelvoTaskDayData day = OneValueTask();
    const ThinningCase& c = GetParam();
    for (std::size_t i = 0; i < c.offers.size(); ++i) {
        const Offer& o = c.offers[i];
        EXPECT_EQ(day.add(o.time, o.values, o.thin), o.stored) << "offer " << i << " at " << o.time;
    }
    std::vector<std::pair<int, double>> chart;
    for (const auto& record : day.m_Records) {
        ASSERT_EQ(record.m_Values.size(), 1u) << "a record without the header's count of values";
        chart.emplace_back(record.m_Time, record.m_Values[0]);
    }
    EXPECT_EQ(chart, c.chart);
}

// The sample exactly one dead band plus tolerance away from 0.0, and the
// smallest double beyond it.
const double kOnBand = 0.1 + 0.00001;
const double kBeyondBand = std::nextafter(kOnBand, 1.0);

// A thinned sample is stored only when a value differs from the last stored one by more than its
// band plus 0.00001, or once 600 seconds have passed: after the record at 1, the offer at 600 (599
// s later) is dropped and 601 is stored. After an unconditional store, the next thinned sample is
// stored as well. An unconditional store first adds the latest dropped sample (1.02 at 3 before
// 3600), but adds nothing when the time falls back to 0 at midnight.
INSTANTIATE_TEST_SUITE_P(
    KelvoTaskDayData, Thinning,
    testing::Values(
        ThinningCase{"FirstSampleStoredWhenThinned", {{100, {1.0}, kThin, true}}, {{100, 1.0}}},
        ThinningCase{"FirstUnconditionalStoreAddsNoEmptyRecord", {{500, {1.0}, kStore, true}}, {{500, 1.0}}},
        ThinningCase{"StoreNextAfterUnconditionalThenThinnedAgain",
                     {{0, {1.0}, kStore, true}, {1, {1.0}, kThin, true}, {2, {1.0}, kThin, false}},
                     {{0, 1.0}, {1, 1.0}}},
        ThinningCase{"Stored599SecondsLaterIsThinned600IsStored",
                     {{0, {1.0}, kStore, true},
                      {1, {1.0}, kThin, true},
                      {600, {1.0}, kThin, false},
                      {601, {1.0}, kThin, true}},
                     {{0, 1.0}, {1, 1.0}, {601, 1.0}}},
        ThinningCase{"ChangeOfExactlyBandPlusToleranceIsNotEnough",
                     {{0, {0.0}, kStore, true},
                      {1, {0.0}, kThin, true},
                      {2, {kOnBand}, kThin, false},
                      {3, {-kOnBand}, kThin, false},
                      {4, {kBeyondBand}, kThin, true}},
                     {{0, 0.0}, {1, 0.0}, {4, kBeyondBand}}},
        ThinningCase{"ComparedWithLastStoredNotLastOffered",
                     {{0, {0.0}, kStore, true},
                      {1, {0.0}, kThin, true},
                      {2, {0.08}, kThin, false},
                      {3, {0.16}, kThin, true}},
                     {{0, 0.0}, {1, 0.0}, {3, 0.16}}},
        ThinningCase{"NaNNeverCountsAsChange",
                     {{0, {1.0}, kStore, true}, {1, {1.0}, kThin, true}, {2, {kNaN}, kThin, false}},
                     {{0, 1.0}, {1, 1.0}}},
        ThinningCase{"UnconditionalStoreFirstStoresLatestUnstoredSample",
                     {{0, {1.0}, kStore, true},
                      {1, {1.0}, kThin, true},
                      {2, {1.01}, kThin, false},
                      {3, {1.02}, kThin, false},
                      {3600, {1.0}, kStore, true}},
                     {{0, 1.0}, {1, 1.0}, {3, 1.02}, {3600, 1.0}}},
        ThinningCase{"UnconditionalStoreRepeatsSampleStoredByThinning",
                     {{0, {0.0}, kStore, true},
                      {1, {0.0}, kThin, true},
                      {2, {5.0}, kThin, true},
                      {3600, {0.0}, kStore, true}},
                     {{0, 0.0}, {1, 0.0}, {2, 5.0}, {2, 5.0}, {3600, 0.0}}},
        ThinningCase{"ConsecutiveUnconditionalStoresAddNothingBetween",
                     {{0, {1.0}, kStore, true}, {3600, {1.0}, kStore, true}},
                     {{0, 1.0}, {3600, 1.0}}},
        ThinningCase{"UnconditionalStoreAtMidnightCarriesNothingOver",
                     {{86000, {1.0}, kStore, true},
                      {86001, {1.0}, kThin, true},
                      {86002, {1.0}, kThin, false},
                      {0, {1.0}, kStore, true}},
                     {{86000, 1.0}, {86001, 1.0}, {0, 1.0}}},
        ThinningCase{"WrongSampleSizeRefused",
                     {{0, {1.0, 2.0}, kStore, false}, {1, {}, kThin, false}, {2, {1.0}, kThin, true}},
                     {{2, 1.0}}}),
    [](const testing::TestParamInfo<ThinningCase>& info) { return std::string(info.param.name); });

// The store at 10 arms m_StoreNext and the thinned sample at 11 consumes it; the wrong-sized offer
// at 12 must leave both that flag and m_LastRecord as they were.
TEST(KelvoTaskDayData, RefusedSampleLeavesEverythingUnchanged) {
    CKelvoTaskDayData day = OneValueTask();
    day.add(10, {1.0}, kStore);
    day.add(11, {1.0}, kThin);
    EXPECT_FALSE(day.add(12, {1.0, 2.0}, kStore));
    EXPECT_EQ(day.m_LastRecord.m_Time, 11);
    EXPECT_FALSE(day.m_StoreNext);
    EXPECT_EQ(day.m_Records.size(), 2u);

    // A task whose bands were never set refuses samples, and so does a task with no values, even
    // when it is offered a matching empty sample.
    CKelvoTaskDayData noSetpoints(TaskTypeTemperature);
    noSetpoints.m_CountParam = 1;
    EXPECT_FALSE(noSetpoints.add(0, {1.0}, kStore));
    CKelvoTaskDayData noValues(TaskTypeTemperature);
    noValues.set_Ustav({});
    EXPECT_FALSE(noValues.add(0, {}, kStore));
}

TEST(KelvoTaskDayData, AnyMovementValueBeyondItsBandStores) {
    // For each j, doubling value j alone takes it out of its band (0.0004 to 0.0008 against
    // 0.0005, 0.09 to 0.18 against 0.1) while the others stay inside, so one value is enough to
    // store.
    for (int j = 0; j < 3; ++j) {
        CKelvoTaskDayData day = MovementTask(1);
        day.add(0, {0.0, 0.0, 0.0}, kStore);
        day.add(1, {0.0, 0.0, 0.0}, kThin);
        std::vector<double> sample{0.0004, 0.09, 0.09};  // inside every band
        EXPECT_FALSE(day.add(2, sample, kThin));
        sample[j] *= 2.0;
        EXPECT_TRUE(day.add(3, sample, kThin)) << "value " << j;
    }
}

TEST(KelvoTaskDayData, CheckUstav4Chart) {
    // True only when the two values differ by more than the band's magnitude plus the tolerance;
    // 1.0 to 1.1 falls short of 0.10001, and any NaN argument gives false.
    EXPECT_TRUE(CheckUstav4Chart(1.0, 1.2, 0.1));
    EXPECT_FALSE(CheckUstav4Chart(1.0, 1.1, 0.1));
    EXPECT_TRUE(CheckUstav4Chart(1.0, 1.2, -0.1));  // the band's sign does not matter
    EXPECT_FALSE(CheckUstav4Chart(kNaN, 1.2, 0.1));
    EXPECT_FALSE(CheckUstav4Chart(1.0, kNaN, 0.1));
    EXPECT_FALSE(CheckUstav4Chart(1.0, 9.0, kNaN));
}

TEST(KelvoTaskDayData, SetUstav) {
    // A list of the wrong length fails and leaves m_Ustav untouched. Without arguments, set_Ustav
    // fills one band of 1.0 per value, and a negative count gives no bands.
    CKelvoTaskDayData day(TaskTypeTemperature);
    day.m_CountParam = 2;
    EXPECT_FALSE(day.set_Ustav({0.5}));
    EXPECT_TRUE(day.m_Ustav.empty());
    EXPECT_TRUE(day.set_Ustav({0.5, 0.7}));
    EXPECT_EQ(day.m_Ustav, (std::vector<double>{0.5, 0.7}));
    day.set_Ustav();
    EXPECT_EQ(day.m_Ustav, (std::vector<double>{1.0, 1.0}));
    day.m_CountParam = -1;
    day.set_Ustav();
    EXPECT_TRUE(day.m_Ustav.empty());
}

// ---- result, copy and lifecycle -------------------------------------------

TEST(KelvoTaskDayData, ResultClassFollowsTaskType) {
    // Types 4 and 0 fall back to CPulseTaskResult, the same class TaskTypePulse gets.
    EXPECT_NE(dynamic_cast<CNagrMCPTaskResult*>(CKelvoTaskDayData(TaskTypeNagrMCP).m_Result), nullptr);
    EXPECT_NE(dynamic_cast<CTemperatureTaskResult*>(CKelvoTaskDayData(TaskTypeTemperature).m_Result), nullptr);
    EXPECT_NE(dynamic_cast<CStratifTaskResult*>(CKelvoTaskDayData(TaskTypeStratif).m_Result), nullptr);
    EXPECT_NE(dynamic_cast<CPulseTaskResult*>(CKelvoTaskDayData(TaskTypePulse).m_Result), nullptr);
    EXPECT_NE(dynamic_cast<CPulseTaskResult*>(CKelvoTaskDayData(KelvoTaskType(4)).m_Result), nullptr);
    EXPECT_NE(dynamic_cast<CPulseTaskResult*>(CKelvoTaskDayData(KelvoTaskType(0)).m_Result), nullptr);
}

TEST(KelvoTaskDayData, CopyOwnsAnEqualResult) {
    // The copy constructor gives the copy its own result object with the same entries and calc
    // state, along with the records, m_StoreNext and the count. Clearing the source afterwards
    // must not empty the copy's residuals.
    CKelvoTaskDayData day = MovementTask(4);
    day.add(0, {1.0, 2.0, 3.0}, kStore);
    auto* residuals = dynamic_cast<CNagrMCPTaskResult*>(day.m_Result);
    residuals->add(100, 1, 0.5);
    residuals->set_TypeTaskCalc(TypeCalcDone);

    CKelvoTaskDayData copy(day);
    ASSERT_NE(copy.m_Result, day.m_Result);
    auto* copied = dynamic_cast<CNagrMCPTaskResult*>(copy.m_Result);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->size(), 1u);
    EXPECT_EQ(copied->m_TypeTaskCalc, TypeCalcDone);
    EXPECT_EQ(copy.m_Records.size(), 1u);
    EXPECT_TRUE(copy.m_StoreNext);
    EXPECT_EQ(copy.m_CountParam, 3);
    EXPECT_TRUE(copy == day);

    day.clearData();  // the copy is independent
    EXPECT_EQ(copied->size(), 1u);
}

TEST(KelvoTaskDayData, AssignmentLeavesCountAndResultListsAlone) {
    // Assignment copies the number, records, bands, last sample and calc state. It keeps the
    // target's m_CountParam and m_Name, and the target's own result entries, which are empty here.
    CKelvoTaskDayData source = MovementTask(6);
    source.m_Name = "source";
    source.add(0, {1.0, 2.0, 3.0}, kStore);
    dynamic_cast<CNagrMCPTaskResult*>(source.m_Result)->add(100, 1, 0.5);
    source.m_Result->set_TypeTaskCalc(TypeCalcFailed);

    CKelvoTaskDayData target(TaskTypeNagrMCP);
    target.m_CountParam = 2;
    target = source;
    EXPECT_EQ(target.m_Number, 6);
    EXPECT_EQ(target.m_CountParam, 2);
    EXPECT_EQ(target.m_Name, "");
    EXPECT_EQ(target.m_Records.size(), 1u);
    EXPECT_EQ(target.m_Ustav, source.m_Ustav);
    EXPECT_EQ(target.m_LastRecord.m_Values, source.m_LastRecord.m_Values);
    EXPECT_EQ(target.m_Result->m_TypeTaskCalc, TypeCalcFailed);
    EXPECT_EQ(target.m_Result->size(), 0u);
}

TEST(KelvoTaskDayData, ClearDataKeepsSetpointsAndLastSample) {
    // clearData drops the records and result entries but keeps the bands, the number and the last
    // sample taken at 5.
    CKelvoTaskDayData day = MovementTask(1);
    day.add(0, {1.0, 2.0, 3.0}, kStore);
    day.add(5, {1.0, 2.0, 3.0}, kThin);
    dynamic_cast<CNagrMCPTaskResult*>(day.m_Result)->add(5, 0, 1.0);
    day.clearData();
    EXPECT_TRUE(day.m_Records.empty());
    EXPECT_EQ(day.m_Result->size(), 0u);
    EXPECT_EQ(day.m_Ustav.size(), 3u);
    EXPECT_EQ(day.m_LastRecord.m_Time, 5);
    EXPECT_EQ(day.m_Number, 1);
}

TEST(KelvoTask, EqualityAndClear) {
    // Equality looks at type and number only: a different m_CountParam still compares equal, while
    // the same number with another type does not. clear resets the type to 0 and empties the
    // number, count and parameter names.
    CKelvoTaskDayData a = MovementTask(3);
    CKelvoTaskDayData b = MovementTask(3);
    b.m_CountParam = 7;
    EXPECT_TRUE(a == b);
    CKelvoTaskDayData temperature = OneValueTask();
    temperature.m_Number = 3;
    EXPECT_FALSE(a == temperature);  // same number, other type

    a.m_ParamNames = {"angle"};
    a.clear();
    EXPECT_EQ(a.m_Type, KelvoTaskType(0));
    EXPECT_EQ(a.m_Number, 0);
    EXPECT_EQ(a.m_CountParam, 0);
    EXPECT_TRUE(a.m_ParamNames.empty());
}

// ---- binary blocks ----------------------------------------------------------

TEST(KelvoTaskDayData, MovementBlockDecodesBack) {
    // The two residuals added at 1200 share one time group with a pair count of 2; 86399 gets its
    // own group. Records follow, each a time and three doubles, NaN included.
    CKelvoTaskDayData day = MovementTask(3);
    day.add(0, {1e-4, -0.5, 0.25}, kStore);
    day.add(3600, {2e-4, kNaN, 0.5}, kStore);
    auto* residuals = dynamic_cast<CNagrMCPTaskResult*>(day.m_Result);
    residuals->add(1200, 1, 0.75);
    residuals->add(1200, 2, -0.6);
    residuals->add(86399, 1, 0.8);

    const std::string bytes = BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(day.Write(out)); });

    ByteReader reader(bytes);
    EXPECT_EQ(reader.i32(), 3);  // type
    EXPECT_EQ(reader.i32(), 3);  // number
    const int32_t count = reader.i32();
    EXPECT_EQ(count, 3);
    ASSERT_EQ(reader.i32(), 2);  // residuals
    EXPECT_EQ(reader.i32(), 1200);
    ASSERT_EQ(reader.i32(), 2);
    EXPECT_EQ(reader.i32(), 1);
    EXPECT_EQ(reader.f64(), 0.75);
    EXPECT_EQ(reader.i32(), 2);
    EXPECT_EQ(reader.f64(), -0.6);
    EXPECT_EQ(reader.i32(), 86399);
    ASSERT_EQ(reader.i32(), 1);
    EXPECT_EQ(reader.i32(), 1);
    EXPECT_EQ(reader.f64(), 0.8);
    ASSERT_EQ(reader.i32(), 2);  // records
    EXPECT_EQ(reader.i32(), 0);
    EXPECT_EQ(reader.f64(), 1e-4);
    EXPECT_EQ(reader.f64(), -0.5);
    EXPECT_EQ(reader.f64(), 0.25);
    EXPECT_EQ(reader.i32(), 3600);
    EXPECT_EQ(reader.f64(), 2e-4);
    EXPECT_TRUE(std::isnan(reader.f64()));
    EXPECT_EQ(reader.f64(), 0.5);
    EXPECT_TRUE(reader.atEnd());

    // Field by field with no gaps: 12 header + 4 + (4+4+24) + (4+4+12) + 4 + 2 * (4+24).
    EXPECT_EQ(bytes.size(), 12u + 4 + 32 + 20 + 4 + 56);
    const std::string expected = ByteBuilder()
                                     .i32(3).i32(3).i32(3)
                                     .i32(2)
                                     .i32(1200).i32(2).i32(1).f64(0.75).i32(2).f64(-0.6)
                                     .i32(86399).i32(1).i32(1).f64(0.8)
                                     .i32(2)
                                     .i32(0).f64(1e-4).f64(-0.5).f64(0.25)
                                     .i32(3600).f64(2e-4).f64(kNaN).f64(0.5)
                                     .bytes();
    EXPECT_EQ(bytes, expected);
}

TEST(KelvoTaskDayData, EmptyTemperatureBlockIsTwentyBytes) {
    // With no records and no residuals the block is only its header (type 5, number 8, count 1)
    // and two zero counts.
    CKelvoTaskDayData day(TaskTypeTemperature);
    day.m_Number = 8;
    day.m_CountParam = 1;
    day.set_Ustav();
    const std::string bytes = BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(day.Write(out)); });
    EXPECT_EQ(bytes, ByteBuilder().i32(5).i32(8).i32(1).i32(0).i32(0).bytes());
}

TEST(KelvoTaskDayData, PartialWriters) {
    // WriteData4Day writes the record count and then the records; WriteResult4Day writes the
    // residual count, here zero. The writers checked here return false on a null stream.
    CKelvoTaskDayData day = OneValueTask();
    day.add(7, {2.5}, kStore);
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { EXPECT_TRUE(day.WriteData4Day(out)); }),
              ByteBuilder().i32(1).i32(7).f64(2.5).bytes());
    EXPECT_EQ(BytesWrittenBy([&](std::ofstream* out) { day.WriteResult4Day(out); }), ByteBuilder().i32(0).bytes());
    EXPECT_FALSE(day.Write(nullptr));
    EXPECT_FALSE(day.WriteData4Day(nullptr));
    EXPECT_FALSE(CKelvoDataRecord(1, {1.0}).Write(nullptr));
}

// ---- write failures ---------------------------------------------------------

TEST(KelvoTaskDayData, ThrowingStreamFailsWithOneLine) {
    // When the stream throws, Write must catch the exception, print one line on stderr and return
    // false.
    CKelvoTaskDayData day = OneValueTask();
    day.add(7, {2.5}, kStore);
    std::ofstream failing;
    MakeThrowing(failing);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(day.Write(&failing));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception writing to file\n");
}

TEST(KelvoTaskDayData, StreamFailingSilentlyIsNotSuccess) {
    // An unopened stream without exceptions only sets its fail state, so Write must check that
    // state itself and return false without printing.
    CKelvoTaskDayData day = OneValueTask();
    day.add(7, {2.5}, kStore);
    std::ofstream notOpen;  // no exceptions enabled: the failure shows in the state
    testing::internal::CaptureStderr();
    EXPECT_FALSE(day.Write(&notOpen));
    EXPECT_FALSE(CKelvoDataRecord(1, {1.0}).Write(&notOpen));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(KelvoTaskDayData, FullDeviceReportsFailure) {
    std::ofstream full;
    full.rdbuf()->pubsetbuf(nullptr, 0);  // unbuffered: each write reaches the device
    full.open("/dev/full", std::ios::binary);
    if (!full.is_open()) {
        GTEST_SKIP() << "/dev/full is not available";
    }
    MakeThrowing(full);
    // Even the header of an empty block fails on /dev/full, so Write must return false after
    // printing the same single line.
    CKelvoTaskDayData day = OneValueTask();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(day.Write(&full));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Exception writing to file\n");
}

}  // namespace
