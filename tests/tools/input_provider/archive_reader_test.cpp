#include "tools/input_provider/archive_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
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

const std::vector<ReaderCase>& ReaderCases()
{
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
        std::istringstream in(file.text);
        for (;;) {
            emulation_input chunk {};
            chunk.m_TimeStamp.tv_sec = file.date;
            const int count = reader.read_input_chunk(in, chunk);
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
    std::istringstream first("0\n" + ValueLine(0) + "3600\n");
    emulation_input chunk {};
    ASSERT_EQ(kChannelCount, reader.read_input_chunk(first, chunk));
    ASSERT_EQ(0, reader.read_input_chunk(first, chunk));

    std::ifstream missing("/nonexistent/qrm2_2012_03_05");
    chunk.m_TimeStamp.tv_sec = kDay;
    EXPECT_EQ(0, reader.read_input_chunk(missing, chunk));
    EXPECT_EQ(kDay, chunk.m_TimeStamp.tv_sec);
    EXPECT_TRUE(reader.newBlock());
    EXPECT_EQ(3600, reader.lSec());
    EXPECT_EQ("", console.str());
}

struct DateCase {
    const char* name;
    int64_t seconds;
};

class FileDate : public testing::TestWithParam<const char*> {};

// The midnight of the named date counted as UTC, whatever the host zone.
TEST_P(FileDate, IsTheUtcMidnightOfTheNamedDate)
{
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
        ASSERT_NE(0, local.tm_gmtoff) << GetParam() << " is not installed";
    }
    for (const DateCase& c : cases) {
        EXPECT_EQ(c.seconds, get_DateFromFileName(c.name)) << c.name << " in " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(HostZones, FileDate, testing::Values("UTC", "Europe/Moscow", "America/New_York"));

}  // namespace
