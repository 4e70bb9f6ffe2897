#ifndef STEAMGEN_SERVICE_REPORT_DAY_RULE_H
#define STEAMGEN_SERVICE_REPORT_DAY_RULE_H

// The day rule: which records go into the files of the day in progress, so
// that one bad time stamp costs at most its own record and never the files
// of the plant's real days. Shared by the service's module base
// (kelvo_module.h) and output_recorder's day files; it touches no file and
// reads no clock, so that both programs decide alike and a test drives it
// with a table.
//
// A record is its time stamp (seconds) and its calendar date in the plant's
// zone (YYYYMMDD, as CalendarDay gives it):
//  - a record of the day in progress goes into its files; before any day
//    (a state of zeros) the first record's date becomes the day in progress;
//  - a record of a later date at most kNearSeconds after the last record
//    that went into the files is the next day of an ordinary stream: the
//    files switch at once (every midnight);
//  - any other record of another date (far ahead, e.g. a producer clock off
//    by years, or of an earlier date, a late record or a clock set back) is
//    held out of the files until kConfirmingRecords records in a row, each
//    at most kNearSeconds after the one before, confirm its date; then the
//    files switch to that date;
//  - a record whose date no plant can send (before 1970, or from
//    kLastPlausibleYear on) is never filed and names no file.
//
// The arithmetic holds for any 64-bit time stamp and any state, even one
// that DayRuleStateValid refuses: the distances are taken without overflow.

#include <cstdint>
#include <string>

// What decides whether the next record goes into the files. Kept whole in
// one place so that it can be saved and restored across a restart.
struct CDayRuleState {
    long dayInProgress = 0;       // date of the open files; 0 before any
    int64_t lastFiledSecond = 0;  // time stamp (s) of the last record that went into the files
    long candidateDay = 0;        // another date some records in a row have carried; 0 when none
    int candidateRecords = 0;     // how many, so far (below kConfirmingRecords)
    int64_t candidateSecond = 0;  // time stamp (s) of the latest of them (kept after the run ends)
    int64_t keptOut = 0;          // records held out of the files since the last one filed
};

enum class DayVerdict {
    kFile,         // a record of the day in progress: into its files
    kFirstDay,     // the first record: its date becomes the day in progress
    kNextDay,      // the next day of an ordinary stream: the files switch to its date
    kConfirmed,    // the last of the records in a row that confirm its date: the files switch to it
    kEarlier,      // held out: earlier than the day in progress, not (yet) confirmed
    kAhead,        // held out: ahead of the day in progress, not (yet) confirmed
    kImplausible,  // held out for good: a date no plant can send
};

struct CDayDecision {
    DayVerdict verdict;
    CDayRuleState next;  // the rule's state after the record
};

// A record of a later date at most this long after the last record filed
// belongs to an ordinary stream: an hour covers every record interval the
// plant and the emulation use.
constexpr int64_t kNearSeconds = 3600;
// Records in a row that confirm another date.
constexpr int kConfirmingRecords = 3;
// No plant sends a record of this year or later (nor one before 1970).
constexpr long kFirstPlausibleYear = 1970;
constexpr long kLastPlausibleYear = 2200;

CDayDecision DecideDay(const CDayRuleState& state, long day, int64_t second);

// The record goes into the files (of the day in progress, or of its own
// date that has just become it).
inline bool IsFiled(DayVerdict verdict)
{
    return verdict == DayVerdict::kFile || verdict == DayVerdict::kFirstDay || verdict == DayVerdict::kNextDay ||
           verdict == DayVerdict::kConfirmed;
}

// A date a plant can send: a calendar date from kFirstPlausibleYear up to
// the year before kLastPlausibleYear.
bool IsPlausibleDay(long day);

// True when the rule itself could have left the state: the days are 0 or
// plausible dates, each second lies within its day (in any zone), the counts
// are in range and agree. Else false with the first thing wrong in problem,
// in the words of a saved state's reader ("a day in progress of 20121305").
bool DayRuleStateValid(const CDayRuleState& state, std::string& problem);

#endif
