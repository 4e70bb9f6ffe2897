#ifndef STEAMGEN_TESTS_TOOLS_ARCHIVE_FIXTURE_H
#define STEAMGEN_TESTS_TOOLS_ARCHIVE_FIXTURE_H

#include <set>
#include <sstream>
#include <string>

#include "records/channel_map.h"

// Small archive texts for the tool tests. Every value is exact in binary, so
// records compare with ==.

inline double StandardValue(int channel)
{
    return channel + 0.25;
}

inline std::string ValueLine(int channel)
{
    std::ostringstream line;
    line << g_ChannelTags[channel] << ';' << StandardValue(channel) << '\n';
    return line.str();
}

// Value lines of channels [first, last) except those in skip.
inline std::string ValueLines(int first = 0, int last = kChannelCount, const std::set<int>& skip = {})
{
    std::string lines;
    for (int channel = first; channel < last; ++channel) {
        if (skip.count(channel) == 0) {
            lines += ValueLine(channel);
        }
    }
    return lines;
}

// A time line and the value lines of every channel not in skip.
inline std::string Block(const std::string& timeLine, const std::set<int>& skip = {})
{
    return timeLine + "\n" + ValueLines(0, kChannelCount, skip);
}

// Blocks at 0, step, 2 step, ... seconds from day start.
inline std::string Blocks(int count, int step)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += Block(std::to_string(i * step));
    }
    return text;
}

#endif
