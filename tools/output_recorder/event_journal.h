#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_EVENT_JOURNAL_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_EVENT_JOURNAL_H

// Where the alarm events go. Under systemd (standard output is the journal's
// stream) each event is one journal entry sent with sd_journal_sendv: the
// line as MESSAGE, its PRIORITY, a MESSAGE_ID per kind of event and the
// fields below, so that `journalctl -p warning` keeps it and
// `journalctl STEAMGEN_SG=2` finds it. Should the journal refuse an entry, the
// line goes to standard output with its "<N>" priority prefix, which the
// journal's stream reads the same way: an event is never lost for want of a
// field. On a terminal, a pipe or a file the event is its plain line.
//
// Fields (all values text):
//   STEAMGEN_EVENT       limit_exceeded, limit_returned, result_missing,
//                        result_back, row_incorrect, row_correct
//   STEAMGEN_SG          1..4
//   STEAMGEN_ROW         0 or 1 (not for result_missing / result_back)
//   STEAMGEN_QUANTITY    lateral, squeezing, rotation (limit events)
//   STEAMGEN_VALUE       the value, in STEAMGEN_UNIT, 17 significant digits
//   STEAMGEN_LIMIT       the limit crossed, in STEAMGEN_UNIT
//   STEAMGEN_UNIT        mm or rad
//   STEAMGEN_PLANT_TIME  the record's time, "2024-03-15T21:30:10+03:00"
//   STEAMGEN_TIME_SEC    the record's time stamp, seconds since the epoch
//   STEAMGEN_PLANT_UNIT  the plant unit (--unit, unit_name.h); absent
//                        without one. Its name also leads the line: "NAME: ..."

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/output_recorder/alarm_events.h"

// The journal entry of an event: "NAME=value" fields, MESSAGE first; unit:
// the plant unit, empty for none.
std::vector<std::string> AlarmEventFields(const CAlarmEvent& event, const std::string& unit = "");

// Sends one entry; 0 or more when the journal took it, else a negative
// errno (sd_journal_sendv's convention).
using JournalSend = std::function<int(const std::vector<std::string>& fields)>;
int SendToJournal(const std::vector<std::string>& fields);

class CEventJournal {
public:
    // journal: send entries to the journal through send (else plain lines on
    // out); unit: the plant unit, empty for none.
    CEventJournal(std::ostream& out, bool journal, JournalSend send = SendToJournal, std::string unit = "");

    void publish(const CAlarmEvent& event);

private:
    std::ostream& m_out;
    bool m_journal;
    JournalSend m_send;
    std::string m_unit;
};

#endif
