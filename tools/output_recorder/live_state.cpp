/*
 * Copies each result record and the alarm tracker's view of it into the snapshot that the receive
 * loop owns, and moves data between that loop and the HTTP workers under one mutex. The loop calls
 * take() for each record and publish() once per batch. Workers call snapshot() to get their own
 * copy. The larger story is passed only as a shared pointer to an immutable object, so holding the
 * lock costs one pointer copy.
 */
#include "tools/output_recorder/live_state.h"

// Reads the row field that a limit quantity is monitored on. An enumerator outside the three cases
// falls through to the missing value.
double CLiveRow::value(LimitQuantity quantity) const
{
    switch (quantity) {
    case LimitQuantity::kLateral:
        return lateral;
    case LimitQuantity::kSqueezing:
        return squeezing;
    case LimitQuantity::kRotation:
        return rotation;
    }
    return g_MissingValue;
}

// Counts the record, stamps it with plant time and wall-clock time, and overwrites every steam
// generator's fields. The record's arrays are flat, with index kRowsPerSteamgen*sg+row; for
// example, with two rows per steam generator, sg 2 row 1 reads index 5.
void CLiveSnapshot::take(const CKelvoOutput& record, const CAlarmTracker& tracker,
                         const std::vector<CAlarmEvent>& events, double now)
{
    ++results;
    plantTime = record.m_TimeStamp;
    receivedAt = now;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CLiveSteamgen& steamgen = steamgens[sg];
        steamgen.hasResult = tracker.hasResult(sg);
        steamgen.alarmFlag = record.m_AlarmsFlag[sg] != 0;
        steamgen.hotTemperature = record.m_AbsTemperatureHot[sg];
        steamgen.coldTemperature = record.m_AbsTemperatureCold[sg];
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            CLiveRow& live = steamgen.rows[row];
            live.longitudinal = record.m_LongitudinalDisplacement[i];
            live.lateral = record.m_LateralDisplacement[i];
            live.squeezing = record.m_LongitudinalSqueezing[i];
            live.rotation = record.m_AngleOfRotation[i];
            live.coldLateral = record.m_Dxd[i];
            live.coldLongitudinal = record.m_Dyd[i];
            live.correct = tracker.rowCorrect(sg, row);
            for (int q = 0; q < kLimitQuantityCount; ++q) {
                live.alarm[q] = tracker.inAlarm(sg, row, static_cast<LimitQuantity>(q));
            }
        }
    }
    // Event counts are never reset here, so they only grow over the recorder's life, which lets
    // the metrics expose them as counters.
    for (const CAlarmEvent& event : events) {
        ++steamgens[event.sgIndex].events[static_cast<int>(event.kind)];
    }
}

void CLiveState::publish(const CLiveSnapshot& snapshot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_snapshot = snapshot;
}

CLiveSnapshot CLiveState::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_snapshot;
}

void CLiveState::publishStory(std::shared_ptr<const CLiveStory> story)
{
    // Declared before the lock_guard, so it is destroyed after the guard releases the mutex.
    // Freeing a large old story never happens under the lock.
    std::shared_ptr<const CLiveStory> old;  // freed after the lock, when it was the last copy
    std::lock_guard<std::mutex> lock(m_mutex);
    old.swap(m_story);
    m_story = std::move(story);
}

std::shared_ptr<const CLiveStory> CLiveState::story() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller gets its own reference, so the story it renders stays alive even if publishStory
    // replaces it meanwhile.
    return m_story;
}

// Uses CLOCK_REALTIME, not the monotonic clock, because receivedAt and startedAt are published as
// seconds since the epoch. It therefore follows any adjustment of the wall clock.
double WallClockNow()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
