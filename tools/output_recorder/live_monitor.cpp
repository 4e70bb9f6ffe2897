#include "tools/output_recorder/live_monitor.h"

CLiveMonitor::CLiveMonitor(std::ostream& out, bool journal) : m_journal(out, journal)
{
    m_snapshot.startedAt = WallClockNow();
    m_state.publish(m_snapshot);
}

bool CLiveMonitor::serve(const std::string& listen, std::string& error)
{
    m_server = std::make_unique<CLiveServer>(m_state);
    if (!m_server->start(listen, error)) {
        m_server.reset();
        return false;
    }
    return true;
}

void CLiveMonitor::take(const CKelvoOutput& record)
{
    m_events.clear();
    m_tracker.take(record, m_events);
    for (const CAlarmEvent& event : m_events) {
        m_journal.publish(event);
    }
    m_snapshot.take(record, m_tracker, m_events, WallClockNow());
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
}
