#ifndef STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include "support/test_support.h"

// Waits for the programs of the tool tests: generous limits, because ctest
// runs them in parallel on a loaded two-core machine.
constexpr double kProcessTimeout = 60.0;

#endif
