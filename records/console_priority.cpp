#include "records/console_priority.h"

#include <fnmatch.h>

const CConsolePriorityRule g_ConsolePriorityRules[] = {
    // Faults: something the monitor was meant to do is not done.
    {"*failed*error: *", kPriorityErr},  // queue endpoints, interrupt handler
    {"Queue * refused (owner *", kPriorityErr},
    {"Cannot * file *, error: *", kPriorityErr},
    {"Cannot create folder *", kPriorityErr},
    {"Initial values file *", kPriorityErr},  // a damaged file: references from the live record
    {"Invalid temperature (*)", kPriorityErr},
    {"Error during *", kPriorityErr},
    {"Gauge iteration did not converge", kPriorityErr},
    {"Exception writing to file*", kPriorityErr},
    {"incorrect input parameters", kPriorityErr},
    // Degraded: the monitor works on without part of its input or output.
    {"Error open file *", kPriorityWarning},  // no initial values file: references from the live record
    {"All values in input_sg.* are NaN, skipping", kPriorityWarning},
    {"NaN detected in input for steamgen *", kPriorityWarning},
    {"Failed to prepare *", kPriorityWarning},
    {"Record of * is earlier than the day in progress *", kPriorityWarning},
    {"output_recorder: Record of * is earlier than the day in progress *", kPriorityWarning},
    {"output_recorder: * ended in a line cut off by a crash or a full disk*", kPriorityWarning},
    {"File * is written again, * writes missing", kPriorityWarning},
    {"console: * lines dropped*", kPriorityWarning},
    // Worth knowing.
    {"File * is written again", kPriorityNotice},
    {"interrupt received", kPriorityNotice},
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
