#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_ALARM_HISTORY_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_ALARM_HISTORY_H

// The alarms of the last 24 hours of plant time, each with its story: which
// quantity of which row, when it went beyond its limit, how far it went and
// when, and when it came back. Built on the alarm tracker's events
// (alarm_events.h), whatever definition of onset and return the tracker
// holds, so the list and the journal always tell the same episodes.
//
// Peak: the value of the episode that stood farthest beyond a limit. The
// excess of a value is v - upper above the band and lower - v below it, so
// the two sides of a two-sided limit compare in the same measure; a value
// inside the band (possible while an episode stands within a return
// deadband) has a negative excess and never becomes the peak unless nothing
// beyond came. The peak keeps the limit it exceeded, which is the other
// limit than the onset's when a value swings across the whole band within
// one episode.
//
// Bounded: at most kMostEpisodes episodes of 104 bytes (53,248 bytes). Beyond that the
// oldest returned one goes first and is counted in dropped(); a standing
// alarm is never dropped (there are at most 24 at once, far below the
// bound). A returned episode leaves the list 24 hours of plant time after
// its return; a standing one stays however old its onset.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

#include "records/kelvo_output.h"
#include "tools/output_recorder/alarm_events.h"

struct CAlarmEpisode {
    int sgIndex = 0;  // 0..3
    int row = 0;      // 0, 1
    LimitQuantity quantity = LimitQuantity::kLateral;
    struct timespec onset {};
    double onsetLimit = 0.0;  // the limit crossed at the onset
    double peakValue = 0.0;   // record's unit (mm, rad)
    double peakLimit = 0.0;   // the limit the peak stood beyond
    double peakExcess = 0.0;  // peakValue's distance beyond peakLimit
    struct timespec peakTime {};
    bool active = true;
    struct timespec returned {};  // when not active
};

class CAlarmHistory {
public:
    static constexpr std::size_t kMostEpisodes = 512;
    static constexpr int64_t kKeptSeconds = 24 * 3600;

    CAlarmHistory() { findStanding(); }

    // One record with the events the tracker gave for it: onsets open an
    // episode, returns close it, and the record's values raise the peaks of
    // the standing ones. An onset for an episode already standing continues
    // it: a tracker that restarted tells a standing alarm again.
    void take(const CKelvoOutput& record, const std::vector<CAlarmEvent>& events);

    // In order of onset, oldest first.
    const std::vector<CAlarmEpisode>& episodes() const { return m_episodes; }
    // Returned episodes let go early to keep the bound.
    unsigned long long dropped() const { return m_dropped; }

private:
    static constexpr int kQuantities = kRowCount * kLimitQuantityCount;
    static int slot(int sgIndex, int row, LimitQuantity quantity)
    {
        return (kRowsPerSteamgen * sgIndex + row) * kLimitQuantityCount + static_cast<int>(quantity);
    }
    void open(const CAlarmEvent& event);
    void expire();
    void findStanding();

    std::vector<CAlarmEpisode> m_episodes;
    // Per row and quantity the index of its standing episode, or -1: a
    // record costs the same whether the list is empty or full.
    int m_standing[kQuantities];
    int64_t m_latest = INT64_MIN;         // the latest plant second seen
    int64_t m_firstReturn = INT64_MAX;   // the earliest return in the list
    unsigned long long m_dropped = 0;
};

static_assert(sizeof(CAlarmEpisode) == 104, "the stated bound of the alarm list's memory");

// How far value stands beyond the permissible range (negative inside it),
// and which limit that is measured from.
double LimitExcess(double value, const CPermissibleRange& range, double& limit);

#endif
