#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_STATE_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_STATE_H

// What the recorder knows now, as its HTTP side shows it: the last result,
// the alarm state, the counts, and the recorder's own health.
//
// Two threads meet here. The receive loop builds its own CLiveSnapshot record
// by record, without a lock, and hands a copy over with publish() once per
// batch; the HTTP workers take a copy with snapshot() and render it after the
// lock is released. The one mutex is held only for copying a few kilobytes,
// so a slow or hostile HTTP client can never hold up the loop, and every page
// and scrape shows one consistent moment.

#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "records/kelvo_output.h"
#include "tools/output_recorder/alarm_events.h"
#include "tools/output_recorder/alarm_history.h"
#include "tools/output_recorder/last_hour_trend.h"

struct CLiveRow {
    // The record's values (mm, rad); NaN when none.
    double longitudinal = g_MissingValue;
    double lateral = g_MissingValue;
    double squeezing = g_MissingValue;
    double rotation = g_MissingValue;
    double coldLateral = g_MissingValue;       // m_Dxd
    double coldLongitudinal = g_MissingValue;  // m_Dyd
    bool correct = true;                       // as the tracker holds it
    bool alarm[kLimitQuantityCount] = {};      // as the tracker holds it

    double value(LimitQuantity quantity) const;
};

struct CLiveSteamgen {
    bool hasResult = true;  // as the tracker holds it
    bool alarmFlag = false;  // the monitor's own flag of the last record
    double hotTemperature = g_MissingValue;   // degC
    double coldTemperature = g_MissingValue;  // degC
    CLiveRow rows[kRowsPerSteamgen];
    unsigned long long events[kAlarmEventKindCount] = {};
};

struct CLiveSnapshot {
    unsigned long long results = 0;  // result records received
    struct timespec plantTime {};    // the last result's time stamp
    double receivedAt = 0.0;         // when it came, seconds since the epoch
    CLiveSteamgen steamgens[kSteamgenCount];
    // The recorder's own health.
    double startedAt = 0.0;               // seconds since the epoch
    unsigned long long linesWritten = 0;  // result lines in the file
    unsigned long long duplicates = 0;    // results not written again: their time stamp was in the file
    long queueMessages = 0;               // results waiting in the queue
    unsigned long long heldRecords = 0;   // results waiting in memory for a disk that refuses lines
    unsigned long long lostRecords = 0;   // results lost: beyond that memory's bound, or at an end
    std::string unit;                     // the plant unit (unit_name.h); empty: none named

    // Takes a record in, with the tracker that has just seen it and the
    // events it gave.
    void take(const CKelvoOutput& record, const CAlarmTracker& tracker, const std::vector<CAlarmEvent>& events,
              double now);
};

// What happened before now: the alarms of the last day and the last hour's
// trend (72,000 + 53,248 bytes at most, and a few more). Too big to copy under the lock for every
// request, it is handed over as an immutable copy that the HTTP workers
// share: the lock guards only the pointer.
struct CLiveStory {
    CAlarmHistory alarms;
    CLastHourTrend trend;

    void take(const CKelvoOutput& record, const std::vector<CAlarmEvent>& events)
    {
        alarms.take(record, events);
        trend.take(record);
    }
};

class CLiveState {
public:
    void publish(const CLiveSnapshot& snapshot);
    CLiveSnapshot snapshot() const;

    void publishStory(std::shared_ptr<const CLiveStory> story);
    // Never null.
    std::shared_ptr<const CLiveStory> story() const;

private:
    mutable std::mutex m_mutex;
    CLiveSnapshot m_snapshot;
    std::shared_ptr<const CLiveStory> m_story = std::make_shared<const CLiveStory>();
};

// Seconds since the epoch, now.
double WallClockNow();

#endif
