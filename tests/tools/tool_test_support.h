#ifndef STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "support/test_support.h"

// Waits for the programs of the tool tests: generous limits, because ctest
// runs them in parallel on a loaded two-core machine.
constexpr double kProcessTimeout = 60.0;

// The comma-separated cells of one CSV line (no quoting: the project's
// tables have none).
inline std::vector<std::string> CsvCells(const std::string& line)
{
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        cells.push_back(line.substr(start, comma - start));
        if (comma == std::string::npos) {
            return cells;
        }
        start = comma + 1;
    }
}

#endif
