// The alarm management figures of a day and across days: rates over the
// time with results, chatter from the raw registrations, standing alarms
// that cross midnight.

#include "tools/steamgen_review/alarm_figures.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

AlarmEpisode Episode(int sg, double onset, bool registered, double end = -1.0)
{
    AlarmEpisode episode;
    episode.sg = sg;
    episode.onset = onset;
    episode.registered = registered;
    episode.ended = end >= 0.0;
    episode.end = end;
    return episode;
}

Registration Raw(int sg, int32_t time)
{
    Registration registration;
    registration.sg = sg;
    registration.time = time;
    return registration;
}

// An hour of results (00:00 to 00:59); two episodes begun in the same
// 10-minute period, one inside the other; SG 1 row 0 lateral's raw flag
// rose three times within 50 s, SG 2's three times within 200 s.
TEST(AlarmFigures, RatesChatterAndShareOfADay)
{
    DayReview day;
    day.finished = true;
    for (int minute = 0; minute < 60; ++minute) {
        MinuteLine line;
        line.second = 60.0 * minute;
        day.minutes.push_back(line);
    }
    day.episodes = {Episode(1, 600, true, 1200), Episode(2, 650, true, 700)};
    day.registrations = {Raw(1, 100), Raw(1, 130), Raw(1, 150), Raw(2, 100), Raw(2, 200), Raw(2, 300)};

    const AlarmFigures figures = AlarmFiguresOfDay(day);
    EXPECT_EQ(figures.onsets, 2);
    EXPECT_EQ(figures.peakTenMinutes, 2);
    EXPECT_DOUBLE_EQ(figures.averagePerTenMinutes(), 2.0 / 6.0);
    EXPECT_EQ(figures.chattering, 1);
    EXPECT_EQ(figures.standing, 0);
    EXPECT_DOUBLE_EQ(figures.shareInAlarm(), 600.0 / 3600.0) << "overlapping episodes count once";

    // Standing at the day's first value and never ended: over 24 h by the
    // day's end, and no new alarm of the day.
    day.episodes.push_back(Episode(3, 0, false));
    const AlarmFigures withStanding = AlarmFiguresOfDay(day);
    EXPECT_EQ(withStanding.onsets, 2);
    EXPECT_EQ(withStanding.standing, 1);
    EXPECT_DOUBLE_EQ(withStanding.shareInAlarm(), 1.0);
}

TEST(AlarmFigures, StandingAlarmsAcrossMidnight)
{
    const std::vector<long> days = {100, 101, 102, 104};
    std::vector<DayEpisodeEdges> edges(days.size());
    // SG 1 row 0 lateral: 10:00 on day 100 to 11:00 on day 101, 25 hours.
    edges[0][0][0][0].openAtEndSince = 36000;
    edges[1][0][0][0].openAtStartUntil = 39600;
    // SG 1 row 1 lateral: 13:53 to 11:06 the next day, under 24 hours.
    edges[0][0][1][0].openAtEndSince = 50000;
    edges[1][0][1][0].openAtStartUntil = 40000;
    // SG 2 row 0 squeezing: through the whole of day 102 (from before it).
    edges[2][1][0][1].openAtStartUntil = kStandingSeconds;
    edges[2][1][0][1].openAtEndSince = 0;
    // SG 2 row 0 squeezing again on day 104: no day 103 to carry it, and it
    // ends at 01:00.
    edges[3][1][0][1].openAtStartUntil = 3600;

    EXPECT_EQ(StandingAlarms(days, edges), (std::vector<int>{0, 1, 1, 0}));
}

}  // namespace
