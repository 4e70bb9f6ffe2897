#ifndef STEAMGEN_FUZZ_TEXT_LINES_H
#define STEAMGEN_FUZZ_TEXT_LINES_H

#include <string>
#include <vector>

// The lines of a text as std::getline gives them, the plain reading the
// readers under test promise to match: split at line feeds, a last line
// without one counts, an empty text has none.
std::vector<std::string> GetlineLines(const std::string& text);

#endif
