/*
 * Sends each record through the alarm tracker, journals the resulting events, and folds the record
 * and events into the snapshot and story that CLiveState hands to the HTTP server. take updates
 * per record. publish pushes the snapshot with the recorder's counters on each call, but copies
 * the story only when it has changed. replayDayFiles feeds old results to the tracker and story
 * only, so past events are neither sent out again nor counted in the snapshot.
 */
#include "tools/output_recorder/live_monitor.h"

#include "tools/output_recorder/history_replay.h"

CLiveMonitor::CLiveMonitor(std::ostream& out, bool journal, const std::string& unit,
                           const CAlarmEpisodeSettings& alarms)
    : m_out(out), m_tracker(alarms), m_journal(out, journal, SendToJournal, unit)
{
    // The snapshot is published at once so that the page has a state before the first record.
    // m_storyChanged starts true, so the empty story is published here as well.
    m_snapshot.startedAt = WallClockNow();
    m_snapshot.unit = unit;
    m_state.publish(m_snapshot);
    if (m_storyChanged) {
        m_state.publishStory(std::make_shared<const CLiveStory>(m_story));
        m_storyChanged = false;
    }
}

bool CLiveMonitor::serve(const std::string& listen, std::string& error)
{
    m_server = std::make_unique<CLiveServer>(m_state);
    if (!m_server->start(listen, error)) {
        // On failure the server is dropped, so server() returns null.
        m_server.reset();
        return false;
    }
    if (!m_server->plotLibraryError().empty()) {
        m_out << "output_recorder: " << m_server->plotLibraryError() << std::endl;
    }
    return true;
}

void CLiveMonitor::take(const CKelvoOutput& record)
{
    // m_events is a reused buffer, cleared so it holds only this record's events.
    m_events.clear();
    m_tracker.take(record, m_events);
    for (const CAlarmEvent& event : m_events) {
        m_journal.publish(event);
    }
    m_snapshot.take(record, m_tracker, m_events, WallClockNow());
    m_story.take(record, m_events);
    // The story is not copied per record; the next publish() makes a single copy.
    m_storyChanged = true;
}

void CLiveMonitor::replayDayFiles(const std::string& folder)
{
    ReplayDayFiles(
        folder,
        [this](const CKelvoOutput& record) {
            // Replayed events go only into the tracker and story; they are neither journaled nor
            // counted in the snapshot.
            m_events.clear();
            m_tracker.take(record, m_events);
            m_story.take(record, m_events);
        },
        m_out);
    // The replayed story is published once here, even when nothing was read.
    m_storyChanged = false;
    m_state.publishStory(std::make_shared<const CLiveStory>(m_story));
}

void CLiveMonitor::publish(unsigned long long linesWritten, unsigned long long duplicates, long queueMessages,
                           unsigned long long heldRecords, unsigned long long lostRecords)
{
    m_snapshot.linesWritten = linesWritten;
    m_snapshot.duplicates = duplicates;
    m_snapshot.queueMessages = queueMessages;
    m_snapshot.heldRecords = heldRecords;
    m_snapshot.lostRecords = lostRecords;
    m_state.publish(m_snapshot);
    // A new immutable copy of the story is made only when take() or the constructor has changed
    // it.
    if (m_storyChanged) {
        m_state.publishStory(std::make_shared<const CLiveStory>(m_story));
        m_storyChanged = false;
    }
}
