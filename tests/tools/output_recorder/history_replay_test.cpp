// A restarted recorder's memory: the day files' lines read back into the
// records they were written from (to the bit; a line not whole is refused),
// and the newest two days of the recorder's own files replayed in order,
// anything else skipped with one line.

#include "tools/output_recorder/history_replay.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_csv_reader.h"

namespace {

constexpr time_t kMidnight = 1710460800;  // 2024-03-15 00:00:00 UTC

// Fills every field with values a text round trip must keep exactly: a quarter second of
// nanoseconds, 1/3 and 10.000000000000002, which a short decimal form would not give back,
// negative zero, tiny rotations, NaN for the missing value, and negative or alternating flags.
CKelvoOutput Record(time_t seconds)
{
    CKelvoOutput record{};
    record.m_TimeStamp = {seconds, 250000000};
    for (int row = 0; row < kRowCount; ++row) {
        record.m_LongitudinalDisplacement[row] = 0.1 * row - 1.0 / 3.0;
        record.m_LateralDisplacement[row] = 10.000000000000002 + row;
        record.m_LongitudinalSqueezing[row] = -0.0;
        record.m_AngleOfRotation[row] = -2.5e-7 * row;
        record.m_Dxd[row] = row;
        record.m_Dyd[row] = g_MissingValue;
        record.m_CorrectnessFlag[row] = row % 2;
    }
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        record.m_MCPCorrectnessFlag[sg] = -sg;
        record.m_AbsTemperatureHot[sg] = 280.25 + sg;
        record.m_AbsTemperatureCold[sg] = g_MissingValue;
        record.m_AlarmsFlag[sg] = sg == 1;
    }
    return record;
}

// One written line with its newline, the text a day file holds per record.
std::string Line(time_t seconds)
{
    return ResultCsvLine(Record(seconds), ResultTimeOf(seconds)) + "\n";
}

TEST(ResultCsvReader, ALineReadsBackToTheRecordItWasWrittenFrom)
{
    const CKelvoOutput record = Record(kMidnight);
    CKelvoOutput back;
    // Filling the target with a non-zero byte pattern makes any field the parser leaves unwritten
    // show up in the byte comparison.
    std::memset(&back, 0x5a, sizeof back);
    ASSERT_TRUE(ParseResultCsvLine(ResultCsvLine(record, ResultTimeOf(kMidnight)), back));
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0) << "every field to the bit, NaN and -0.0 included";
}

TEST(ResultCsvReader, ALineThatIsNotWholeIsRefused)
{
    const std::string whole = ResultCsvLine(Record(kMidnight), ResultTimeOf(kMidnight));
    // lastField is the text from the last comma on, comma included, so cutting it off leaves
    // exactly one field fewer.
    const std::string lastField = whole.substr(whole.rfind(','));
    struct Case {
        const char* name;
        std::string line;
    };
    // The last case keeps everything from the first comma on, so the line starts with an empty
    // first field.
    const Case cases[] = {
        {"empty", ""},
        {"the header", ResultCsvHeader()},
        {"torn by a crash", whole.substr(0, whole.size() / 2)},
        {"one field missing", whole.substr(0, whole.size() - lastField.size())},
        {"one field more", whole + ",1"},
        {"a number that does not read", whole.substr(0, whole.size() - lastField.size()) + ",x"},
        {"a time stamp that is empty", whole.substr(whole.find(','))},
    };
    for (const Case& c : cases) {
        // Record(0) has second 0 while every line carries the midnight stamp, so a second still at
        // 0 shows that a refused line wrote nothing.
        CKelvoOutput record = Record(0);
        EXPECT_FALSE(ParseResultCsvLine(c.line, record)) << c.name;
        EXPECT_EQ(record.m_TimeStamp.tv_sec, 0) << c.name << ": nothing of a refused line is taken";
    }
}

// A folder of day files made with the recorder's own writer.
class DayFolder {
public:
    std::string path(const std::string& name) const { return m_dir.file(name); }

    // A day of lines at these seconds after its midnight (day 0: 2024-03-15).
    std::string day(int day, const std::vector<int>& seconds, const std::string& header = ResultCsvHeader())
    {
        std::string text = header + "\n";
        for (int second : seconds) {
            text += Line(kMidnight + 86400 * day + second);
        }
        return text;
    }
    // Compresses the whole text into a .full file, then writes its first keep bytes under the
    // given name. The default npos keeps it all; a smaller keep leaves a gzip stream cut short.
    void gzip(const std::string& name, const std::string& text, std::size_t keep = std::string::npos)
    {
        const std::string full = path(name) + ".full";
        gzFile file = gzopen(full.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
        gzclose(file);
        const std::string packed = ReadFile(full);
        WriteFile(path(name), packed.substr(0, keep));
    }
    // Replays the folder; the time stamps taken, seconds from 2024-03-15.
    std::vector<long> replay()
    {
        std::vector<long> seconds;
        // Output is cleared first so each replay's lines are judged alone, and the returned count
        // must match the records delivered.
        m_out.str("");
        const std::size_t count = ReplayDayFiles(
            m_dir.path(), [&](const CKelvoOutput& record) { seconds.push_back(record.m_TimeStamp.tv_sec - kMidnight); },
            m_out);
        EXPECT_EQ(count, seconds.size());
        return seconds;
    }

    TempDir m_dir;
    std::ostringstream m_out;
};

TEST(HistoryReplay, TheNewestDayAndTheDayBeforeComeBackInOrder)
{
    DayFolder f;
    // Four files: the newest two days are replayed in time order, across their midnight. The day
    // before them is older than that and is left out, and held_results_1.csv is not a day file
    // name; neither leaves a line of output.
    f.gzip("results_2024-03-14.csv.gz", f.day(-1, {0}));
    f.gzip("results_2024-03-15.csv.gz", f.day(0, {10, 86390}));
    WriteFile(f.path("results_2024-03-16.csv"), f.day(1, {0, 10}));
    WriteFile(f.path("held_results_1.csv"), f.day(1, {20}));
    EXPECT_EQ(f.replay(), (std::vector<long>{10, 86390, 86400, 86410}));
    EXPECT_EQ(f.m_out.str(), "");
}

TEST(HistoryReplay, ThePlainFileOfADayIsReadRatherThanItsGzipFile)
{
    DayFolder f;
    f.gzip("results_2024-03-15.csv.gz", f.day(0, {10}));
    // Both forms of the same day exist; only the plain one is read, so its records come back once.
    WriteFile(f.path("results_2024-03-15.csv"), f.day(0, {10, 20}));
    EXPECT_EQ(f.replay(), (std::vector<long>{10, 20}));
}

TEST(HistoryReplay, AFileNotItsOwnOrDamagedIsSkippedWithOneLine)
{
    struct Case {
        const char* name;
        std::function<void(DayFolder&)> make;
        std::vector<long> replayed;
        std::string line;
    };
    const Case cases[] = {
        {"another table at today's name",
         [](DayFolder& t) {
             // Yesterday's gzip is still replayed: day -1 second 5 is -86400 + 5 = -86395.
             t.gzip("results_2024-03-14.csv.gz", t.day(-1, {5}));
             WriteFile(t.path("results_2024-03-15.csv"), "a,b\n1,2\n");
         },
         {-86395},
         "output_recorder: alarm history: results_2024-03-15.csv skipped: another table: its first line is not "
         "this recorder's header\n"},
        {"a gzip file cut short",
         [](DayFolder& t) {
             // Cutting the compressed stream at 20000 bytes leaves a prefix of the 3000 lines, and
             // its length depends on where the cut falls, so only bounds are checked below.
             std::vector<int> seconds;
             for (int s = 0; s < 3000; ++s) {
                 seconds.push_back(10 * s);
             }
             t.gzip("results_2024-03-14.csv.gz", t.day(-1, seconds), 20000);
             WriteFile(t.path("results_2024-03-15.csv"), t.day(0, {0}));
         },
         {},  // checked below: some of yesterday, then today
         "results_2024-03-14.csv.gz is damaged after line "},
        {"a line torn by a crash",
         [](DayFolder& t) {
             // The first 100 characters of a whole line, with no newline, make a record a crash
             // cut off.
             const std::string torn = Line(kMidnight + 20);
             WriteFile(t.path("results_2024-03-15.csv"), t.day(0, {0, 10}) + torn.substr(0, 100));
         },
         {0, 10},
         "output_recorder: alarm history: results_2024-03-15.csv: skipped 1 line(s) that do not read as results (a "
         "line torn by a crash is one)\n"},
        {"not gzip at a finished day's name",
         [](DayFolder& t) { WriteFile(t.path("results_2024-03-15.csv.gz"), t.day(0, {0})); },
         {},
         "output_recorder: alarm history: results_2024-03-15.csv.gz skipped: not a gzip file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayFolder folder;
        c.make(folder);
        const std::vector<long> replayed = folder.replay();
        const std::string out = folder.m_out.str();
        // Every case leaves exactly one line of output, however much of the folder it spoils.
        EXPECT_EQ(CountOf(out, "\n"), 1) << out;
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        if (std::string(c.name) == "a gzip file cut short") {
            // More than two and fewer than 3001 records means part of yesterday plus today's one.
            // Yesterday's first line is at -86400 and today's only record at 0.
            ASSERT_GT(replayed.size(), 2u);
            EXPECT_LT(replayed.size(), 3001u);
            EXPECT_EQ(replayed.front(), -86400);
            EXPECT_EQ(replayed.back(), 0) << "today's file is read all the same";
        } else {
            EXPECT_EQ(replayed, c.replayed);
        }
    }
}

TEST(DayBefore, CountsBackOverMonthsYearsAndLeapDays)
{
    // Covers a month start going back into a leap February, a year start going back into the year
    // before, and a malformed text, which gives an empty string.
    EXPECT_EQ(DayBefore("2024-03-15"), "2024-03-14");
    EXPECT_EQ(DayBefore("2024-03-01"), "2024-02-29");
    EXPECT_EQ(DayBefore("2025-01-01"), "2024-12-31");
    EXPECT_EQ(DayBefore("2024-3-1x"), "");
}

}  // namespace
