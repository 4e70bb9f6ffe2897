#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_MONITOR_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_MONITOR_H

// What the recorder tells the operator now, beside its file: every record
// goes through the alarm tracker, whose events go out at once (journal or
// console, event_journal.h), and into the live state that the HTTP side
// serves (live_server.h). The receive loop calls take() per record and
// publish() per batch; nothing here waits for anybody.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/output_recorder/alarm_events.h"
#include "tools/output_recorder/event_journal.h"
#include "tools/output_recorder/live_server.h"
#include "tools/output_recorder/live_state.h"

class CLiveMonitor {
public:
    // journal: events go to the journal with their fields (else lines on out);
    // unit: the plant unit named on every series, the page and every event
    // (empty: none); alarms: the episode rule of the alarm events.
    CLiveMonitor(std::ostream& out, bool journal, const std::string& unit = "",
                 const CAlarmEpisodeSettings& alarms = kDefaultAlarmEpisodeSettings);

    // Starts the HTTP side on listen ("ADDR:PORT"); false with error set.
    bool serve(const std::string& listen, std::string& error);
    // The HTTP side, or null when nothing is served.
    const CLiveServer* server() const { return m_server.get(); }

    // One record: its events out, the state updated.
    void take(const CKelvoOutput& record);
    // At start, before any take(): the results of the recorder's own day
    // files (history_replay.h) go through the tracker into the alarm list
    // and the trend, but not out again: their events were told when they
    // came. The tracker then holds the state of the last result recorded,
    // so a standing alarm goes on as the same episode, and one that ended
    // while the recorder was down ends with the first result after it.
    void replayDayFiles(const std::string& folder);
    // Hands the state to the HTTP side, with the recorder's own figures.
    void publish(unsigned long long linesWritten, unsigned long long duplicates, long queueMessages,
                 unsigned long long heldRecords = 0, unsigned long long lostRecords = 0);

private:
    std::ostream& m_out;
    CAlarmTracker m_tracker;
    CEventJournal m_journal;
    CLiveSnapshot m_snapshot;
    CLiveStory m_story;
    bool m_storyChanged = true;
    CLiveState m_state;
    std::unique_ptr<CLiveServer> m_server;
    std::vector<CAlarmEvent> m_events;
};

#endif
