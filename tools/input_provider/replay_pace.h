#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_REPLAY_PACE_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_REPLAY_PACE_H

#include <ctime>
#include <string>

// input_player --pace FACTOR: records go out at their own time steps,
// FACTOR times faster than the plant lived them (1: the plant's own time,
// 60: a minute of plant time a second; 0: as fast as the queue takes them).
//
// The schedule is fixed by the first record sent: a later record is due
// (its time stamp - the first one's) / FACTOR after that send, on the
// monotonic clock. Each due time is computed from the start, never from the
// send before, so waits, slow sends and a late wake-up do not add up into a
// drift; a player held up by a full queue sends at once until it is back on
// its schedule. A record stamped earlier than the first is due at once.

// Reads FACTOR: a finite number >= 0 ("60", "0.5", "1e3"), nothing after
// it. False for anything else ("-1", "nan", "inf", "fast", "").
bool ParsePaceFactor(const std::string& text, double& factor);

// Seconds after the first record's send at which a record stamped plant is
// due, for a record stamped first first: (plant - first) / factor, at least
// 0 and at most kLongestPaceWaitSeconds (so that a tiny factor or a clock
// off by years cannot overflow a time). factor > 0.
constexpr double kLongestPaceWaitSeconds = 1e9;
double PaceOffsetSeconds(double factor, const struct timespec& first, const struct timespec& plant);

class CReplayPace {
public:
    // factor 0: no pacing.
    explicit CReplayPace(double factor) : m_factor(factor) {}

    bool paced() const { return m_factor > 0; }
    // The monotonic time at which the record stamped plant is due; the first
    // call anchors the schedule at now and is due at once.
    struct timespec dueTime(const struct timespec& plant, const struct timespec& now);

private:
    double m_factor;
    bool m_anchored = false;
    struct timespec m_firstPlant {};
    struct timespec m_start {};
};

// Sleeps until the monotonic time due. A stop signal (player_stop.h) ends
// the process from here within a fraction of a second: the sleep is cut
// into slices, and the handler's signal cuts a slice short.
void WaitUntilDue(const struct timespec& due);

#endif
