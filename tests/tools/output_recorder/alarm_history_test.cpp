// The alarm list and the last hour's trend that the live page shows: built
// on the tracker's events, each episode with its onset, its peak (farthest
// beyond a limit, either side) and its return; kept 24 hours of plant time
// after the return and never more than the stated bound; the trend one
// point per 10 s of plant time for an hour, in fixed memory.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "tools/output_recorder/alarm_history.h"
#include "tools/output_recorder/last_hour_trend.h"

namespace {

constexpr time_t kStart = 1710460800;  // 2024-03-15 00:00:00 UTC

// Every quantity in its band; SG 2 row 0 lateral (per-row index 2) = lateral.
CKelvoOutput Record(time_t seconds, double lateral = 1.0)
{
    CKelvoOutput record{};
    record.m_TimeStamp = {seconds, 0};
    for (int row = 0; row < kRowCount; ++row) {
        record.m_CorrectnessFlag[row] = 1;
        record.m_LateralDisplacement[row] = 1.0;
    }
    record.m_LateralDisplacement[2] = lateral;
    return record;
}

// Lateral values of SG 2 row 0, one record each 10 s from kStart, through
// the tracker into the history.
CAlarmHistory Replayed(const std::vector<double>& laterals, time_t step = 10)
{
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    CAlarmHistory history;
    time_t time = kStart;
    for (double lateral : laterals) {
        const CKelvoOutput record = Record(time, lateral);
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        history.take(record, events);
        time += step;
    }
    return history;
}

struct EpisodeCase {
    const char* name;
    std::vector<double> laterals;
    // Of the one episode expected: its peak and the index of the record of
    // onset, peak and return (-1: still active).
    double peak;
    double peakLimit;
    int onset;
    int peakAt;
    int returnAt;
};

class AlarmEpisodes : public ::testing::TestWithParam<EpisodeCase> {};

TEST_P(AlarmEpisodes, OnsetPeakAndReturnOfOneEpisode)
{
    const EpisodeCase& c = GetParam();
    const CAlarmHistory history = Replayed(c.laterals);
    ASSERT_EQ(history.episodes().size(), 1u);
    const CAlarmEpisode& episode = history.episodes()[0];
    EXPECT_EQ(episode.sgIndex, 1);
    EXPECT_EQ(episode.row, 0);
    EXPECT_EQ(episode.quantity, LimitQuantity::kLateral);
    EXPECT_EQ(episode.onset.tv_sec, kStart + 10 * c.onset);
    EXPECT_EQ(episode.peakValue, c.peak);
    EXPECT_EQ(episode.peakLimit, c.peakLimit);
    EXPECT_EQ(episode.peakTime.tv_sec, kStart + 10 * c.peakAt);
    EXPECT_EQ(episode.active, c.returnAt < 0);
    if (c.returnAt >= 0) {
        EXPECT_EQ(episode.returned.tv_sec, kStart + 10 * c.returnAt);
    }
}

const double kNan = g_MissingValue;

INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmEpisodes,
    ::testing::Values(
        EpisodeCase{"OnsetIsItsOwnPeakWhileStanding", {1.0, 10.5}, 10.5, 10.0, 1, 1, -1},
        EpisodeCase{"PeakRisesAndStaysAtTheHighest", {9.0, 10.5, 12.0, 11.0, 11.5}, 12.0, 10.0, 1, 2, -1},
        EpisodeCase{"ReturnEndsItAndLaterValuesAreNoPeak", {10.5, 11.0, 9.0, 10.0, 9.5}, 11.0, 10.0, 0, 1, 2},
        EpisodeCase{"BelowTheLowerLimitCountsDownwards", {0.0, -10.2, -13.0, -11.0, 0.0}, -13.0, -10.0, 1, 2, 4},
        // Across the whole band without coming back: the peak is the
        // farther excess, on the other side than the onset.
        EpisodeCase{"SwingToTheOtherSideIsOneEpisode", {10.5, -12.0, 10.8, 5.0}, -12.0, -10.0, 0, 1, 3},
        EpisodeCase{"MissingValuesChangeNothing", {10.5, kNan, 11.0, kNan, 1.0}, 11.0, 10.0, 0, 2, 4}),
    [](const ::testing::TestParamInfo<EpisodeCase>& info) { return std::string(info.param.name); });

TEST(AlarmHistory, EachCrossingIsAnEpisodeOfItsOwnRowAndQuantity)
{
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    CAlarmHistory history;
    CKelvoOutput record = Record(kStart);
    record.m_LateralDisplacement[2] = 10.5;    // SG 2 row 0 lateral
    record.m_AngleOfRotation[7] = -0.0025;     // SG 4 row 1 rotation
    std::vector<CAlarmEvent> events;
    tracker.take(record, events);
    history.take(record, events);
    ASSERT_EQ(history.episodes().size(), 2u);
    EXPECT_EQ(history.episodes()[1].sgIndex, 3);
    EXPECT_EQ(history.episodes()[1].row, 1);
    EXPECT_EQ(history.episodes()[1].quantity, LimitQuantity::kRotation);
    EXPECT_EQ(history.episodes()[1].peakLimit, -0.002);
}

// A tracker started afresh (a recorder restarted without its files) tells a
// standing alarm again: it goes on as the same episode, with its onset.
TEST(AlarmHistory, AnOnsetToldAgainContinuesTheStandingEpisode)
{
    CAlarmHistory history;
    CAlarmTracker first(kRawAlarmEpisodeSettings);
    std::vector<CAlarmEvent> events;
    const CKelvoOutput onset = Record(kStart, 11.0);
    first.take(onset, events);
    history.take(onset, events);
    CAlarmTracker restarted(kRawAlarmEpisodeSettings);
    events.clear();
    const CKelvoOutput again = Record(kStart + 600, 12.0);
    restarted.take(again, events);
    ASSERT_EQ(events.size(), 1u);
    history.take(again, events);
    ASSERT_EQ(history.episodes().size(), 1u);
    EXPECT_EQ(history.episodes()[0].onset.tv_sec, kStart);
    EXPECT_EQ(history.episodes()[0].peakValue, 12.0);
}

// A returned episode stays 24 hours of plant time after its return; a
// standing one stays however long it stands.
TEST(AlarmHistory, ReturnedEpisodesLeaveADayAfterTheirReturn)
{
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    CAlarmHistory history;
    auto take = [&](time_t time, double lateral, double rotation) {
        CKelvoOutput record = Record(time, lateral);
        record.m_AngleOfRotation[0] = rotation;
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        history.take(record, events);
    };
    take(kStart, 11.0, 0.003);
    take(kStart + 10, 1.0, 0.003);  // the lateral alarm returns; the rotation one stands
    const time_t day = CAlarmHistory::kKeptSeconds;
    take(kStart + 10 + day, 1.0, 0.003);
    EXPECT_EQ(history.episodes().size(), 2u) << "exactly a day after the return it is still there";
    take(kStart + 11 + day, 1.0, 0.003);
    ASSERT_EQ(history.episodes().size(), 1u);
    EXPECT_EQ(history.episodes()[0].quantity, LimitQuantity::kRotation);
    EXPECT_TRUE(history.episodes()[0].active);
}

// A chattering signal cannot grow the list past its bound: the oldest
// returned episodes go, counted; the standing one stays.
TEST(AlarmHistory, TheBoundDropsTheOldestReturnedEpisodes)
{
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    CAlarmHistory history;
    time_t time = kStart;
    auto take = [&](double lateral, double rotation) {
        CKelvoOutput record = Record(time, lateral);
        record.m_AngleOfRotation[0] = rotation;
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        history.take(record, events);
        time += 10;
    };
    take(1.0, 0.003);  // SG 1 row 0 rotation stands throughout
    const std::size_t crossings = CAlarmHistory::kMostEpisodes + 40;
    for (std::size_t i = 0; i < crossings; ++i) {
        take(11.0, 0.003);
        take(1.0, 0.003);
    }
    const std::vector<CAlarmEpisode>& episodes = history.episodes();
    ASSERT_EQ(episodes.size(), CAlarmHistory::kMostEpisodes);
    EXPECT_EQ(history.dropped(), crossings + 1 - CAlarmHistory::kMostEpisodes);
    EXPECT_EQ(episodes[0].quantity, LimitQuantity::kRotation);
    EXPECT_TRUE(episodes[0].active);
    EXPECT_EQ(episodes.back().onset.tv_sec, time - 20) << "the newest is kept";
    EXPECT_EQ(episodes[1].onset.tv_sec, episodes.back().onset.tv_sec - 20 * (CAlarmHistory::kMostEpisodes - 2));
}

// A producer's clock may say anything: the day and the hour before the
// first second a time_t can tell must not overflow.
TEST(AlarmHistory, StampsAtTheEndsOfTimeAreTakenAsAnyOther)
{
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    CAlarmHistory history;
    CLastHourTrend trend;
    const time_t first = std::numeric_limits<time_t>::min() + 1;
    const time_t last = std::numeric_limits<time_t>::max();
    for (const CKelvoOutput& record : {Record(first, 11.0), Record(first + 10, 1.0), Record(last, 11.0)}) {
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        history.take(record, events);
        trend.take(record);
    }
    ASSERT_EQ(history.episodes().size(), 1u) << "the first episode returned more than a day before";
    EXPECT_EQ(history.episodes()[0].onset.tv_sec, last);
    ASSERT_EQ(trend.size(), 1u);
    EXPECT_EQ(trend.point(0).time, last);
}

// The trend: times of the points kept after records at these offsets from
// kStart (values follow their record).
struct TrendCase {
    const char* name;
    std::vector<time_t> offsets;
    std::vector<time_t> kept;
};

class LastHourTrendCases : public ::testing::TestWithParam<TrendCase> {};

TEST_P(LastHourTrendCases, KeepsOnePointPerSlotForAnHour)
{
    const TrendCase& c = GetParam();
    CLastHourTrend trend;
    for (time_t offset : c.offsets) {
        trend.take(Record(kStart + offset, static_cast<double>(offset)));
    }
    std::vector<time_t> kept;
    for (std::size_t i = 0; i < trend.size(); ++i) {
        kept.push_back(trend.point(i).time - kStart);
        EXPECT_EQ(trend.point(i).values[2][static_cast<int>(LimitQuantity::kLateral)],
                  static_cast<double>(trend.point(i).time - kStart));
    }
    EXPECT_EQ(kept, c.kept);
}

std::vector<time_t> Steps(time_t from, time_t to, time_t step)
{
    std::vector<time_t> times;
    for (time_t t = from; t <= to; t += step) {
        times.push_back(t);
    }
    return times;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LastHourTrendCases,
    ::testing::Values(
        TrendCase{"AnHourOfStepsIsKeptWhole", Steps(0, 3590, 10), Steps(0, 3590, 10)},
        TrendCase{"ThePointAnHourOldLeaves", Steps(0, 3600, 10), Steps(10, 3600, 10)},
        TrendCase{"FasterResultsKeepTheLastOfEachSlot", {0, 3, 9, 10, 15}, {9, 15}},
        TrendCase{"ALateResultIsNotDrawn", {0, 20, 5, 30}, {0, 20, 30}},
        TrendCase{"AGapOfMoreThanAnHourStartsAfresh", {0, 10, 5000}, {5000}},
        TrendCase{"ADayOfStepsStaysWithinTheBound", Steps(0, 86390, 10), Steps(82800, 86390, 10)}),
    [](const ::testing::TestParamInfo<TrendCase>& info) { return std::string(info.param.name); });

}  // namespace
