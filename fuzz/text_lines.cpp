/*
 * Splits a text the std::getline way: at each line feed, keeping a last line that has no line
 * feed.
 */
#include "fuzz/text_lines.h"

#include <sstream>

std::vector<std::string> GetlineLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}
