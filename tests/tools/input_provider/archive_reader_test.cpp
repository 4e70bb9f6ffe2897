/*
 * Checks CArchiveReader, which turns archive text into chunks of one value per channel, against a
 * table of cases, an unreadable file, random archives read side by side with CRuleReader, and
 * get_DateFromFileName under several host zones. A line with a semicolon feeds one channel, and
 * any other line is a time line: the first opens a block, and the next one or a file's end closes
 * it into a chunk stamped at the incoming seconds plus the block's seconds. Block state (lSec,
 * newBlock) lives in the reader and carries from one file to the next. Missing channels are
 * reported only when a file's end closes the block.
 */
#include "tools/input_provider/archive_reader.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/archive_fixture.h"

namespace {

std::string NanLines(int first, int last)
{
    std::string lines;
    for (int channel = first; channel < last; ++channel) {
        lines += std::string(g_ChannelTags[channel]) + " is NaN\n";
    }
    return lines;
}

std::string ReversedValueLines()
{
    std::string lines;
    for (int channel = kChannelCount - 1; channel >= 0; --channel) {
        lines += ValueLine(channel);
    }
    return lines;
}

std::set<int> Range(int first, int last)
{
    std::set<int> channels;
    for (int channel = first; channel < last; ++channel) {
        channels.insert(channel);
    }
    return channels;
}

struct ArchiveFile {
    int64_t date;
    std::string text;
};

// A chunk holds StandardValue everywhere except the missing channels (NaN)
// and the overridden ones.
struct ExpectedChunk {
    int64_t seconds;
    std::set<int> missing;
    std::map<int, double> overrides;
};

struct ReaderCase {
    const char* name;
    std::vector<ArchiveFile> files;
    std::vector<ExpectedChunk> chunks;
    std::string console;
};

constexpr int64_t kDay = 1330905600;  // 2012-03-05
constexpr int64_t kNextDay = kDay + 86400;

// In EmptyLineSplitsABlock the empty line has no semicolon, so it is a time line reading 0. It
// closes the kDay+100 block without channels 44 onward, silently, and the file's end then closes a
// kDay+0 block without channels 0 to 43, reported. In TimeLineAtTheEndCarriesIntoTheNextFile, 3600
// closes the first block and opens another; the next file's 7200 closes that one, empty, at
// kNextDay+3600.
const std::vector<ReaderCase>& ReaderCases()
{
    // In CarriageReturnsAndUnusualNumbers, strtol stops at the \r after 60, and strtod skips the
    // blank before -1.5e2. It reads nan as NaN and gives 0.0 for none, where it finds no number. A
    // line naming two tags feeds the first unfound channel in channel order: channel 0 in the
    // first block, then channel 8 once channel 0 is already found. The later plain line for
    // channel 8 is then ignored as a duplicate.
    static const std::vector<ReaderCase> cases = {
        {"TwoCompleteBlocks",
         {{kDay, Block("0") + Block("60")}},
         {{kDay, {}, {}}, {kDay + 60, {}, {}}},
         ""},
        {"MissingPressureInLastBlockIsReported",
         {{kDay, Block("0") + Block("60", {kPressureChannel})}},
         {{kDay, {}, {}}, {kDay + 60, {kPressureChannel}, {}}},
         "20JAA10CP701 is NaN\n"},
        {"MissingPressureInEarlierBlockIsSilent",
         {{kDay, Block("0", {kPressureChannel}) + Block("60")}},
         {{kDay, {kPressureChannel}, {}}, {kDay + 60, {}, {}}},
         ""},
        {"ValueLineWithTrailingText",
         {{kDay, "0\n20JEA10CG101;12.5;further text\n" + ValueLines(1)}},
         {{kDay, {}, {{0, 12.5}}}},
         ""},
        {"ShuffledLinesFeedTheirOwnChannels",
         {{kDay, "0\n" + ReversedValueLines() + "60\n" + ValueLines(40) + ValueLines(0, 40)}},
         {{kDay, {}, {}}, {kDay + 60, {}, {}}},
         ""},
        {"DuplicateTagKeepsTheFirstValue",
         {{kDay, Block("0") + "20JEA10CG101;99\n"}},
         {{kDay, {}, {}}},
         ""},
        {"LineNamingTwoTagsFeedsTheEarlierUnfoundChannel",
         {{kDay, "0\n20JEA20CG101 20JEA10CG101;7\n" + ValueLines(1) + "60\n" + ValueLines(0, 1) +
                     "20JEA20CG101 20JEA10CG101;7\n" + ValueLines(1)}},
         {{kDay, {}, {{0, 7.0}}}, {kDay + 60, {}, {{8, 7.0}}}},
         ""},
        {"EmptyLineSplitsABlock",
         {{kDay, "100\n" + ValueLines(0, 44) + "\n" + ValueLines(44)}},
         {{kDay + 100, Range(44, kChannelCount), {}}, {kDay, Range(0, 44), {}}},
         NanLines(0, 44)},
        {"TimeLineAtTheEndCarriesIntoTheNextFile",
         {{kDay, Block("0") + "3600\n"}, {kNextDay, Block("7200")}},
         {{kDay, {}, {}}, {kNextDay + 3600, Range(0, kChannelCount), {}}, {kNextDay + 7200, {}, {}}},
         ""},
        {"FileOfOnlyATimeLine",
         {{kDay, "60\n"}},
         {{kDay + 60, Range(0, kChannelCount), {}}},
         NanLines(0, kChannelCount)},
        {"CarriageReturnsAndUnusualNumbers",
         {{kDay, "60\r\n20JEA10CG101; -1.5e2\r\n20JEA10CG102;nan\r\n20JEA10CG103;none\r\n" + ValueLines(3)}},
         {{kDay + 60, {1}, {{0, -150.0}, {2, 0.0}}}},
         ""},
        {"LastLineWithoutLineFeed",
         {{kDay, "5\n" + ValueLines(0, kChannelCount - 1) + "22JEC43CT706;1.5"}},
         {{kDay + 5, {}, {{kChannelCount - 1, 1.5}}}},
         ""},
    };
    return cases;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ReaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class ArchiveReaderTable : public testing::TestWithParam<ReaderCase> {};

TEST_P(ArchiveReaderTable, ChunksAndConsole)
{
    const ReaderCase& c = GetParam();
    std::ostringstream console;
    CArchiveReader reader(console);
    std::vector<emulation_input> chunks;
    for (const ArchiveFile& file : c.files) {
        CArchiveFile in = CArchiveFile::fromText(file.text);
        for (;;) {
            emulation_input chunk {};
            // Each call starts from the file's midnight, because the reader adds the block's
            // seconds to tv_sec.
            chunk.m_TimeStamp.tv_sec = file.date;
            const int count = reader.read_input_chunk(in, chunk);
            // A closed block always counts every channel, whether found or filled as missing. So
            // anything less must be the 0 of an exhausted file, and the same reader moves on to
            // the next file.
            if (count < kChannelCount) {
                EXPECT_EQ(0, count);
                break;
            }
            EXPECT_EQ(kChannelCount, count);
            chunks.push_back(chunk);
        }
    }

    ASSERT_EQ(c.chunks.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
        const ExpectedChunk& expected = c.chunks[i];
        EXPECT_EQ(expected.seconds, chunks[i].m_TimeStamp.tv_sec) << "chunk " << i;
        EXPECT_EQ(0, chunks[i].m_TimeStamp.tv_nsec) << "chunk " << i;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            const double value = chunks[i].m_values[channel];
            if (expected.missing.count(channel) != 0) {
                EXPECT_TRUE(std::isnan(value)) << "chunk " << i << " channel " << channel;
                continue;
            }
            const auto over = expected.overrides.find(channel);
            const double want = over != expected.overrides.end() ? over->second : StandardValue(channel);
            EXPECT_EQ(want, value) << "chunk " << i << " channel " << channel;
        }
    }
    EXPECT_EQ(c.console, console.str());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ArchiveReaderTable, testing::ValuesIn(ReaderCases()),
                         [](const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; });

TEST(ArchiveReader, UnreadableFileYieldsNothingAndKeepsTheOpenBlock)
{
    std::ostringstream console;
    CArchiveReader reader(console);
    // The trailing 3600 closes the first block and leaves a new one open with lSec 3600.
    CArchiveFile first = CArchiveFile::fromText("0\n" + ValueLine(0) + "3600\n");
    emulation_input chunk {};
    ASSERT_EQ(kChannelCount, reader.read_input_chunk(first, chunk));
    ASSERT_EQ(0, reader.read_input_chunk(first, chunk));

    // An unopenable file reads as no lines at all. The reader returns 0, leaves tv_sec untouched,
    // keeps the open block and its seconds, and says nothing.
    CArchiveFile missing("/nonexistent/qrm2_2012_03_05");
    chunk.m_TimeStamp.tv_sec = kDay;
    EXPECT_EQ(0, reader.read_input_chunk(missing, chunk));
    EXPECT_EQ(kDay, chunk.m_TimeStamp.tv_sec);
    EXPECT_TRUE(reader.newBlock());
    EXPECT_EQ(3600, reader.lSec());
    EXPECT_EQ("", console.str());
}

// The reader exactly as the rule reads: std::getline, every unfound tag
// tested in channel order with a substring search, strtod in the POSIX
// locale. The fast reader must give the same chunks, counts, console lines and
// block state, bit for bit.
class CRuleReader {
public:
    int read(std::istream& in, emulation_input& chunk, std::ostream& console)
    {
        // found is local to the call, so each chunk starts with every channel unfound. m_sec and
        // m_newBlock carry across calls and files.
        bool found[kChannelCount] = {};
        int linesRead = 0;
        int count = 0;
        std::string line;
        while (std::getline(in, line)) {
            ++linesRead;
            // Any line with a semicolon is a value line; every other line, even an empty one or
            // plain text, is a time line.
            const std::size_t semicolon = line.find(';');
            if (semicolon != std::string::npos) {
                for (int channel = 0; channel < kChannelCount; ++channel) {
                    if (!found[channel] && line.find(g_ChannelTags[channel]) != std::string::npos) {
                        found[channel] = true;
                        // The value starts right after the first semicolon. strtod skips leading
                        // blanks, and text with no number gives 0.0.
                        chunk.m_values[channel] = strtod_l(line.c_str() + semicolon + 1, nullptr, Posix());
                        ++count;
                        // The break lets one line feed at most one channel. A line whose tags are
                        // all found already is dropped.
                        break;
                    }
                }
                continue;
            }
            // strtol reads leading digits and ignores the rest: "12abc" gives 12 and an empty line
            // gives 0. A number too large for long saturates, and Wrapped then adds it without
            // signed overflow.
            const int64_t seconds = std::strtol(line.c_str(), nullptr, 10);
            // The first time line only opens a block and records its seconds.
            if (!m_newBlock) {
                m_newBlock = true;
                m_sec = seconds;
                continue;
            }
            // A later time line closes the block and stamps it with the incoming seconds plus
            // m_sec. Its own seconds start the next block, m_newBlock stays true, and missing
            // channels are filled without a report.
            chunk.m_TimeStamp.tv_sec = Wrapped(chunk.m_TimeStamp.tv_sec, m_sec);
            m_sec = seconds;
            return fill(chunk, found, count, console, false);
        }
        // An exhausted stream returns 0 and leaves the block state alone, so an open block carries
        // into the next file.
        if (linesRead == 0) {
            return 0;
        }
        // The stream's end closes the block, clears m_newBlock and reports each missing channel.
        // Values read with no open block are stamped with the m_sec left from earlier.
        chunk.m_TimeStamp.tv_sec = Wrapped(chunk.m_TimeStamp.tv_sec, m_sec);
        m_newBlock = false;
        return fill(chunk, found, count, console, true);
    }

    int64_t m_sec = 0;
    bool m_newBlock = false;

private:
    // A time line may hold any number; the sum wraps as the machine's does.
    static int64_t Wrapped(int64_t a, int64_t b)
    {
        // Addition in uint64_t wraps modulo 2^64 with defined behaviour, and the sum is then cast
        // back.
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    }

    static locale_t Posix()
    {
        static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return posix;
    }

    // count already holds one for each found channel, and each unfound channel adds one, so the
    // result is always kChannelCount.
    static int fill(emulation_input& chunk, const bool found[], int count, std::ostream& console, bool report)
    {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (!found[channel]) {
                if (report) {
                    console << g_ChannelTags[channel] << " is NaN\n";
                }
                chunk.m_values[channel] = g_MissingValue;
                ++count;
            }
        }
        return count;
    }
};

// One time in eight this picks an odd text. Otherwise it gives a number with 0 to 5 decimals, from
// (0..1999999 - 500000) / 997, which lies between about -501.5 and 1504.5.
std::string RandomValueText(std::mt19937_64& random)
{
    static const char* const kOdd[] = {"nan", "-nan", "none", "", " 1.5e2", "-1.5E-2", "1e400", "0x1p3",
                                       "12.5;9", "7e", "0.30000000000000004", "123456789012345678901", "inf"};
    if (random() % 8 == 0) {
        return kOdd[random() % 13];
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%.*f", static_cast<int>(random() % 6),
                  (static_cast<double>(random() % 2000000) - 500000.0) / 997.0);
    return text;
}

// A plant-like archive gone wrong in every way the rule allows: shuffled
// lines, missing and repeated channels, lines naming two tags or a tag in the
// middle, carriage returns, odd numbers, stray lines, empty lines, odd time
// lines, a last line without its line feed, a file ending on a time line.
std::string RandomArchiveText(std::mt19937_64& random)
{
    std::string text;
    const int blocks = static_cast<int>(random() % 5);
    for (int block = 0; block < blocks; ++block) {
        static const char* const kTimeLines[] = {"", " 17", "-3", "12abc", "99999999999999999999", "\r"};
        // Three times in four the time line is a number under a day. Otherwise it is blank,
        // signed, partly numeric, oversized or a bare \r.
        text += random() % 4 != 0 ? std::to_string(random() % 86400) : kTimeLines[random() % 6];
        text += '\n';
        std::vector<int> channels;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            // Each channel is kept nine times in ten and repeated one time in thirty.
            if (random() % 10 != 0) {
                channels.push_back(channel);
            }
            if (random() % 30 == 0) {
                channels.push_back(channel);
            }
        }
        if (random() % 2 == 0) {
            std::shuffle(channels.begin(), channels.end(), random);
        }
        for (int channel : channels) {
            std::string line;
            // One line in twelve each: a random tag before the channel's tag, the tag between
            // other words, or no tag at all. The rest hold the plain tag.
            switch (random() % 12) {
            case 0:
                line = std::string(g_ChannelTags[random() % kChannelCount]) + " " + g_ChannelTags[channel];
                break;
            case 1:
                line = std::string("KKS ") + g_ChannelTags[channel] + " gauge";
                break;
            case 2:
                line = "no tag here";
                break;
            default:
                line = g_ChannelTags[channel];
            }
            line += ";" + RandomValueText(random);
            if (random() % 10 == 0) {
                line += random() % 2 == 0 ? "\r" : std::string(";") + g_ChannelTags[random() % kChannelCount];
            }
            text += line + "\n";
        }
    }
    // One time in four the file ends on an open time line. One time in four it loses its final
    // line feed, unless the text is empty.
    switch (random() % 4) {
    case 0:
        text += std::to_string(random() % 86400) + "\n";  // the open block carries into the next file
        break;
    case 1:
        if (!text.empty()) {
            text.pop_back();  // no line feed after the last line
        }
        break;
    default:
        break;
    }
    return text;
}

TEST(ArchiveReader, RandomArchivesReadAsTheRuleReads)
{
    std::mt19937_64 random(5);
    for (int run = 0; run < 300; ++run) {
        std::ostringstream console;
        std::ostringstream ruleConsole;
        // One reader pair per run, so block state crosses the run's files.
        CArchiveReader reader(console);
        CRuleReader rule;
        const int files = static_cast<int>(1 + random() % 3);
        for (int file = 0; file < files; ++file) {
            const std::string text = RandomArchiveText(random);
            CArchiveFile in = CArchiveFile::fromText(text);
            std::istringstream ruleIn(text);
            for (int call = 0;; ++call) {
                emulation_input chunk {};
                emulation_input ruleChunk {};
                chunk.m_TimeStamp.tv_sec = ruleChunk.m_TimeStamp.tv_sec = kDay + file * 86400;
                const int count = reader.read_input_chunk(in, chunk);
                ASSERT_EQ(rule.read(ruleIn, ruleChunk, ruleConsole), count) << "run " << run << " call " << call;
                // memcmp compares the bits of the whole chunk, so NaN values, which never compare
                // equal with ==, must match as well.
                ASSERT_EQ(0, std::memcmp(&ruleChunk, &chunk, sizeof(chunk))) << "run " << run << " call " << call;
                ASSERT_EQ(rule.m_sec, reader.lSec());
                ASSERT_EQ(rule.m_newBlock, reader.newBlock());
                if (count < kChannelCount) {
                    break;
                }
            }
        }
        ASSERT_EQ(ruleConsole.str(), console.str()) << "run " << run;
    }
}

struct DateCase {
    const char* name;
    int64_t seconds;
};

class FileDate : public testing::TestWithParam<const char*> {};

// The midnight of the named date counted as UTC, whatever the host zone.
TEST_P(FileDate, IsTheUtcMidnightOfTheNamedDate)
{
    // Days 1 to 31 roll through the calendar: 2012-02-31 gives 1330646400, which is 2 March. A
    // month outside 1 to 12, a day of 0 or 32, a year before 1970, or a malformed name gives 0.
    // Dots as separators and a leading folder path are accepted.
    const DateCase cases[] = {
        {"qrm2_2012_03_05", 1330905600},
        {"qrm2.2012.03.05", 1330905600},
        {"/plant/archive/qrm2_2012_03_05", 1330905600},
        {"qrm2_1970_01_02", 86400},
        {"qrm2_1970_01_01", 0},
        {"qrm2_2000_02_29", 951782400},
        {"qrm2_2012_02_31", 1330646400},  // rolls into 2 March
        {"qrm2_2013_02_31", 1362268800},  // 3 March in a common year
        {"qrm2_2100_03_01", 4107542400},
        {"qrm2_2012_13_05", 0},
        {"qrm2_2012_00_05", 0},
        {"qrm2_1969_12_31", 0},
        {"qrm2_2012_03_32", 0},
        {"qrm2_2012_03_00", 0},
        {"2012_03_0", 0},
        {"", 0},
    };
    ScopedTimeZone zone(GetParam());
    if (std::string(GetParam()) != "UTC") {
        // The zone must really be in force, or the test would prove nothing.
        const time_t probe = 1330905600;
        struct tm local {};
        localtime_r(&probe, &local);
        // Both named zones are off UTC at this moment, so a zero offset shows the zone is not in
        // force.
        ASSERT_NE(0, local.tm_gmtoff) << GetParam() << " is not installed";
    }
    for (const DateCase& c : cases) {
        EXPECT_EQ(c.seconds, get_DateFromFileName(c.name)) << c.name << " in " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(HostZones, FileDate, testing::Values("UTC", "Europe/Moscow", "America/New_York"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The zone's city: "New_York" for "America/New_York".
                             const std::string zone = info.param;
                             // For "UTC", rfind returns npos and npos + 1 wraps to 0, so the whole
                             // name is kept. gtest names may not contain '/'.
                             return zone.substr(zone.rfind('/') + 1);
                         });

}  // namespace
