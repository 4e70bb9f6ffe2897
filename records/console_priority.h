#ifndef STEAMGEN_RECORDS_CONSOLE_PRIORITY_H
#define STEAMGEN_RECORDS_CONSOLE_PRIORITY_H

#include <string>

// How much a console line matters to whoever reads the journal: the syslog
// level it is given there (journalctl -p warning keeps 0 to 4). The texts
// themselves are never changed; on a terminal, a pipe or a file no level is
// shown at all.
enum ConsolePriority : int {
    kPriorityErr = 3,      // the monitor cannot do part of its work: a file, a queue, a computation
    kPriorityWarning = 4,  // it works on without part of its input or output
    kPriorityNotice = 5,   // worth knowing, nothing is wrong
    kPriorityInfo = 6,     // routine
};

// One rule of the table: lines matching the fnmatch(3) pattern get the
// priority. The first matching rule wins, so a narrower pattern stands
// before a wider one.
struct CConsolePriorityRule {
    const char* pattern;
    ConsolePriority priority;
};

// The whole table, every rule a program's console line can meet: a new
// console line that is not routine gets its rule here, and only here.
extern const CConsolePriorityRule g_ConsolePriorityRules[];
extern const int g_ConsolePriorityRuleCount;

// The priority of line (without its line end); lines no rule matches get
// fallback (the stream's own: info for standard output, err for standard
// error).
ConsolePriority ConsolePriorityOf(const std::string& line, ConsolePriority fallback);

#endif
