// Alarm events as journal entries: the line, its priority and the fields
// that let an operator filter by steam generator, row and quantity; a
// journal that refuses the entry still gets the line through the console
// stream with its priority; without the journal, plain lines.

#include "tools/output_recorder/event_journal.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// A lateral onset on steam generator index 1, which is printed as SG 2, at 3723 s (1 h 2 min 3 s)
// after the midnight stamp. The plant time shown depends on the zone each test sets.
CAlarmEvent LateralOnset()
{
    CAlarmEvent event{AlarmEventKind::kLimitExceeded, {1710460800 + 3723, 0}, 1};
    event.row = 0;
    event.quantity = LimitQuantity::kLateral;
    event.value = 10.25;
    event.limit = 10.0;
    return event;
}

TEST(EventJournal, ALimitEventCarriesEveryField)
{
    // MSK-3 is a POSIX zone three hours east of UTC, so the same second is shown with +03:00 in
    // the message and in the plant-time field.
    ScopedTimeZone zone("MSK-3");
    EXPECT_EQ(AlarmEventFields(LateralOnset()),
              (std::vector<std::string>{
                  "MESSAGE=2024-03-15T04:02:03+03:00 SG 2 row 0 lateral displacement 10.25 mm beyond its limit 10 mm",
                  "PRIORITY=4", "SYSLOG_IDENTIFIER=output_recorder", "MESSAGE_ID=2a4dd15c3cf64f86aac563b00bc99a0f",
                  "STEAMGEN_EVENT=limit_exceeded", "STEAMGEN_SG=2", "STEAMGEN_ROW=0", "STEAMGEN_QUANTITY=lateral",
                  "STEAMGEN_VALUE=10.25", "STEAMGEN_LIMIT=10", "STEAMGEN_UNIT=mm",
                  "STEAMGEN_PLANT_TIME=2024-03-15T04:02:03+03:00", "STEAMGEN_TIME_SEC=1710464523"}));
}

TEST(EventJournal, APlantUnitLeadsTheLineAndHasItsField)
{
    ScopedTimeZone zone("UTC0");
    const std::vector<std::string> fields = AlarmEventFields(LateralOnset(), "unit2");
    EXPECT_EQ(fields.front(),
              "MESSAGE=unit2: 2024-03-15T01:02:03+00:00 SG 2 row 0 lateral displacement 10.25 mm beyond its limit 10 mm");
    EXPECT_EQ(fields.back(), "STEAMGEN_PLANT_UNIT=unit2");
    std::ostringstream console;
    // With the journal off, the console line is the MESSAGE field's text; substr(8) drops the
    // eight characters of "MESSAGE=".
    CEventJournal journal(console, false, SendToJournal, "unit2");
    journal.publish(LateralOnset());
    EXPECT_EQ(console.str(), fields.front().substr(8) + "\n");
}

TEST(EventJournal, EventsOfAWholeSteamGeneratorHaveNoRowNorQuantity)
{
    ScopedTimeZone zone("UTC0");
    // A result-missing event is built without a row or quantity. It carries syslog priority 3, one
    // step more severe than the limit event's 4.
    const CAlarmEvent missing{AlarmEventKind::kResultMissing, {1710460800, 0}, 3};
    const std::vector<std::string> fields = AlarmEventFields(missing);
    EXPECT_EQ(fields[0], "MESSAGE=2024-03-15T00:00:00+00:00 SG 4 has no result");
    EXPECT_EQ(fields[1], "PRIORITY=3");
    for (const std::string& field : fields) {
        // rfind at position 0 matches only at the start, so each check asserts that no field
        // begins with the prefix.
        EXPECT_NE(field.rfind("STEAMGEN_ROW=", 0), 0u);
        EXPECT_NE(field.rfind("STEAMGEN_QUANTITY=", 0), 0u);
    }
}

struct Outcome {
    const char* name;
    bool journal;
    int sendResult;  // what the journal answers
    const char* console;
};

// Lets googletest print a parameter by its name in failure messages rather than as raw bytes.
void PrintTo(const Outcome& outcome, std::ostream* os)
{
    *os << outcome.name;
}

class EventJournalPublish : public ::testing::TestWithParam<Outcome> {};

TEST_P(EventJournalPublish, GoesWhereItIsHeard)
{
    ScopedTimeZone zone("UTC0");
    std::ostringstream console;
    std::vector<std::vector<std::string>> entries;
    // The stub sender records each entry it receives and answers with the case's result.
    CEventJournal journal(console, GetParam().journal, [&](const std::vector<std::string>& fields) {
        entries.push_back(fields);
        return GetParam().sendResult;
    });
    journal.publish(LateralOnset());
    // The sender is called only when the journal is in use.
    EXPECT_EQ(entries.size(), GetParam().journal ? 1u : 0u);
    EXPECT_EQ(console.str(), GetParam().console);
}

// An answer of 0 means the entry was taken, and nothing reaches the console. An answer of -11 is
// treated as a refusal: the line falls back to the console with <4>, the limit event's priority,
// in front.
const Outcome kOutcomes[] = {
    {"PlainLineWithoutTheJournal", false, 0,
     "2024-03-15T01:02:03+00:00 SG 2 row 0 lateral displacement 10.25 mm beyond its limit 10 mm\n"},
    {"EntryInTheJournal", true, 0, ""},
    {"LineWithItsPriorityWhenTheJournalRefuses", true, -11,
     "<4>2024-03-15T01:02:03+00:00 SG 2 row 0 lateral displacement 10.25 mm beyond its limit 10 mm\n"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, EventJournalPublish, ::testing::ValuesIn(kOutcomes),
                         [](const ::testing::TestParamInfo<Outcome>& info) { return std::string(info.param.name); });

}  // namespace
