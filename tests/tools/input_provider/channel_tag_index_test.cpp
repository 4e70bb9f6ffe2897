#include "tools/input_provider/channel_tag_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "records/channel_map.h"

namespace {

// Pieces that make lines hard for a tag lookup: whole tags, tags cut short or
// with one character changed, tags run into each other, stray 'J's and
// semicolons, NUL bytes, numbers.
std::string RandomPiece(std::mt19937_64& random, const char* const tags[], int count)
{
    const std::string tag = tags[random() % count];
    switch (random() % 9) {
    case 0:
    case 1:
        return tag;
    case 2:
        return tag.substr(0, random() % tag.size());
    case 3:
        return tag.substr(random() % tag.size());
    case 4: {
        std::string changed = tag;
        changed[random() % changed.size()] = "0123J;AEC"[random() % 9];
        return changed;
    }
    case 5:
        return std::string(1, "J;\r \0"[random() % 5]);
    case 6:
        return std::string("20J") + static_cast<char>('A' + random() % 6);
    case 7:
        return std::to_string(random() % 100000) + "." + std::to_string(random() % 10000);
    default:
        return std::string(1, static_cast<char>(random() % 256));
    }
}

// found flags: none, all, or a random share set.
void RandomFound(std::mt19937_64& random, bool found[], int count)
{
    const unsigned share = static_cast<unsigned>(random() % 4);  // of 3
    for (int channel = 0; channel < count; ++channel) {
        found[channel] = share != 0 && random() % 3 < share;
    }
}

void ExpectIndexAgreesWithScan(const CChannelTagIndex& index, const char* const tags[], int count, int lines)
{
    std::mt19937_64 random(7);
    bool found[kChannelCount + 8] = {};
    for (int i = 0; i < lines; ++i) {
        std::string line;
        const int pieces = static_cast<int>(random() % 6);
        for (int piece = 0; piece < pieces; ++piece) {
            line += RandomPiece(random, tags, count);
        }
        RandomFound(random, found, count);
        ASSERT_EQ(index.firstUnfoundChannelByScan(line.data(), line.size(), found),
                  index.firstUnfoundChannel(line.data(), line.size(), found))
            << testing::PrintToString(line);
    }
}

TEST(ChannelTagIndex, AgreesWithTheScanOfEveryTagOnRandomLines)
{
    ExpectIndexAgreesWithScan(CChannelTagIndex::channels(), g_ChannelTags, kChannelCount, 300000);
}

// Tags of another shape (not twelve characters, a second 'J', the same tag
// twice) cannot be indexed; the answers stay the rule's.
TEST(ChannelTagIndex, TagsOfAnotherShapeAreScanned)
{
    const char* const shorter[] = {"20JEA10CG101", "JEA10", "20JAA10CP701"};
    const char* const twoAnchors[] = {"20JEA10CG101", "20JEA10CJ101", "20JAA10CP701"};
    const char* const twice[] = {"20JEA10CG101", "20JAA10CP701", "20JEA10CG101"};
    for (const auto* tags : {shorter, twoAnchors, twice}) {
        const CChannelTagIndex index(tags, 3);
        ExpectIndexAgreesWithScan(index, tags, 3, 20000);
    }
    // The same tag twice: the later channel gets the line once the earlier has a value.
    const CChannelTagIndex index(twice, 3);
    bool found[3] = {true, false, false};
    const std::string line = "x20JEA10CG101;1";
    EXPECT_EQ(2, index.firstUnfoundChannel(line.data(), line.size(), found));
}

struct LineCase {
    const char* name;
    std::string line;
    std::vector<int> foundChannels;
    int channel;
};

TEST(ChannelTagIndex, LinesOfTheRule)
{
    const LineCase cases[] = {
        {"plain", "20JEA10CG101;1.5", {}, 0},
        {"tag later in the line", "value of 20JAA10CP701;160", {}, 56},
        {"earlier channel wins", "22JEC43CT706 20JEA10CG102;7", {}, 1},
        {"found channel passes to the next", "22JEC43CT706 20JEA10CG102;7", {1}, 88},
        {"both found", "22JEC43CT706 20JEA10CG102;7", {1, 88}, -1},
        {"tags run into each other", "20JEA10CG10120JEA10CG102;3", {0}, 1},
        {"tag in the value text", "x;20JEB40CG102", {}, 64},
        {"tag after a NUL byte", std::string("x\0;20JEB40CG102", 15), {}, 64},
        {"tag at the very end", "20JEA40CG108", {}, 31},
        {"one character short", "20JEA40CG10", {}, -1},
        {"empty", "", {}, -1},
    };
    for (const LineCase& c : cases) {
        bool found[kChannelCount] = {};
        for (int channel : c.foundChannels) {
            found[channel] = true;
        }
        EXPECT_EQ(c.channel, CChannelTagIndex::channels().firstUnfoundChannel(c.line.data(), c.line.size(), found))
            << c.name;
    }
}

}  // namespace
