#include "records/console_priority.h"

#include <fnmatch.h>

const CConsolePriorityRule g_ConsolePriorityRules[] = {
    // Faults: something the monitor was meant to do is not done.
    {"*failed*error: *", kPriorityErr},  // queue endpoints, interrupt handler
    {"Queue * refused (*", kPriorityErr},  // an untrusted queue, or one of another message size
    {"Folder * is in use by another steamgen_service *", kPriorityErr},
    {"Cannot lock folder *; this one does not start", kPriorityErr},
    {"Output_provider: result of * not sent at the stop*", kPriorityErr},
    {"Cannot * file *, error: *", kPriorityErr},
    {"Cannot create folder *", kPriorityErr},
    {"Initial values file *", kPriorityErr},  // a damaged file: references from the live record
    {"Invalid temperature (*)", kPriorityErr},
    {"Error during *", kPriorityErr},
    {"Gauge iteration did not converge", kPriorityErr},
    {"Exception writing to file*", kPriorityErr},
    {"incorrect input parameters", kPriorityErr},
    {"* refused: *; it cannot be kept aside (error: *), so this run saves no state", kPriorityErr},
    // Degraded: the monitor works on without part of its input or output.
    {"Cannot lock folder *", kPriorityWarning},  // runs on without its lock
    {"Error open file *", kPriorityWarning},  // no initial values file: references from the live record
    {"All values in input_sg.* are NaN, skipping", kPriorityWarning},
    {"NaN detected in input for steamgen *", kPriorityWarning},
    {"Failed to prepare *", kPriorityWarning},
    {"Record of * is earlier than the day in progress *", kPriorityWarning},
    {"output_recorder: Record of * is earlier than the day in progress *", kPriorityWarning},
    {"output_recorder: Record of * is far ahead of the day in progress *", kPriorityWarning},
    {"output_recorder: Record of * has a time no plant can send*", kPriorityWarning},
    {"output_recorder: Still holding records out of the day files: *", kPriorityWarning},
    {"Record of * is far ahead of the day in progress *", kPriorityWarning},
    {"Record of * has a time no plant can send*", kPriorityWarning},
    {"Still keeping records out of the files: *", kPriorityWarning},
    {"*: queue * was removed, opening the name again", kPriorityWarning},
    {"*: queue * now leads to another queue*", kPriorityWarning},
    {"*: queue * is no longer trusted*", kPriorityErr},
    {"Folder * is not the service's own *", kPriorityWarning},
    {"output_recorder: finished *; a last line cut off by a crash or a full disk*", kPriorityWarning},
    {"output_recorder: * ended in a line cut off by a crash or a full disk*", kPriorityWarning},
    {"output_recorder: * is not this recorder's day file (*", kPriorityWarning},
    {"File * is written again, * writes missing", kPriorityWarning},
    {"console: * lines dropped*", kPriorityWarning},
    // A start that could not take up the earlier life's state: a cold start,
    // or records since the last state lost to the results.
    {"State file * refused: *", kPriorityWarning},
    {"Record log * refused: *", kPriorityWarning},
    {"Plot file *: the earlier run's plot moments are not continued*", kPriorityWarning},
    // Worth knowing.
    {"File * is written again", kPriorityNotice},
    {"Records confirm the day *", kPriorityNotice},
    {"interrupt received", kPriorityNotice},
    {"Cold start: *", kPriorityNotice},
    {"Resumed from the state of *", kPriorityNotice},
};

const int g_ConsolePriorityRuleCount = sizeof(g_ConsolePriorityRules) / sizeof(g_ConsolePriorityRules[0]);

ConsolePriority ConsolePriorityOf(const std::string& line, ConsolePriority fallback)
{
    for (const CConsolePriorityRule& rule : g_ConsolePriorityRules) {
        if (fnmatch(rule.pattern, line.c_str(), 0) == 0) {
            return rule.priority;
        }
    }
    return fallback;
}
