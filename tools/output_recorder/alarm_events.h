#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_ALARM_EVENTS_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_ALARM_EVENTS_H

// The result stream turned into what an operator must hear about: a
// monitored quantity of a row going beyond its permissible value and coming
// back, a steam generator without result and with one again, a row flagged
// incorrect and correct again. Each change is one event, in plant time (the
// record's own time stamp).
//
// The limits are the monitor's own (records/permissible_limits.h), and an
// alarm is an episode as records/alarm_episode.h defines it for the review
// too: beyond the limit for the on-delay before the onset is told, back
// inside by the deadband for the off-delay before the return is told. The
// event carries the episode's plant time (its first step beyond, its first
// step back), not the later record that confirmed it. A quantity without a
// value (NaN, or its steam generator without result) keeps the state it
// had: nothing is known of it, so it neither raises nor ends an alarm; the
// event for the steam generator says so. The state starts as "every result
// present and correct, no alarm", so a recorder started in the middle of an
// alarm or a loss tells it once the on-delay has passed.

#include <ctime>
#include <string>
#include <vector>

#include "records/alarm_episode.h"
#include "records/kelvo_output.h"
#include "records/permissible_limits.h"

enum class LimitQuantity : int { kLateral = 0, kSqueezing = 1, kRotation = 2 };
constexpr int kLimitQuantityCount = 3;

struct CLimitQuantityInfo {
    const char* label;   // "lateral", "squeezing", "rotation": journal field and metric label
    const char* text;    // in a console line: "lateral displacement"
    const char* unit;    // of the record's values: "mm" or "rad"
    double toBaseUnit;   // record value times this: meters or radians
    CPermissibleRange range;
};

const CLimitQuantityInfo& LimitQuantityInfo(LimitQuantity quantity);
// The record's value of the quantity for per-row index 2 k + r.
double LimitQuantityValue(const CKelvoOutput& record, int rowIndex, LimitQuantity quantity);

// Never reorder: the values index the event counters.
enum class AlarmEventKind : int {
    kLimitExceeded = 0,
    kLimitReturned = 1,
    kResultMissing = 2,
    kResultBack = 3,
    kRowIncorrect = 4,
    kRowCorrect = 5,
};
constexpr int kAlarmEventKindCount = 6;

// "limit_exceeded", "limit_returned", "result_missing", "result_back",
// "row_incorrect", "row_correct".
const char* AlarmEventName(AlarmEventKind kind);
// Syslog level: warning for a limit exceeded, notice for a return, err for a
// result missing or a row flagged incorrect.
int AlarmEventPriority(AlarmEventKind kind);

struct CAlarmEvent {
    AlarmEventKind kind;
    struct timespec plantTime;  // the record's time stamp; limit events: the episode's onset or end step
    int sgIndex;                // 0..3 (SG 1..4)
    int row = -1;               // 0 or 1; -1 for an event of the whole steam generator
    LimitQuantity quantity = LimitQuantity::kLateral;  // limit events only
    double value = 0.0;         // limit events: the value at plantTime, in the record's unit
    double limit = 0.0;         // limit events: the limit crossed
};

// Follows the state from record to record.
class CAlarmTracker {
public:
    explicit CAlarmTracker(const CAlarmEpisodeSettings& settings = kDefaultAlarmEpisodeSettings);

    // Appends the events of record to events, in the order SG 1 to 4, and per
    // SG: result, then per row its flag and its quantities (lateral,
    // squeezing, rotation).
    void take(const CKelvoOutput& record, std::vector<CAlarmEvent>& events);

    bool hasResult(int sgIndex) const { return m_steamgens[sgIndex].hasResult; }
    bool rowCorrect(int sgIndex, int row) const { return m_steamgens[sgIndex].rows[row].correct; }
    bool inAlarm(int sgIndex, int row, LimitQuantity quantity) const
    {
        return m_steamgens[sgIndex].rows[row].episodes[static_cast<int>(quantity)].filter.inAlarm();
    }

private:
    struct Episode {
        CAlarmEpisodeFilter filter;
        struct timespec onsetStamp {};  // time stamps of the filter's onset and end steps
        struct timespec endStamp {};
    };
    struct Row {
        bool correct = true;
        Episode episodes[kLimitQuantityCount];
    };
    struct Steamgen {
        bool hasResult = true;
        Row rows[kRowsPerSteamgen];
    };
    Steamgen m_steamgens[kSteamgenCount];
};

// True when the record carries a computed result for the steam generator:
// a marked-missing one has NaN in every value of both rows.
bool HasResult(const CKelvoOutput& record, int sgIndex);

// The time stamp as the plant's local time with its offset, ISO 8601:
// "2024-03-15T21:30:10+03:00" (the process's time zone, TZ).
std::string PlantTimeText(const struct timespec& stamp);

// The event's console line, e.g.
//   "2024-03-15T21:30:10+03:00 SG 2 row 0 lateral displacement 10.0123 mm beyond its limit 10 mm"
//   "2024-03-15T21:33:40+03:00 SG 2 row 0 lateral displacement back within its limit 10 mm: 9.9876 mm"
//   "... SG 2 has no result" / "... SG 2 has a result again"
//   "... SG 3 row 1 flagged incorrect" / "... SG 3 row 1 correct again"
std::string AlarmEventText(const CAlarmEvent& event);

// A value with as many digits as it takes to tell it from the limit (six at
// least): 10.000001 beyond 10 reads "10.000001", not "10".
std::string ValueText(double value, double limit);

#endif
