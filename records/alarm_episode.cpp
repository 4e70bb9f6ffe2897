/*
 * Turns per-step values into confirmed alarm episodes. step() tests each value with Beyond() and
 * back() and moves a four-state machine. It marks the first step of a pending onset or end, then
 * confirms it once the on-delay or off-delay has elapsed since that mark. Option text is parsed
 * into a copy of the settings, which replaces the caller's settings only after
 * ValidAlarmEpisodeSettings accepts it.
 */
#include "records/alarm_episode.h"

#include <cmath>
#include <cstdlib>

namespace {

bool Beyond(double value, const CPermissibleRange& range)
{
    // Strictly beyond: a value equal to a limit counts as within.
    return value > range.upper || value < range.lower;
}

}  // namespace

bool CAlarmEpisodeFilter::back(double value, const CPermissibleRange& range) const
{
    // Both bounds shrink inward by deadband times their own magnitude. Upper 10 with 0.005 needs
    // 9.95 or below; lower -10 needs -9.95 or above.
    return value <= range.upper - m_settings.deadband * std::fabs(range.upper) &&
           value >= range.lower + m_settings.deadband * std::fabs(range.lower);
}

AlarmEpisodeChange CAlarmEpisodeFilter::step(double time, double value, const CPermissibleRange& range,
                                             bool freshCrossing)
{
    if (std::isnan(value)) {
        return AlarmEpisodeChange::kNone;
    }
    const bool beyond = Beyond(value, range);
    switch (m_state) {
    case AlarmEpisodeState::kOnsetPending:
        // Still beyond, with no unseen dip inside, so the on-delay keeps running from the stored
        // onset.
        if (beyond && !freshCrossing) {
            break;
        }
        m_state = AlarmEpisodeState::kNormal;  // the run beyond broke: start again from here
        [[fallthrough]];
    case AlarmEpisodeState::kNormal:
        if (!beyond) {
            return AlarmEpisodeChange::kNone;
        }
        // The crossed limit is kept here, and the end mark later reuses it.
        m_onset = CAlarmEpisodeMark{time, value, value > range.upper ? range.upper : range.lower};
        m_state = AlarmEpisodeState::kOnsetPending;
        break;
    case AlarmEpisodeState::kReturnPending:
        // Still back inside, so the off-delay keeps running from m_end.
        if (back(value, range)) {
            break;
        }
        m_state = AlarmEpisodeState::kAlarm;
        [[fallthrough]];
    case AlarmEpisodeState::kAlarm:
        if (!back(value, range)) {
            return AlarmEpisodeChange::kNone;
        }
        m_end = CAlarmEpisodeMark{time, value, m_onset.limit};
        m_state = AlarmEpisodeState::kReturnPending;
        break;
    }
    // The delays are checked after the switch, so a zero delay confirms on the same step. With
    // onDelay 60 and beyond at t=100, 130 and 160, kOnset comes at 160 with onset().time 100.
    if (m_state == AlarmEpisodeState::kOnsetPending && time - m_onset.time >= m_settings.onDelay) {
        m_state = AlarmEpisodeState::kAlarm;
        return AlarmEpisodeChange::kOnset;
    }
    if (m_state == AlarmEpisodeState::kReturnPending && time - m_end.time >= m_settings.offDelay) {
        m_state = AlarmEpisodeState::kNormal;
        return AlarmEpisodeChange::kReturn;
    }
    return AlarmEpisodeChange::kNone;
}

bool ValidAlarmEpisodeSettings(const CAlarmEpisodeSettings& settings)
{
    // NaN fails every comparison, so a NaN deadband is refused, and isfinite refuses infinite
    // delays.
    return settings.deadband >= 0.0 && settings.deadband < 1.0 && std::isfinite(settings.onDelay) &&
           settings.onDelay >= 0.0 && std::isfinite(settings.offDelay) && settings.offDelay >= 0.0;
}

// Indexed by AlarmEpisodeOption, so the order follows the enum values 0 to 2.
const char* const kAlarmEpisodeOptionNames[kAlarmEpisodeOptionCount] = {"alarm-deadband", "alarm-on-delay",
                                                                          "alarm-off-delay"};

bool SetAlarmEpisodeOption(AlarmEpisodeOption option, const char* text, CAlarmEpisodeSettings& settings,
                           std::string& error)
{
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    CAlarmEpisodeSettings changed = settings;
    (option == kAlarmDeadband ? changed.deadband : option == kAlarmOnDelay ? changed.onDelay : changed.offDelay) =
        option == kAlarmDeadband ? number / 100.0 : number;
    // The deadband is given as a percentage and stored as a fraction, so "0.5" becomes 0.005. Text
    // with no number, trailing characters or an invalid result leaves settings untouched.
    if (end == text || *end != '\0' || !ValidAlarmEpisodeSettings(changed)) {
        error = std::string("bad --") + kAlarmEpisodeOptionNames[option] + " '" + text + "' (want " +
                (option == kAlarmDeadband ? "a percentage of the limit, 0 to below 100)" : "seconds, 0 or more)");
        return false;
    }
    settings = changed;
    return true;
}
