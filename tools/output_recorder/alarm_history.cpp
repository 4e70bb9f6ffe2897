/*
 * Keeps a bounded list of alarm episodes built from the tracker's onset and return events, plus a
 * table that maps each steam generator, row and quantity slot to the index of its standing
 * episode. take() sends each onset with nothing standing to open() and closes the standing episode
 * on a return. It then raises the peaks of the standing episodes from the record's values and
 * calls expire(). Erasing from the list shifts later indices, so open() and expire() rebuild the
 * table and m_firstReturn through findStanding() after any removal.
 */
#include "tools/output_recorder/alarm_history.h"

#include <algorithm>
#include <cmath>
#include <iterator>

// Example with lower -2 and upper 5: value 7 gives above 2 and below -9, so the limit is 5 and the
// excess 2. Value 1 gives above -4 and below -3, so the limit is the nearer one, -2, with excess
// -3. A tie picks the upper limit.
double LimitExcess(double value, const CPermissibleRange& range, double& limit)
{
    const double above = value - range.upper;
    const double below = range.lower - value;
    limit = above >= below ? range.upper : range.lower;
    return std::max(above, below);
}

void CAlarmHistory::findStanding()
{
    // Every slot is cleared first, so a slot whose episode was erased reads as not standing; the
    // indices stored are positions in the list as it is now.
    std::fill(std::begin(m_standing), std::end(m_standing), -1);
    m_firstReturn = INT64_MAX;
    for (std::size_t i = 0; i < m_episodes.size(); ++i) {
        const CAlarmEpisode& episode = m_episodes[i];
        if (episode.active) {
            m_standing[slot(episode.sgIndex, episode.row, episode.quantity)] = static_cast<int>(i);
        } else {
            // Only returned episodes count here; with none, the value stays INT64_MAX and expire()
            // returns at once.
            m_firstReturn = std::min<int64_t>(m_firstReturn, episode.returned.tv_sec);
        }
    }
}

void CAlarmHistory::open(const CAlarmEvent& event)
{
    // The list is in onset order, so the first inactive episode found is the oldest returned one.
    if (m_episodes.size() >= kMostEpisodes) {
        const auto oldest = std::find_if(m_episodes.begin(), m_episodes.end(),
                                         [](const CAlarmEpisode& episode) { return !episode.active; });
        if (oldest == m_episodes.end()) {
            return;  // cannot happen: fewer alarms can stand at once than the bound
        }
        m_episodes.erase(oldest);
        ++m_dropped;
        // The erase moved later episodes down by one, so the table must be rebuilt before the new
        // index is stored below.
        findStanding();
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
    // size() before push_back is the position the new episode will take.
    m_standing[slot(event.sgIndex, event.row, event.quantity)] = static_cast<int>(m_episodes.size());
    m_episodes.push_back(episode);
}

void CAlarmHistory::take(const CKelvoOutput& record, const std::vector<CAlarmEvent>& events)
{
    // m_latest only grows: a record stamped earlier never pulls the expiry line back.
    m_latest = std::max<int64_t>(m_latest, record.m_TimeStamp.tv_sec);
    for (const CAlarmEvent& event : events) {
        if (event.kind != AlarmEventKind::kLimitExceeded && event.kind != AlarmEventKind::kLimitReturned) {
            continue;
        }
        int& standing = m_standing[slot(event.sgIndex, event.row, event.quantity)];
        // An onset for a slot already standing, or a return for a slot with nothing standing,
        // matches neither branch and is ignored.
        if (event.kind == AlarmEventKind::kLimitExceeded && standing < 0) {
            open(event);
        } else if (event.kind == AlarmEventKind::kLimitReturned && standing >= 0) {
            CAlarmEpisode& episode = m_episodes[static_cast<std::size_t>(standing)];
            episode.active = false;
            episode.returned = event.plantTime;
            m_firstReturn = std::min<int64_t>(m_firstReturn, episode.returned.tv_sec);
            standing = -1;
        }
    }
    for (int index : m_standing) {
        if (index < 0) {
            continue;
        }
        CAlarmEpisode& episode = m_episodes[static_cast<std::size_t>(index)];
        // The row is flattened the same way as in slot(): four steam generators of
        // kRowsPerSteamgen rows each.
        const double value =
            LimitQuantityValue(record, kRowsPerSteamgen * episode.sgIndex + episode.row, episode.quantity);
        if (std::isnan(value)) {
            continue;
        }
        double limit = 0.0;
        const double excess = LimitExcess(value, LimitQuantityInfo(episode.quantity).range, limit);
        // Strictly greater: an equal excess later keeps the earlier peak and its time.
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
    // Saturated: a producer's stamp may be anything, even near the very
    // first second a time_t can tell.
    const int64_t oldest = m_latest < INT64_MIN + kKeptSeconds ? INT64_MIN : m_latest - kKeptSeconds;
    // Example: m_latest 100000 gives oldest 13600; an episode returned at second 13599 goes, one
    // returned at 13600 stays.
    if (m_firstReturn >= oldest) {
        return;  // nothing returned long enough ago
    }
    m_episodes.erase(std::remove_if(m_episodes.begin(), m_episodes.end(),
                                    [&](const CAlarmEpisode& episode) {
                                        return !episode.active && episode.returned.tv_sec < oldest;
                                    }),
                     m_episodes.end());
    findStanding();
}
