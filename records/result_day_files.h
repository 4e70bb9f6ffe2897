#ifndef STEAMGEN_RECORDS_RESULT_DAY_FILES_H
#define STEAMGEN_RECORDS_RESULT_DAY_FILES_H

#include <set>
#include <string>

// output_recorder's files in its folder, as the recorder writes them and
// steamgen_review finds them: one per plant day, named by the day, "results_2024-03-15.csv" while the day is written and
// "results_2024-03-15.csv.gz" once it is finished. Only regular files whose
// names are exactly of this form are the recorder's: it opens, finishes and
// removes nothing else in the folder. ".tmp" names beside them are its
// unfinished writes (see day_file_finisher.h).

// day is "YYYY-MM-DD".
std::string DayFileName(const std::string& day, bool finished);
// True, with day and finished set, for exactly the recorder's names.
bool ParseDayFileName(const std::string& name, std::string& day, bool& finished);
// "2024-03-15" as the day rule counts dates (service/report/day_rule.h):
// 20240315, and back.
long DayRuleNumber(const std::string& day);
std::string DayRuleText(long day);

// The days of the recorder's files in a folder; ISO dates sort in time
// order.
struct CDayFiles {
    std::set<std::string> growing;   // "results_<day>.csv"
    std::set<std::string> finished;  // "results_<day>.csv.gz"
};

// False, with the reason in error, when the folder cannot be read. Links and
// anything else that is not a regular file are not the recorder's.
bool ListDayFiles(const std::string& folder, CDayFiles& files, std::string& error);

#endif
