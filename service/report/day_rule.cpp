#include "service/report/day_rule.h"

#include <limits>

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// second is not earlier than earlier and at most kNearSeconds after it. The
// distance of two 64-bit values, the later one first, always fits in 64
// unsigned bits: taken so, it never overflows whatever the stamps.
bool IsNear(int64_t earlier, int64_t second)
{
    return second >= earlier &&
           static_cast<uint64_t>(second) - static_cast<uint64_t>(earlier) <= static_cast<uint64_t>(kNearSeconds);
}

CDayRuleState Filed(CDayRuleState state, long day, int64_t second)
{
    state.dayInProgress = day;
    state.lastFiledSecond = second;
    state.candidateDay = 0;
    state.candidateRecords = 0;
    state.keptOut = 0;
    return state;
}

CDayRuleState Held(CDayRuleState state)
{
    if (state.keptOut < std::numeric_limits<int64_t>::max()) {
        ++state.keptOut;
    }
    return state;
}

bool IsLeapYear(long year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(long year, long month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 January 1970 to the date (proleptic Gregorian calendar).
int64_t DaysSinceEpoch(long year, long month, long day)
{
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = y / 400;  // the plausible years are all positive
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The seconds whose date is the day in some zone: the UTC day widened by a
// day on each side, wider than any zone's offset.
bool SecondWithinDay(int64_t second, long day)
{
    const int64_t start = DaysSinceEpoch(day / 10000, day / 100 % 100, day % 100) * kSecondsPerDay;
    return second >= start - kSecondsPerDay && second < start + 2 * kSecondsPerDay;
}

// The seconds of every plausible date in some zone.
bool PlausibleSecond(int64_t second)
{
    return second >= DaysSinceEpoch(kFirstPlausibleYear, 1, 1) * kSecondsPerDay - kSecondsPerDay &&
           second < DaysSinceEpoch(kLastPlausibleYear, 1, 1) * kSecondsPerDay + kSecondsPerDay;
}

bool Refuse(std::string& problem, const std::string& text)
{
    problem = text;
    return false;
}

}  // namespace

bool IsPlausibleDay(long day)
{
    const long year = day / 10000;
    const long month = day / 100 % 100;
    const long dayOfMonth = day % 100;
    return year >= kFirstPlausibleYear && year < kLastPlausibleYear && month >= 1 && month <= 12 &&
           dayOfMonth >= 1 && dayOfMonth <= DaysInMonth(year, month);
}

CDayDecision DecideDay(const CDayRuleState& state, long day, int64_t second)
{
    if (!IsPlausibleDay(day)) {
        return {DayVerdict::kImplausible, Held(state)};
    }
    if (state.dayInProgress == 0) {
        return {DayVerdict::kFirstDay, Filed(state, day, second)};
    }
    if (day == state.dayInProgress) {
        return {DayVerdict::kFile, Filed(state, day, second)};
    }
    if (day > state.dayInProgress && second > state.lastFiledSecond && IsNear(state.lastFiledSecond, second)) {
        return {DayVerdict::kNextDay, Filed(state, day, second)};
    }
    // Another date, not the next step of an ordinary stream: it must be
    // confirmed by records in a row that follow each other.
    CDayRuleState next = state;
    if (state.candidateRecords > 0 && state.candidateDay == day && IsNear(state.candidateSecond, second)) {
        // A count beyond the rule's own (a damaged state) confirms at once.
        next.candidateRecords = state.candidateRecords < kConfirmingRecords ? state.candidateRecords + 1
                                                                             : kConfirmingRecords;
    } else {
        next.candidateDay = day;
        next.candidateRecords = 1;
    }
    next.candidateSecond = second;
    if (next.candidateRecords >= kConfirmingRecords) {
        return {DayVerdict::kConfirmed, Filed(next, day, second)};
    }
    return {day < state.dayInProgress ? DayVerdict::kEarlier : DayVerdict::kAhead, Held(next)};
}

bool DayRuleStateValid(const CDayRuleState& state, std::string& problem)
{
    if (state.dayInProgress != 0 && !IsPlausibleDay(state.dayInProgress)) {
        return Refuse(problem, "a day in progress of " + std::to_string(state.dayInProgress));
    }
    if (state.dayInProgress != 0 ? !SecondWithinDay(state.lastFiledSecond, state.dayInProgress)
                                 : !PlausibleSecond(state.lastFiledSecond)) {
        return Refuse(problem, "a last filed second of " + std::to_string(state.lastFiledSecond) +
                                   " for the day in progress " + std::to_string(state.dayInProgress));
    }
    if (state.candidateRecords < 0 || state.candidateRecords >= kConfirmingRecords) {
        return Refuse(problem, "a count of " + std::to_string(state.candidateRecords) + " confirming records");
    }
    if (state.candidateRecords == 0 ? state.candidateDay != 0 : !IsPlausibleDay(state.candidateDay)) {
        return Refuse(problem, "a day being confirmed of " + std::to_string(state.candidateDay) + " with " +
                                   std::to_string(state.candidateRecords) + " confirming records");
    }
    // The second of the latest candidate stays when its run ends.
    if (state.candidateRecords > 0 ? !SecondWithinDay(state.candidateSecond, state.candidateDay)
                                   : !PlausibleSecond(state.candidateSecond)) {
        return Refuse(problem, "a confirming second of " + std::to_string(state.candidateSecond) +
                                   " for the day being confirmed " + std::to_string(state.candidateDay));
    }
    // Every confirming record was held out.
    if (state.keptOut < state.candidateRecords) {
        return Refuse(problem, "a count of " + std::to_string(state.keptOut) + " records kept out");
    }
    return true;
}
