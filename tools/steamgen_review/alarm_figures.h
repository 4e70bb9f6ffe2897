#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_ALARM_FIGURES_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_ALARM_FIGURES_H

// How usable a day's alarms were, in the alarm management standards' own
// measures:
//
// - alarms per 10 minutes: the episodes begun within the day (not one
//   standing at its first value, which began before), on average over the
//   time with results and at most in one 10-minute period of the clock
//   (00:00-00:10, ...);
// - chattering alarms: quantities of a row whose raw flag, before the
//   deadband and the delays, rose three times or more within a minute. The
//   service registers every raw onset to the second (none at second 0 of a
//   day), so these are its registrations;
// - standing alarms: episodes that stood more than 24 hours. Within one day
//   that is an episode standing at the day's first value and still at its
//   end; over days (--trend) also one that began on a day and ended the next
//   later in the day than it began (StandingAlarms);
// - the share of the time with results (the plot minutes of any steam
//   generator) during which at least one episode stood.

#include <array>
#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

constexpr int kChatterOnsets = 3;
constexpr double kChatterSeconds = 60.0;
constexpr double kStandingSeconds = 86400.0;
constexpr double kAlarmRatePeriod = 600.0;

struct AlarmFigures {
    int onsets = 0;             // episodes begun within the day
    int peakTenMinutes = 0;     // the most of them in one 10-minute period of the clock
    int chattering = 0;         // quantities of rows
    int standing = 0;           // episodes standing through the whole day
    double resultSeconds = 0.0; // time with results
    double alarmSeconds = 0.0;  // of it, with at least one episode standing

    double averagePerTenMinutes() const
    {
        return resultSeconds > 0.0 ? onsets * kAlarmRatePeriod / resultSeconds : 0.0;
    }
    double shareInAlarm() const { return resultSeconds > 0.0 ? alarmSeconds / resultSeconds : 0.0; }
};

AlarmFigures AlarmFiguresOfDay(const DayReview& day);
// "0.0347 per 10 min on average (5 in 1440 min with results), at most 2 in
// one 10-minute period; chattering: 0; standing over 24 h: 0; in alarm
// 43.1 % of the time with results"; standing: the count to show.
std::string AlarmFiguresText(const AlarmFigures& figures, int standing);

// Per monitored quantity of a row, what the next day needs to tell an
// episode standing across midnight: the second its episode open at the
// day's end began (-1: none open), and the end of the episode open at the
// day's first value (kStandingSeconds when it stood to the end; -1: none).
struct EpisodeEdges {
    double openAtEndSince = -1.0;
    double openAtStartUntil = -1.0;
};
using DayEpisodeEdges = std::array<std::array<std::array<EpisodeEdges, kMonitoredCount>, kReviewRows>, kReviewSteamgens>;
DayEpisodeEdges EpisodeEdgesOfDay(const DayReview& day);

// The standing alarms of each day over consecutive days: an episode counts
// on the day it has stood more than 24 hours (once per day it stands so).
// days: day numbers (DayNumber) in order, edges alike.
std::vector<int> StandingAlarms(const std::vector<long>& days, const std::vector<DayEpisodeEdges>& edges);

#endif
