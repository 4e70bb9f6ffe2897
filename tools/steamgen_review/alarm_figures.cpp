/*
 * Turns one reviewed day, or a run of days, into alarm-management figures. AlarmFiguresOfDay
 * counts onsets per clock 10-minute period and merges the episode spans to measure time in alarm
 * over the minutes with results. It finds chattering by sliding a window over each key's sorted
 * raw registration times. EpisodeEdgesOfDay reduces a day to the episode open at its start and at
 * its end for each quantity. StandingAlarms chains those edges over consecutive day numbers to
 * catch episodes that stood past 24 hours across midnight.
 */
#include "tools/steamgen_review/alarm_figures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <utility>

#include "tools/steamgen_review/time_of_day.h"

namespace {

// The first plot moment of the day: an episode whose onset is there without
// a registration was standing when the day's values began.
double FirstMoment(const DayReview& day)
{
    return day.minutes.empty() ? 0.0 : day.minutes.front().second;
}

bool StandingAtStart(const AlarmEpisode& episode, const DayReview& day)
{
    return !episode.registered && episode.onset <= FirstMoment(day);
}

// Where an open episode is taken to end: the day's last plot moment (a
// minute long), or the day's end for a finished day.
double DayEnd(const DayReview& day)
{
    if (day.live && !day.minutes.empty()) {
        // A live day ends one minute after its last plot moment (last at 3600 gives 3660); a
        // finished day runs to 86400 s.
        return day.minutes.back().second + kSecondsPerMinute;
    }
    return kStandingSeconds;
}

}  // namespace

AlarmFigures AlarmFiguresOfDay(const DayReview& day)
{
    AlarmFigures figures;
    figures.resultSeconds = static_cast<double>(day.minutes.size()) * kSecondsPerMinute;

    std::map<int, int> perPeriod;
    std::vector<std::pair<double, double>> spans;
    for (const AlarmEpisode& episode : day.episodes) {
        const bool atStart = StandingAtStart(episode, day);
        if (!atStart) {
            ++figures.onsets;
            // Periods are clock-aligned: onset 1250 s falls in period 2 (1200 to 1800). The
            // pre-increment counts this onset before the max is taken.
            figures.peakTenMinutes =
                std::max(figures.peakTenMinutes, ++perPeriod[static_cast<int>(episode.onset / kAlarmRatePeriod)]);
        }
        // Only a finished day counts here, where an episode open from the first value to the end
        // spanned the whole day.
        if (atStart && !episode.ended && !day.live) {
            ++figures.standing;
        }
        spans.emplace_back(episode.onset, episode.ended ? episode.end : DayEnd(day));
    }
    // The union of the episodes' spans, counted only over minutes with results.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> merged;
    for (const auto& span : spans) {
        // Sorting by start makes one pass enough: [0,100], [50,300], [400,500] merge to [0,300],
        // [400,500].
        if (!merged.empty() && span.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, span.second);
        } else {
            merged.push_back(span);
        }
    }
    for (const MinuteLine& line : day.minutes) {
        for (const auto& [from, to] : merged) {
            // Only seconds inside a minute with results count; merged spans never overlap, so no
            // second is counted twice.
            const double overlap =
                std::min(to, line.second + kSecondsPerMinute) - std::max(from, line.second);
            if (overlap > 0.0) {
                figures.alarmSeconds += overlap;
            }
        }
    }

    std::map<std::tuple<int, int, ReportQuantity>, std::vector<double>> raw;
    for (const Registration& registration : day.registrations) {
        raw[{registration.sg, registration.row, registration.quantity}].push_back(registration.time);
    }
    for (auto& [key, times] : raw) {
        std::sort(times.begin(), times.end());
        // Three consecutive sorted times spanning under 60 s mark the key once, e.g. 10, 30, 65
        // give 55. Keys with fewer than three times never enter the loop.
        for (std::size_t i = 0; i + kChatterOnsets - 1 < times.size(); ++i) {
            if (times[i + kChatterOnsets - 1] - times[i] < kChatterSeconds) {
                ++figures.chattering;
                break;
            }
        }
    }
    return figures;
}

std::string AlarmFiguresText(const AlarmFigures& figures, int standing)
{
    char text[320];
    std::snprintf(text, sizeof text,
                  "%.3g per 10 min on average (%d in %.0f min with results), at most %d in one 10-minute "
                  "period; chattering: %d; standing over 24 h: %d; in alarm %.3g %% of the time with results",
                  figures.averagePerTenMinutes(), figures.onsets, figures.resultSeconds / kSecondsPerMinute,
                  figures.peakTenMinutes, figures.chattering, standing, 100.0 * figures.shareInAlarm());
    return text;
}

DayEpisodeEdges EpisodeEdgesOfDay(const DayReview& day)
{
    DayEpisodeEdges edges;
    for (const AlarmEpisode& episode : day.episodes) {
        // sg is 1-based in episodes. For the same key, the last episode in the list sets each
        // field.
        EpisodeEdges& edge = edges[episode.sg - 1][episode.row][static_cast<int>(episode.quantity)];
        if (StandingAtStart(episode, day)) {
            edge.openAtStartUntil = episode.ended ? episode.end : kStandingSeconds;
        }
        if (!episode.ended) {
            edge.openAtEndSince = episode.onset;
        }
    }
    return edges;
}

std::vector<int> StandingAlarms(const std::vector<long>& days, const std::vector<DayEpisodeEdges>& edges)
{
    std::vector<int> standing(days.size(), 0);
    // Plant seconds since day 0 at which the episode open at the end of the
    // day before began; negative: none.
    std::array<std::array<std::array<double, kMonitoredCount>, kReviewRows>, kReviewSteamgens> since{};
    for (auto& rows : since) {
        for (auto& quantities : rows) {
            quantities.fill(-1.0);
        }
    }
    for (std::size_t d = 0; d < days.size() && d < edges.size(); ++d) {
        const double dayStart = static_cast<double>(days[d]) * kStandingSeconds;
        const bool follows = d > 0 && days[d] == days[d - 1] + 1;
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            for (int row = 0; row < kReviewRows; ++row) {
                for (int q = 0; q < kMonitoredCount; ++q) {
                    const EpisodeEdges& edge = edges[d][sg][row][q];
                    double& began = since[sg][row][q];
                    // An episode open at the end of day d-1 and at the start of day d is taken as
                    // the same one only when the day numbers are adjacent.
                    const bool carried = follows && began >= 0.0 && edge.openAtStartUntil >= 0.0;
                    if (edge.openAtStartUntil >= 0.0) {
                        // Without the day before, an episode through the whole
                        // day has stood 24 hours at least.
                        const double from = carried ? began : dayStart;
                        const double until = dayStart + edge.openAtStartUntil;
                        // Carried example: began 50000 s into day 0 and ends 60000 s into day 1,
                        // giving 146400 - 50000 = 96400 > 86400, so it counts. Uncarried, only a
                        // whole-day episode counts.
                        if (until - from > kStandingSeconds ||
                            (!carried && edge.openAtStartUntil >= kStandingSeconds)) {
                            ++standing[d];
                        }
                    }
                    if (edge.openAtEndSince < 0.0) {
                        began = -1.0;
                    } else if (!(carried && edge.openAtStartUntil >= kStandingSeconds)) {
                        began = edge.openAtStartUntil >= kStandingSeconds ? dayStart : dayStart + edge.openAtEndSince;
                    }
                }
            }
        }
    }
    return standing;
}
