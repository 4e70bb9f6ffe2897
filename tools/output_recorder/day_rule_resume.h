#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_RULE_RESUME_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_DAY_RULE_RESUME_H

// The day rule's state (service/report/day_rule.h) that a restarted recorder
// goes on from, rebuilt from its folder rather than kept in a file of its
// own: the day in progress is the date of the recorder's own plain day file
// written last that holds a record (finished days are compressed; a plain
// day of a date that a confirmation left behind is older), and the last
// record filed is that file's last whole line. Both are exactly what the rule held when the
// previous life wrote its last line. A run of records held out of the day
// files is not rebuilt: its records are in their side file already, and a
// date they were confirming must be confirmed again by the records after
// the restart.

#include <string>

#include "service/report/day_rule.h"

// True with state set and source naming the file when the folder holds a
// plain day file of the recorder's own with at least one whole record whose
// time stamp lies within its day; false (state untouched) otherwise.
bool ResumeDayRule(const std::string& folder, CDayRuleState& state, std::string& source);

#endif
