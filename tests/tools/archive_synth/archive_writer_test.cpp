/*
 * Checks the archive synthesizer's path end to end and the pieces around it. Records from a story
 * are written to per-day files, then read back through the player's reader and compared with a
 * second synthesizer run on the same story and settings. Other cases cover the writer's report
 * when a folder cannot be created, the civil-date helpers, option parsing, and the exit codes and
 * streams of the program's entry points.
 */
#include "tools/archive_synth/archive_writer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "records/program_options.h"
#include "support/test_support.h"
#include "tools/archive_synth/synth_program.h"
#include "tools/input_provider/archive_reader.h"

namespace {

// NaN marks a missing channel, and NaN never compares equal to itself, so two NaNs must count as
// the same value here.
bool SameValue(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// The files must read back, through the player's own reader, into exactly the
// records the synthesizer's expectations were computed from: same time
// stamps, same values to the bit, missing channels missing.
TEST(ArchiveWriter, PlayerReaderReadsBackTheSynthesizedRecords)
{
    TempDir dir;
    CSynthSettings settings;
    settings.step = 3;  // a sparse compact archive: every event, fewer records
    const CPlantStory& story = *find_plant_story("compact");
    {
        CArchiveSynthesizer synthesizer(story, settings);
        CArchiveWriter writer(dir.path() + "/nested/archive");
        CSynthStep record;
        while (synthesizer.next(record)) {
            ASSERT_TRUE(writer.write(record)) << writer.error();
        }
        ASSERT_TRUE(writer.finish());
        // One file is written per plant day, each named after its day, in the order the days were
        // written.
        ASSERT_EQ(writer.files().size(), 2u);
        EXPECT_EQ(writer.files()[0], dir.path() + "/nested/archive/qrm2_2024_03_14");
        EXPECT_EQ(writer.files()[1], dir.path() + "/nested/archive/qrm2_2024_03_15");
    }

    // A fresh synthesizer built from the same story and settings yields the expected records
    // again, so each chunk read back is checked against the next record it gives.
    CArchiveSynthesizer synthesizer(story, settings);
    std::ostringstream console;
    CArchiveReader reader(console);
    CSynthStep expected;
    std::size_t records = 0;
    for (const char* name : {"qrm2_2024_03_14", "qrm2_2024_03_15"}) {
        const std::string path = dir.path() + "/nested/archive/" + name;
        CArchiveFile in(path);
        const int64_t fileDate = get_DateFromFileName(path);
        emulation_input chunk{};
        for (;;) {
            // The chunk is reused between reads, so its stamp is reset to the date taken from the
            // file name before every read.
            chunk.m_TimeStamp.tv_sec = fileDate;
            chunk.m_TimeStamp.tv_nsec = 0;
            // A read that fills fewer than all channels ends the file; the empty console checked
            // at the end shows no file stopped inside a partial block.
            if (reader.read_input_chunk(in, chunk) != kChannelCount) {
                break;
            }
            ASSERT_TRUE(synthesizer.next(expected));
            ASSERT_EQ(chunk.m_TimeStamp.tv_sec, expected.timeStamp) << "record " << records;
            for (int channel = 0; channel < kChannelCount; ++channel) {
                ASSERT_TRUE(SameValue(chunk.m_values[channel], expected.values[channel]))
                    << "record " << records << " channel " << g_ChannelTags[channel];
            }
            ++records;
        }
    }
    // The synthesizer must be exhausted once both files are read, so no record was lost or added
    // between writing and reading.
    EXPECT_FALSE(synthesizer.next(expected));
    EXPECT_EQ(records, synthesizer.recordCount());
    EXPECT_EQ(console.str(), "") << "no file ends in a block with missing channels";
}

TEST(ArchiveWriter, UnwritableFolderIsReported)
{
    TempDir dir;
    // A plain file sits where the writer must create a folder, so creating the folder fails and
    // the first write reports it.
    WriteFile(dir.file("plain"), "not a folder");
    CArchiveWriter writer(dir.file("plain") + "/archive");
    CSynthStep record;
    CArchiveSynthesizer(*find_plant_story("compact"), CSynthSettings{}).next(record);
    EXPECT_FALSE(writer.write(record));
    EXPECT_NE(writer.error().find("cannot create folder"), std::string::npos) << writer.error();
}

TEST(ArchiveFormat, CivilDaysAgreeWithTheCalendar)
{
    struct Case {
        CCivilDate date;
        int64_t days;
    };
    // The cases straddle a century leap day and include a century year that is not a leap year, in
    // both directions of the conversion.
    const Case cases[] = {
        {{1970, 1, 1}, 0}, {{1970, 1, 2}, 1}, {{2000, 2, 29}, 11016}, {{2000, 3, 1}, 11017},
        {{2024, 3, 14}, 19796}, {{2100, 3, 1}, 47541},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(days_from_civil(c.date), c.days) << c.date.year << "-" << c.date.month << "-" << c.date.day;
        const CCivilDate back = civil_from_days(c.days);
        // Each date is folded into one number so a mismatch prints readably: year 1970, month 1,
        // day 2 gives 19700102.
        EXPECT_EQ(back.year * 10000 + back.month * 100 + back.day,
                  c.date.year * 10000 + c.date.month * 100 + c.date.day);
    }
    CCivilDate date;
    EXPECT_TRUE(parse_civil_date("2024-02-29", date));
    // Rejected are a leap day in a non-leap year, month 13, and a month without its leading zero.
    EXPECT_FALSE(parse_civil_date("2023-02-29", date));
    EXPECT_FALSE(parse_civil_date("2024-13-01", date));
    EXPECT_FALSE(parse_civil_date("2024-3-14", date));
}

struct OptionCase {
    std::vector<std::string> words;
    bool accepted;
};

TEST(SynthOptions, ParsesValuesAndRejectsBadOnes)
{
    const OptionCase cases[] = {
        {{}, true},
        {{"--scenario", "compact", "--days", "3", "--step=5", "--seed", "42", "--output", "x",
          "--date", "2023-12-31"},
         true},
        {{"--help"}, true},
        {{"--scenario", "nosuch"}, false},
        {{"--days", "0"}, false},
        {{"--days", "two"}, false},
        {{"--step", "-1"}, false},
        {{"--seed"}, false},
        {{"--date", "14.03.2024"}, false},
        {{"--output", ""}, false},
        {{"extra"}, false},
        {{"--seed", "1", "extra"}, false},
        {{"--nosuch"}, false},
        {{"-x"}, false},
        {{"--help=yes"}, false},
    };
    for (const OptionCase& c : cases) {
        CSynthOptions options;
        std::string error;
        EXPECT_EQ(parse_synth_options(c.words, options, error), c.accepted)
            << ::testing::PrintToString(c.words) << " " << error;
        // The error text must be set exactly when a word list is rejected.
        EXPECT_EQ(error.empty(), c.accepted);
    }
    CSynthOptions options;
    std::string error;
    // The full case is parsed again to check that each value lands in its own field.
    ASSERT_TRUE(parse_synth_options(cases[1].words, options, error));
    EXPECT_EQ(options.scenario, "compact");
    EXPECT_EQ(options.settings.days, 3);
    EXPECT_EQ(options.settings.step, 5);
    EXPECT_EQ(options.settings.seed, 42u);
    EXPECT_EQ(options.outputFolder, "x");
    EXPECT_EQ(options.settings.startDate.year, 2023);
}

TEST(SynthProgram, ExitCodes)
{
    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
    const std::string folder = dir.file("archive");
    std::vector<std::string> words = {"archive_synth", "--scenario", "compact", "--step", "60",
                                      "--output", folder};
    std::vector<char*> argv;
    for (std::string& w : words) {
        // The strings in words outlive every use of argv, so pointers into them stay valid.
        argv.push_back(&w[0]);
    }
    EXPECT_EQ(archive_synth_main(static_cast<int>(argv.size()), argv.data(), out, err), kToolExitSuccess);
    EXPECT_NE(out.str().find("archive_synth: wrote " + folder + "/qrm2_2024_03_15 (20 records)"),
              std::string::npos)
        << out.str();
    EXPECT_EQ(err.str(), "");

    // A bad command line: the reason and the hint on err, nothing on out.
    std::string bad = "--days=x";
    // Only the program name is kept, followed by the bad option.
    argv.resize(1);
    argv.push_back(&bad[0]);
    // Only out is cleared, because err was checked empty above, so err must now hold exactly the
    // two usage lines.
    out.str("");
    EXPECT_EQ(archive_synth_main(2, argv.data(), out, err), kToolExitUsage);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "archive_synth: bad number of days x (want 1..366)\n"
                         "Try 'archive_synth --help' for more information.\n");

    WriteFile(dir.file("plain"), "");
    CSynthOptions options;
    // The output folder is a plain file, so the run fails after parsing and reports with the
    // program's prefix.
    options.outputFolder = dir.file("plain");
    err.str("");
    EXPECT_EQ(run_archive_synth(options, out, err), kToolExitFailure);
    EXPECT_EQ(err.str().find("archive_synth: "), 0u) << err.str();
}

}  // namespace
