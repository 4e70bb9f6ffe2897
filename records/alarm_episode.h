#ifndef STEAMGEN_RECORDS_ALARM_EPISODE_H
#define STEAMGEN_RECORDS_ALARM_EPISODE_H

// What an alarm episode of one monitored quantity of one row is, for every
// program that tells episodes: the recorder (journal, /metrics, live page)
// and the review (day summary, tables, pages, trend). Both feed the values
// they have, in plant-time order, through CAlarmEpisodeFilter; so their
// episodes can differ only where their values do.
//
// The monitor's own per-step rule (records/permissible_limits.h: strictly
// beyond a limit) says whether one value is beyond. An episode adds:
//
// - on-delay: the value must stay beyond the limit at every step for at
//   least onDelay seconds (the first step beyond and a step onDelay seconds
//   or more after it, nothing within the limit in between) before the onset
//   counts. A value beyond for a moment is sensor noise, not an alarm.
// - deadband: once in alarm, a value counts as back only when it lies inside
//   the limit by deadband (a fraction of the limit's magnitude): 10 mm with
//   0.5 % comes back at 9.95 mm or below. Noise around a limit the value sits
//   on raises no second alarm.
// - off-delay: the value must stay back (inside by the deadband) at every
//   step for at least offDelay seconds before the return counts.
// - A missing value (NaN) keeps the state: nothing is known, so it neither
//   raises, nor ends, nor breaks a delay that runs.
//
// The times an episode carries are the times of the plant, never those of
// the decision: the onset is the first step of the run beyond the limit
// that the on-delay confirmed, the end the first step of the run back inside
// the deadband that the off-delay confirmed. The delays decide whether
// something happened, not when: an episode then spans the time the value
// really was beyond (the share of time in alarm is not stretched by the
// off-delay nor cut by the on-delay), a reader given fewer values (the
// review's minutes and registrations) names the same seconds as one given
// every step, and a later decision does not move a time already told.
//
// Pure: no clock, no files. Times are plant seconds (any origin, one per
// filter), growing from call to call.

#include <string>

#include "records/permissible_limits.h"

struct CAlarmEpisodeSettings {
    double deadband = 0.0;  // fraction of the crossed limit's magnitude, 0 to below 1
    double onDelay = 0.0;   // seconds
    double offDelay = 0.0;  // seconds
};

// The defaults of the recorder and the review (so that the two agree),
// chosen from the campaign's and the plant scenario's measured noise:
// docs/operations.md "Alarm episodes" gives the figures.
constexpr CAlarmEpisodeSettings kDefaultAlarmEpisodeSettings{0.005, 60.0, 60.0};

// No deadband, no delays: an episode per run of the monitor's own per-step
// flag, onset and return on the step they happen.
constexpr CAlarmEpisodeSettings kRawAlarmEpisodeSettings{0.0, 0.0, 0.0};

// One step of the plant where the episode changed, as the plant lived it.
struct CAlarmEpisodeMark {
    double time = 0.0;   // plant seconds of that step
    double value = 0.0;  // the value at that step
    double limit = 0.0;  // the limit the episode crossed (upper or lower)
};

enum class AlarmEpisodeChange { kNone, kOnset, kReturn };

enum class AlarmEpisodeState {
    kNormal,         // no alarm, nothing beyond the limit
    kOnsetPending,   // beyond, the on-delay runs: no alarm yet
    kAlarm,          // in alarm
    kReturnPending,  // in alarm, back inside by the deadband, the off-delay runs
};

class CAlarmEpisodeFilter {
public:
    explicit CAlarmEpisodeFilter(const CAlarmEpisodeSettings& settings = kDefaultAlarmEpisodeSettings)
        : m_settings(settings)
    {
    }

    // One step: its plant time, the value (NaN: none) and the permissible
    // range. freshCrossing says the value lay within the limit at some moment
    // before this step that was not given (the monitor registers an onset
    // only after such a moment): a pending on-delay starts again here.
    // Returns kOnset on the step that confirms an onset (onset() is the
    // episode's first step), kReturn on the step that confirms the return
    // (end() is its first step back).
    AlarmEpisodeChange step(double time, double value, const CPermissibleRange& range, bool freshCrossing = false);

    AlarmEpisodeState state() const { return m_state; }
    // In alarm as an operator is told: from the confirmed onset until the
    // confirmed return.
    bool inAlarm() const { return m_state == AlarmEpisodeState::kAlarm || m_state == AlarmEpisodeState::kReturnPending; }
    // The pending or confirmed onset; the pending or confirmed end.
    const CAlarmEpisodeMark& onset() const { return m_onset; }
    const CAlarmEpisodeMark& end() const { return m_end; }

private:
    bool back(double value, const CPermissibleRange& range) const;

    CAlarmEpisodeSettings m_settings;
    AlarmEpisodeState m_state = AlarmEpisodeState::kNormal;
    CAlarmEpisodeMark m_onset;
    CAlarmEpisodeMark m_end;
};

// True when the settings can be used: deadband in [0, 1), delays finite and
// not negative.
bool ValidAlarmEpisodeSettings(const CAlarmEpisodeSettings& settings);

// The command-line options that set them, the same in every program that
// tells episodes, so that the recorder and the review are given the same
// words (and /etc/default/steamgen one line for both):
//   --alarm-deadband PERCENT   of the limit, 0 to below 100
//   --alarm-on-delay SECONDS   0 or more
//   --alarm-off-delay SECONDS  0 or more
// For getopt_long: the three long options (has_arg required), their option
// values starting at firstValue.
enum AlarmEpisodeOption : int { kAlarmDeadband = 0, kAlarmOnDelay = 1, kAlarmOffDelay = 2 };
constexpr int kAlarmEpisodeOptionCount = 3;
extern const char* const kAlarmEpisodeOptionNames[kAlarmEpisodeOptionCount];
// Sets one option from its text; false with error ("bad --alarm-on-delay
// 'x' (want seconds, 0 or more)") when the text is not a number in range.
bool SetAlarmEpisodeOption(AlarmEpisodeOption option, const char* text, CAlarmEpisodeSettings& settings,
                           std::string& error);
// The options' lines for --help, under "Options:", with the defaults: a
// literal, so that a program's help text is one literal with them in it.
#define STEAMGEN_ALARM_EPISODE_OPTIONS_HELP                                                  \
    "  --alarm-deadband PERCENT\n"                                                           \
    "                 an alarm ends only once the value is back inside its limit by this\n" \
    "                 share of the limit (default 0.5: 9.95 mm for the 10 mm limit)\n"    \
    "  --alarm-on-delay SECONDS\n"                                                           \
    "                 an alarm is raised only once the value stayed beyond its limit this\n" \
    "                 long; its onset is the first step beyond (default 60)\n"               \
    "  --alarm-off-delay SECONDS\n"                                                          \
    "                 an alarm ends only once the value stayed back inside the deadband\n"   \
    "                 this long; its end is the first step back (default 60)\n"
static_assert(kDefaultAlarmEpisodeSettings.deadband == 0.005 && kDefaultAlarmEpisodeSettings.onDelay == 60.0 &&
                  kDefaultAlarmEpisodeSettings.offDelay == 60.0,
              "the help text names the defaults");

#endif
