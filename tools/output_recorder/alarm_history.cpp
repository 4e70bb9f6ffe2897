#include "tools/output_recorder/alarm_history.h"

#include <algorithm>
#include <cmath>

double LimitExcess(double value, const CPermissibleRange& range, double& limit)
{
    const double above = value - range.upper;
    const double below = range.lower - value;
    limit = above >= below ? range.upper : range.lower;
    return std::max(above, below);
}

CAlarmEpisode* CAlarmHistory::standing(int sgIndex, int row, LimitQuantity quantity)
{
    for (CAlarmEpisode& episode : m_episodes) {
        if (episode.active && episode.sgIndex == sgIndex && episode.row == row && episode.quantity == quantity) {
            return &episode;
        }
    }
    return nullptr;
}

void CAlarmHistory::open(const CAlarmEvent& event)
{
    if (m_episodes.size() >= kMostEpisodes) {
        const auto oldest = std::find_if(m_episodes.begin(), m_episodes.end(),
                                         [](const CAlarmEpisode& episode) { return !episode.active; });
        if (oldest == m_episodes.end()) {
            return;  // cannot happen: fewer alarms can stand at once than the bound
        }
        m_episodes.erase(oldest);
        ++m_dropped;
    }
    CAlarmEpisode episode;
    episode.sgIndex = event.sgIndex;
    episode.row = event.row;
    episode.quantity = event.quantity;
    episode.onset = event.plantTime;
    episode.onsetLimit = event.limit;
    episode.peakValue = event.value;
    episode.peakExcess = LimitExcess(event.value, LimitQuantityInfo(event.quantity).range, episode.peakLimit);
    episode.peakTime = event.plantTime;
    m_episodes.push_back(episode);
}

void CAlarmHistory::take(const CKelvoOutput& record, const std::vector<CAlarmEvent>& events)
{
    m_latest = std::max<int64_t>(m_latest, record.m_TimeStamp.tv_sec);
    for (const CAlarmEvent& event : events) {
        if (event.kind != AlarmEventKind::kLimitExceeded && event.kind != AlarmEventKind::kLimitReturned) {
            continue;
        }
        CAlarmEpisode* episode = standing(event.sgIndex, event.row, event.quantity);
        if (event.kind == AlarmEventKind::kLimitExceeded && episode == nullptr) {
            open(event);
        } else if (event.kind == AlarmEventKind::kLimitReturned && episode != nullptr) {
            episode->active = false;
            episode->returned = event.plantTime;
        }
    }
    for (CAlarmEpisode& episode : m_episodes) {
        if (!episode.active) {
            continue;
        }
        const double value =
            LimitQuantityValue(record, kRowsPerSteamgen * episode.sgIndex + episode.row, episode.quantity);
        if (std::isnan(value)) {
            continue;
        }
        double limit = 0.0;
        const double excess = LimitExcess(value, LimitQuantityInfo(episode.quantity).range, limit);
        if (excess > episode.peakExcess) {
            episode.peakValue = value;
            episode.peakLimit = limit;
            episode.peakExcess = excess;
            episode.peakTime = record.m_TimeStamp;
        }
    }
    expire();
}

void CAlarmHistory::expire()
{
    const int64_t oldest = m_latest - kKeptSeconds;
    m_episodes.erase(std::remove_if(m_episodes.begin(), m_episodes.end(),
                                    [&](const CAlarmEpisode& episode) {
                                        return !episode.active && episode.returned.tv_sec < oldest;
                                    }),
                     m_episodes.end());
}
