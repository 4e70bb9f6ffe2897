/*
 * Checks the day rule that decides which date records are filed under. DecideDay takes a state and
 * one record's date and second, and returns a verdict with the next state. DayRuleStateValid says
 * whether a state, such as one read back after a restart, is one the rule could have left.
 * Table-driven cases cover filing, holding and confirming a new date, implausible dates, and
 * stamps at both ends of int64_t. A final test feeds a run of records and checks that every state
 * along the way stays valid.
 */
#include "service/report/day_rule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
// 5 March 2012 12:00 UTC; the rule takes dates as given, whatever the zone.
constexpr int64_t kNoon = 1330948800;
// kDay is kNoon's date in the yyyymmdd form the rule takes.
constexpr long kDay = 20120305;

// Builds a state that is filing under day with no date being confirmed; the other fields keep
// their defaults.
CDayRuleState Filing(long day, int64_t second)
{
    CDayRuleState state;
    state.dayInProgress = day;
    state.lastFiledSecond = second;
    return state;
}

// Builds a state filing kDay at kNoon while records of day are being counted. keptOut equals
// records because each confirming record was held out, and validity refuses fewer kept out than
// confirming.
CDayRuleState Confirming(long day, int64_t second, int records)
{
    CDayRuleState state = Filing(kDay, kNoon);
    state.candidateDay = day;
    state.candidateRecords = records;
    state.candidateSecond = second;
    state.keptOut = records;
    return state;
}

// The fields after the verdict describe the state DecideDay returns, not the one passed in.
struct DecisionCase {
    const char* name;
    CDayRuleState state;
    long day;
    int64_t second;
    DayVerdict verdict;
    long dayAfter;          // the day in progress after the record
    int candidatesAfter;    // records in a row of the date being confirmed
    int64_t keptOutAfter;
};

class DayRuleDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DayRuleDecision, DecidesAndKeepsItsState)
{
    const DecisionCase& c = GetParam();
    const CDayDecision decision = DecideDay(c.state, c.day, c.second);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.next.dayInProgress, c.dayAfter);
    EXPECT_EQ(decision.next.candidateRecords, c.candidatesAfter);
    EXPECT_EQ(decision.next.keptOut, c.keptOutAfter);
    // A verdict IsFiled accepts moves lastFiledSecond to the record's second and clears the date
    // being confirmed; held verdicts leave lastFiledSecond untouched.
    if (IsFiled(c.verdict)) {
        EXPECT_EQ(decision.next.lastFiledSecond, c.second);
        EXPECT_EQ(decision.next.candidateDay, 0);
    } else {
        EXPECT_EQ(decision.next.lastFiledSecond, c.state.lastFiledSecond);
    }
}

// Worked boundaries: from kNoon, a next date at kNoon + 3600 is kNextDay, while at kNoon + 3601 it
// is kAhead with one record counted and one kept out. A third record of the same candidate within
// 3600 s of candidateSecond confirms it. A longer gap or another date restarts the count at 1
// while keptOut still grows, 2 to 3. An implausible record only raises keptOut, leaving a count of
// 1 at 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayRuleDecision,
    ::testing::Values(
        DecisionCase{"FirstRecordNamesTheDay", CDayRuleState{}, kDay, kNoon, DayVerdict::kFirstDay, kDay, 0, 0},
        DecisionCase{"SameDayIsFiled", Confirming(20120309, kNoon, 2), kDay, kNoon + 60, DayVerdict::kFile, kDay, 0,
                     0},
        DecisionCase{"MidnightWithinTheHour", Filing(kDay, kNoon), 20120306, kNoon + 3600, DayVerdict::kNextDay,
                     20120306, 0, 0},
        DecisionCase{"LaterDayMoreThanAnHourOnIsHeld", Filing(kDay, kNoon), 20120306, kNoon + 3601,
                     DayVerdict::kAhead, kDay, 1, 1},
        DecisionCase{"EarlierDayIsHeld", Filing(kDay, kNoon), 20120304, kNoon - 60, DayVerdict::kEarlier, kDay, 1,
                     1},
        DecisionCase{"ThirdInARowConfirms", Confirming(20120309, kNoon + 5 * 86400, 2), 20120309,
                     kNoon + 5 * 86400 + 3600, DayVerdict::kConfirmed, 20120309, 0, 0},
        DecisionCase{"AGapStartsTheCountAgain", Confirming(20120309, kNoon + 5 * 86400, 2), 20120309,
                     kNoon + 5 * 86400 + 3601, DayVerdict::kAhead, kDay, 1, 3},
        DecisionCase{"AnotherDateStartsTheCountAgain", Confirming(20120309, kNoon + 5 * 86400, 2), 20120310,
                     kNoon + 5 * 86400 + 60, DayVerdict::kAhead, kDay, 1, 3},
        DecisionCase{"BeforeTheEpochYearIsNeverFiled", Confirming(20120309, kNoon, 1), 19130110, kNoon,
                     DayVerdict::kImplausible, kDay, 1, 2},
        DecisionCase{"TheLastPlausibleYearIsNeverFiled", Filing(kDay, kNoon), 22000101, kNoon,
                     DayVerdict::kImplausible, kDay, 0, 1},
        DecisionCase{"NoSuchDate", Filing(kDay, kNoon), 20120230, kNoon, DayVerdict::kImplausible, kDay, 0, 1},
        // Stamps at the ends of 64 bits: distances are taken without
        // overflow (a signed difference of these is undefined).
        DecisionCase{"LastFiledAtTheMinimumRecordAtTheMaximum", Filing(kDay, kMin), 20120306, kMax,
                     DayVerdict::kAhead, kDay, 1, 1},
        DecisionCase{"LastFiledAtTheMaximumRecordAtTheMinimum", Filing(kDay, kMax), 20120306, kMin,
                     DayVerdict::kAhead, kDay, 1, 1},
        DecisionCase{"AnHourBeforeTheMaximum", Filing(kDay, kMax - 3600), 20120306, kMax, DayVerdict::kNextDay,
                     20120306, 0, 0},
        DecisionCase{"AnHourAfterTheMinimum", Filing(kDay, kMin), 20120306, kMin + 3600, DayVerdict::kNextDay,
                     20120306, 0, 0},
        DecisionCase{"JustOverAnHourAfterTheMinimum", Filing(kDay, kMin), 20120306, kMin + 3601, DayVerdict::kAhead,
                     kDay, 1, 1},
        DecisionCase{"CandidateAtTheMinimumRecordAtTheMaximum", Confirming(20120309, kMin, 2), 20120309, kMax,
                     DayVerdict::kAhead, kDay, 1, 3},
        DecisionCase{"CandidateNearTheMaximumConfirms", Confirming(20120309, kMax - 10, 2), 20120309, kMax,
                     DayVerdict::kConfirmed, 20120309, 0, 0},
        // What a damaged state may hold costs no overflow either.
        DecisionCase{"KeptOutSaturates", CDayRuleState{kDay, kNoon, 0, 0, 0, kMax}, 19130110, kNoon,
                     DayVerdict::kImplausible, kDay, 0, kMax},
        DecisionCase{"CountBeyondTheRuleConfirms",
                     CDayRuleState{kDay, kNoon, 20120309, std::numeric_limits<int>::max(), kNoon + 4 * 86400, 5},
                     20120309, kNoon + 4 * 86400 + 1, DayVerdict::kConfirmed, 20120309, 0, 0}),
    [](const ::testing::TestParamInfo<DecisionCase>& info) { return std::string(info.param.name); });

// problem holds the exact message expected; an empty one means the state must be accepted.
struct ValidityCase {
    const char* name;
    CDayRuleState state;
    const char* problem;  // empty: valid
};

class DayRuleValidity : public ::testing::TestWithParam<ValidityCase> {};

TEST_P(DayRuleValidity, RefusesWhatTheRuleCannotLeave)
{
    const ValidityCase& c = GetParam();
    std::string problem;
    // Both the boolean and the text are checked, so an accepted state must also leave problem
    // empty.
    EXPECT_EQ(DayRuleStateValid(c.state, problem), std::string(c.problem).empty());
    EXPECT_EQ(problem, c.problem);
}

// The positional initializers give dayInProgress, lastFiledSecond, candidateDay, candidateRecords,
// candidateSecond and keptOut in that order. Accepted: a lastFiledSecond at 10:00 UTC on 4 March
// for day 20120305, and a candidateSecond left over once candidateDay is 0. Refused: impossible
// dates such as 20130229, a lastFiledSecond two days off its day, counts outside 0 to 2, a
// candidate day and count that disagree, and a keptOut below the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DayRuleValidity,
    ::testing::Values(
        ValidityCase{"Fresh", CDayRuleState{}, ""},
        ValidityCase{"ConfirmingTwo", Confirming(20120309, kNoon + 4 * 86400, 2), ""},
        ValidityCase{"StaleCandidateSecond", CDayRuleState{kDay, kNoon, 0, 0, kNoon - 86400, 7}, ""},
        ValidityCase{"LeapDay", Filing(20120229, kNoon - 5 * 86400), ""},
        ValidityCase{"SecondOnTheDayInAFarZone", Filing(kDay, kNoon - 12 * 3600 - 14 * 3600), ""},
        ValidityCase{"NoLeapDay", Filing(20130229, kNoon), "a day in progress of 20130229"},
        ValidityCase{"MonthThirteen", Filing(20121305, kNoon), "a day in progress of 20121305"},
        ValidityCase{"YearNoPlantSends", Filing(22000101, kNoon), "a day in progress of 22000101"},
        ValidityCase{"NegativeDay", Filing(-20120305, kNoon), "a day in progress of -20120305"},
        ValidityCase{"AbsurdLastFiledSecond", Filing(kDay, kMin),
                     "a last filed second of -9223372036854775808 for the day in progress 20120305"},
        ValidityCase{"LastFiledTwoDaysOn", Filing(kDay, kNoon + 2 * 86400),
                     "a last filed second of 1331121600 for the day in progress 20120305"},
        ValidityCase{"NoDayYetAbsurdSecond", Filing(0, kMax),
                     "a last filed second of 9223372036854775807 for the day in progress 0"},
        ValidityCase{"ThreeConfirmingRecords", Confirming(20120309, kNoon + 4 * 86400, 3),
                     "a count of 3 confirming records"},
        ValidityCase{"NegativeConfirmingRecords", Confirming(20120309, kNoon + 4 * 86400, -1),
                     "a count of -1 confirming records"},
        ValidityCase{"CandidateDayWithoutRecords", CDayRuleState{kDay, kNoon, 20120309, 0, kNoon, 0},
                     "a day being confirmed of 20120309 with 0 confirming records"},
        ValidityCase{"RecordsWithoutCandidateDay", Confirming(0, kNoon, 1),
                     "a day being confirmed of 0 with 1 confirming records"},
        ValidityCase{"CandidateSecondOffItsDay", Confirming(20120309, kNoon, 1),
                     "a confirming second of 1330948800 for the day being confirmed 20120309"},
        ValidityCase{"AbsurdStaleCandidateSecond", CDayRuleState{kDay, kNoon, 0, 0, kMax, 0},
                     "a confirming second of 9223372036854775807 for the day being confirmed 0"},
        ValidityCase{"NegativeKeptOut", CDayRuleState{kDay, kNoon, 0, 0, 0, -1}, "a count of -1 records kept out"},
        ValidityCase{"FewerKeptOutThanConfirming", CDayRuleState{kDay, kNoon, 20120309, 2, kNoon + 4 * 86400, 1},
                     "a count of 1 records kept out"}),
    [](const ::testing::TestParamInfo<ValidityCase>& info) { return std::string(info.param.name); });

// Whatever records come, the rule only leaves states that it takes back:
// a saved state of an ordinary life is never refused.
TEST(DayRule, LeavesOnlyStatesItTakes)
{
    // The records mix later, repeated, implausible and earlier dates, including stamps at kMin and
    // kMax. The closing three 20120305 records, no more than an hour apart, are what the final
    // expectation relies on.
    const struct {
        long day;
        int64_t second;
    } records[] = {{kDay, kNoon},
                   {20120306, kNoon + 43200},
                   {20300101, 1893499200},
                   {20300101, 1893499200},
                   {19130110, kMin},
                   {20120306, kNoon + 43260},
                   {20120304, kNoon - 86400},
                   {20120304, kNoon - 86400 + 60},
                   {20120304, kNoon - 86400 + 120},
                   {25000101, kMax},
                   {20120305, kNoon + 7200},
                   {20120305, kNoon + 7200},
                   {20120305, kNoon + 7260}};
    CDayRuleState state;
    for (const auto& record : records) {
        SCOPED_TRACE(std::to_string(record.day) + " " + std::to_string(record.second));
        // Only next is carried on, as a caller keeping the state between records would, and each
        // intermediate state must pass validity.
        state = DecideDay(state, record.day, record.second).next;
        std::string problem;
        EXPECT_TRUE(DayRuleStateValid(state, problem)) << problem;
    }
    EXPECT_EQ(state.dayInProgress, kDay) << "three records in a row confirm a date";
}

}  // namespace
