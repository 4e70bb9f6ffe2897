/*
 * Turns alarm events into journal entries and delivers them. AlarmEventFields builds the
 * "NAME=value" strings, and SendToJournal wraps them as iovecs for sd_journal_sendv.
 * CEventJournal::publish sends through a send function that can be swapped out when journal mode
 * is on. If that mode is off, or the send returns a negative value, it writes the event's text
 * line to the stream instead.
 */
#include "tools/output_recorder/event_journal.h"

#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include <cstdio>
#include <utility>

namespace {

// One MESSAGE_ID per kind of event, indexed by AlarmEventKind: fixed for
// good, so that a journal filter or catalog written once keeps working.
const char* const kMessageIds[kAlarmEventKindCount] = {
    "2a4dd15c3cf64f86aac563b00bc99a0f",  // limit_exceeded
    "9abb29fd8be341dc8d71747c9445de89",  // limit_returned
    "5cab05e902b24669895dd17b0fdff75f",  // result_missing
    "c9775dbdc3cc4c719250f35999e928a9",  // result_back
    "2644d9c4e0304a89a4ea0f675184b4b1",  // row_incorrect
    "c3fac0364a8645eeb8e327139a6ebe00",  // row_correct
};

std::string Exact(double value)
{
    char text[40];
    // With %.17g any double prints in a form that reads back as the same value, e.g. 0.1 becomes
    // 0.10000000000000001.
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool IsLimitEvent(AlarmEventKind kind)
{
    // Only these kinds carry a quantity, value and limit.
    return kind == AlarmEventKind::kLimitExceeded || kind == AlarmEventKind::kLimitReturned;
}

// The event's line, after its plant unit's name when there is one.
std::string UnitLine(const std::string& unit, const CAlarmEvent& event)
{
    // For example, unit "U2" gives "U2: " followed by the event's text.
    return unit.empty() ? AlarmEventText(event) : unit + ": " + AlarmEventText(event);
}

}  // namespace

std::vector<std::string> AlarmEventFields(const CAlarmEvent& event, const std::string& unit)
{
    // MESSAGE_ID is taken from the table by the kind's integer value, so the table's order must
    // follow AlarmEventKind. STEAMGEN_SG is one-based: sgIndex 0 shows as 1.
    std::vector<std::string> fields = {
        "MESSAGE=" + UnitLine(unit, event),
        "PRIORITY=" + std::to_string(AlarmEventPriority(event.kind)),
        "SYSLOG_IDENTIFIER=output_recorder",
        std::string("MESSAGE_ID=") + kMessageIds[static_cast<int>(event.kind)],
        std::string("STEAMGEN_EVENT=") + AlarmEventName(event.kind),
        "STEAMGEN_SG=" + std::to_string(event.sgIndex + 1),
    };
    // A negative row means the event has none.
    if (event.row >= 0) {
        fields.push_back("STEAMGEN_ROW=" + std::to_string(event.row));
    }
    if (IsLimitEvent(event.kind)) {
        const CLimitQuantityInfo& info = LimitQuantityInfo(event.quantity);
        fields.push_back(std::string("STEAMGEN_QUANTITY=") + info.label);
        fields.push_back("STEAMGEN_VALUE=" + Exact(event.value));
        fields.push_back("STEAMGEN_LIMIT=" + Exact(event.limit));
        fields.push_back(std::string("STEAMGEN_UNIT=") + info.unit);
    }
    fields.push_back("STEAMGEN_PLANT_TIME=" + PlantTimeText(event.plantTime));
    fields.push_back("STEAMGEN_TIME_SEC=" + std::to_string(static_cast<long long>(event.plantTime.tv_sec)));
    if (!unit.empty()) {
        fields.push_back("STEAMGEN_PLANT_UNIT=" + unit);
    }
    return fields;
}

int SendToJournal(const std::vector<std::string>& fields)
{
    std::vector<struct iovec> entry;
    for (const std::string& field : fields) {
        // The iovecs point into the strings of fields, which outlive the call; the lengths are
        // given, so no terminator is needed. The const_cast is needed only because iovec's pointer
        // is not const.
        entry.push_back({const_cast<char*>(field.data()), field.size()});
    }
    return sd_journal_sendv(entry.data(), static_cast<int>(entry.size()));
}

CEventJournal::CEventJournal(std::ostream& out, bool journal, JournalSend send, std::string unit)
    : m_out(out), m_journal(journal), m_send(std::move(send)), m_unit(std::move(unit))
{
}

void CEventJournal::publish(const CAlarmEvent& event)
{
    if (m_journal) {
        // Zero or more means the journal took the entry, so nothing is written to the stream.
        if (m_send(AlarmEventFields(event, m_unit)) >= 0) {
            return;
        }
        // The "<N>" prefix lets the journal's stream read the line at the event's priority.
        m_out << '<' << AlarmEventPriority(event.kind) << '>';
    }
    // std::endl flushes, so each event reaches the stream at once.
    m_out << UnitLine(m_unit, event) << std::endl;
}
