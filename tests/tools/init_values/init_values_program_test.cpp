// steamgen_init: the initial values file written from the archive's record
// nearest a moment reads back through the service's own reader into exactly
// that record, appears whole or not at all, and never replaces a file unless
// told.

#include "tools/init_values/init_values_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "records/program_options.h"
#include "service/steamgen/steamgen_selection_internal.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/init_values/init_values_file.h"

namespace {

// 2012-03-05 00:00:00 of the archive's clock.
constexpr int64_t kMarch5 = 1330905600;

// Runs the tool's entry point in the same process. "steamgen_init" goes in front as argv[0], argc
// counts the words but not the closing null pointer, and both streams are the caller's, so the
// tests can compare them exactly. The pointers point into the words vector, which is taken by
// value and lives until the call returns.
int RunInit(std::vector<std::string> words, std::ostringstream& out, std::ostringstream& err)
{
    words.insert(words.begin(), "steamgen_init");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(&word[0]);
    }
    // As in a real main, argv[argc] is a null pointer.
    argv.push_back(nullptr);
    return SteamgenInitMain(static_cast<int>(words.size()), argv.data(), out, err);
}

// Files in the folder but for the given ones: nothing left behind.
std::vector<std::string> OtherFiles(const std::string& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> others;
    // Only the top level is listed, and names are compared without their folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            others.push_back(name);
        }
    }
    return others;
}

class SteamgenInit : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_dir.file("archive").c_str(), 0755), 0);
        // Day 5: blocks at 00:00, 00:10 and 00:20; day 6: 00:00 with SG 4's
        // fifth gauge missing, each value telling its block.
        std::string day5;
        // The time line holds seconds after the file's midnight, for example 600 for 00:10. Each
        // value is channel + minute / 10 + 0.125, so channel 3 in the 00:10 block holds 4.125.
        // Such sums are exact in a double, and std::to_string's six decimals print them exactly,
        // so the read-back can be checked with EXPECT_EQ.
        for (int minute : {0, 10, 20}) {
            day5 += std::to_string(minute * 60) + "\n";
            for (int channel = 0; channel < kChannelCount; ++channel) {
                day5 += std::string(g_ChannelTags[channel]) + ";" + std::to_string(channel + minute / 10.0 + 0.125) + "\n";
            }
        }
        WriteFile(m_dir.file("archive/qrm2_2012_03_05"), day5);
        // Block comes from the archive fixture; channel 28 is left out of it, and
        // MissingChannelIsNanAndSaidOnce relies on that gap.
        WriteFile(m_dir.file("archive/qrm2_2012_03_06"), Block("0", {28}));
        // This name carries no date, and the runs that read the whole folder still succeed with it
        // there.
        WriteFile(m_dir.file("archive/notes"), "not an archive file");
    }

    CKelvoInput readBack(const std::string& path)
    {
        // If the read fails, the EXPECT records the problem text and the zero-initialised input is
        // returned. Later checks then fail on its values.
        CKelvoInput input{};
        std::string problem;
        EXPECT_TRUE(ReadInitValue(path, input, &problem)) << problem;
        return input;
    }

    TempDir m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

struct NearestCase {
    const char* name;
    const char* time;
    int64_t record;  // seconds of the record chosen
    bool far = false;  // more than an hour away: only with --force
};

class SteamgenInitNearest : public SteamgenInit, public ::testing::WithParamInterface<NearestCase> {};

TEST_P(SteamgenInitNearest, WritesTheRecordNearestTheTimeAsTheServiceReadsIt)
{
    const std::string file = m_dir.file("steamgen_init.dat");
    // The archive folder and the time come after the options as plain words; --force is put first
    // only for the far cases.
    std::vector<std::string> words = {"--output", file, m_dir.file("archive"), GetParam().time};
    if (GetParam().far) {
        words.insert(words.begin(), "--force");
    }
    ASSERT_EQ(RunInit(words, m_out, m_err), kToolExitSuccess) << m_err.str();
    const CKelvoInput input = readBack(file);
    EXPECT_EQ(input.m_TimeStamp.tv_sec, GetParam().record);
    // Only day-5 records follow SetUp's formula, with block = (seconds since kMarch5) / 600. So
    // the record at kMarch5 + 1200 is block 2, and channel 5 must read 7.125. The day-6 record
    // comes from Block, so only its time is checked.
    if (GetParam().record < kMarch5 + 86400) {
        const double block = static_cast<double>(GetParam().record - kMarch5) / 600.0;
        for (int channel = 0; channel < kChannelCount; ++channel) {
            EXPECT_EQ(input.m_values[channel], channel + block + 0.125) << "channel " << channel;
        }
    }
}

// 00:15:01 is 901 s after 00:10 but 299 s before 00:20. 00:15:00 is 300 s from both, and the
// earlier record wins. 23:00 the day before is exactly 3600 s early and needs no --force.
// 2012-03-07T12:00 is 129600 s after the day-6 record. A space instead of the T is accepted.
const NearestCase kNearest[] = {
    {"ExactlyOnARecord", "2012-03-05T00:10:00", kMarch5 + 600},
    {"NearerToTheLater", "2012-03-05 00:15:01", kMarch5 + 1200},
    {"HalfWayTakesTheEarlier", "2012-03-05T00:15:00", kMarch5 + 600},
    {"AnHourBeforeTheArchive", "2012-03-04T23:00:00", kMarch5},
    {"BeforeTheArchive", "2012-01-01T00:00:00", kMarch5, true},
    {"AfterTheArchiveInItsNextFile", "2012-03-07T12:00:00", kMarch5 + 86400, true},
};

// The name becomes the test name, so each one must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Times, SteamgenInitNearest, ::testing::ValuesIn(kNearest),
                         [](const ::testing::TestParamInfo<NearestCase>& info) { return std::string(info.param.name); });

TEST_F(SteamgenInit, MissingChannelIsNanAndSaidOnce)
{
    const std::string file = m_dir.file("steamgen_init.dat");
    // The archive given here is a single file rather than the folder.
    ASSERT_EQ(RunInit({"-o", file, m_dir.file("archive/qrm2_2012_03_06"), "2012-03-06T00:00:00"}, m_out, m_err),
              kToolExitSuccess);
    // The file's first line comes before the channel lines, so channel 28 sits at index 1 + 28. It
    // is written as the text nan and reads back as NaN.
    EXPECT_EQ(SplitLines(ReadFile(file))[1 + 28], "nan");
    EXPECT_TRUE(std::isnan(readBack(file).m_values[28]));
    // rfind(text, 0) == 0 checks that err starts with this line. 20JEA40CG105 is channel 28's tag.
    EXPECT_EQ(m_err.str().rfind("steamgen_init: the record lacks 1 of 89 channels (20JEA40CG105), written as nan", 0),
              0u)
        << m_err.str();
    EXPECT_EQ(m_out.str(), "steamgen_init: wrote " + file + " from the record of 2012-03-06T00:00:00 in " +
                               m_dir.file("archive/qrm2_2012_03_06") + " (0 s after 2012-03-06T00:00:00)\n");
}

// The nearest record four days away once became the plant state to start
// from with status 0: beyond an hour it is refused, in one line that says
// how far it is, and nothing is written; --force takes it.
TEST_F(SteamgenInit, RecordMoreThanAnHourAwayIsRefusedUnlessForced)
{
    const std::string file = m_dir.file("steamgen_init.dat");
    // 2012-03-10 is four days after the last record, 4 × 86400 = 345600 s. The refusal and the
    // forced run name the same record and distance.
    const std::string where = "the record of 2012-03-06T00:00:00 in " + m_dir.file("archive/qrm2_2012_03_06") +
                              " (345600 s before 2012-03-10T00:00:00)";
    EXPECT_EQ(RunInit({"-o", file, m_dir.file("archive"), "2012-03-10T00:00:00"}, m_out, m_err), kToolExitFailure);
    EXPECT_EQ(m_err.str(), "steamgen_init: the nearest record is more than an hour away: " + where +
                               "; --force takes it all the same\n");
    EXPECT_FALSE(FileExists(file));
    EXPECT_EQ(m_out.str(), "");
    // err is cleared so the forced run's output stands alone; out is still empty from the refused
    // run.
    m_err.str("");
    EXPECT_EQ(RunInit({"--force", "-o", file, m_dir.file("archive"), "2012-03-10T00:00:00"}, m_out, m_err),
              kToolExitSuccess);
    EXPECT_EQ(m_out.str(), "steamgen_init: wrote " + file + " from " + where + "\n");
    EXPECT_EQ(readBack(file).m_TimeStamp.tv_sec, kMarch5 + 86400);
}

// An existing file, or a link of that name, is left as it is unless --force,
// which replaces the link itself and never writes through it.
TEST_F(SteamgenInit, ReplacesAnExistingFileOnlyWhenForcedAndNeverThroughALink)
{
    const std::string file = m_dir.file("steamgen_init.dat");
    WriteFile(file, "the plant state chosen last week\n");
    WriteFile(m_dir.file("target"), "someone else's file\n");
    // linked.dat is a symbolic link to target, and without --force it is refused like a plain
    // file.
    ASSERT_EQ(::symlink(m_dir.file("target").c_str(), m_dir.file("linked.dat").c_str()), 0);
    for (const std::string& path : {file, m_dir.file("linked.dat")}) {
        m_err.str("");
        EXPECT_EQ(RunInit({"-o", path, m_dir.file("archive"), "2012-03-05T00:00:00"}, m_out, m_err), kToolExitFailure);
        EXPECT_EQ(m_err.str(), "steamgen_init: " + path + " exists (--force replaces it)\n");
    }
    EXPECT_EQ(ReadFile(file), "the plant state chosen last week\n");

    for (const std::string& path : {file, m_dir.file("linked.dat")}) {
        EXPECT_EQ(RunInit({"--force", "-o", path, m_dir.file("archive"), "2012-03-05T00:00:00"}, m_out, m_err),
                  kToolExitSuccess);
        // Reading through the path gives the new record, while target keeps its text, as checked
        // below.
        EXPECT_EQ(readBack(path).m_TimeStamp.tv_sec, kMarch5);
    }
    EXPECT_EQ(ReadFile(m_dir.file("target")), "someone else's file\n");
    struct stat status {};
    ASSERT_EQ(::lstat(m_dir.file("linked.dat").c_str(), &status), 0);
    // lstat does not follow links, so S_ISREG shows that linked.dat is now a plain file.
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Only the four expected names remain, so each replacement left nothing beside the output.
    EXPECT_EQ(OtherFiles(m_dir.path(), {"archive", "steamgen_init.dat", "target", "linked.dat"}),
              std::vector<std::string>{})
        << "no temporary file is left";
}

TEST_F(SteamgenInit, FileThatCannotBeWrittenLeavesNothing)
{
    std::string error;
    // With no folder, the file beside the target cannot be created. The error starts with this
    // fixed text, and the system's reason follows the colon.
    EXPECT_FALSE(WriteFileAtomically(m_dir.file("no-folder/steamgen_init.dat"), "1\n", false, error));
    EXPECT_EQ(error.rfind("cannot create a file beside " + m_dir.file("no-folder/steamgen_init.dat") + ": ", 0), 0u)
        << error;
}

// words may hold ARCHIVE or EMPTY, which are replaced by the fixture's archive folder or an empty
// folder before the run.
struct CommandCase {
    const char* name;
    std::vector<std::string> words;
    int status;
    const char* err;  // the start of what it says on err
};

class SteamgenInitCommandLine : public SteamgenInit, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(SteamgenInitCommandLine, EndsWithItsStatusAndOneLineSayingWhy)
{
    std::vector<std::string> words;
    for (const std::string& word : GetParam().words) {
        words.push_back(word == "ARCHIVE" ? m_dir.file("archive") : word == "EMPTY" ? m_dir.file("empty") : word);
    }
    // The empty folder is made for every case, whether or not its words name it.
    ASSERT_EQ(::mkdir(m_dir.file("empty").c_str(), 0755), 0);
    EXPECT_EQ(RunInit(words, m_out, m_err), GetParam().status);
    std::string expected = GetParam().err;
    // Only the first EMPTY is replaced, and 5 is its length.
    if (expected.find("EMPTY") != std::string::npos) {
        expected.replace(expected.find("EMPTY"), 5, m_dir.file("empty"));
    }
    // Cases whose text ends in a line feed pin the whole message; the others pin only its start.
    EXPECT_EQ(m_err.str().rfind(expected, 0), 0u) << m_err.str();
    EXPECT_EQ(m_out.str(), "");
}

// A date with no time of day and 30 February both count as a bad time. Usage errors end with
// kToolExitUsage, while a missing or empty archive ends with kToolExitFailure.
const CommandCase kCommands[] = {
    {"NoWords", {}, kToolExitUsage, "steamgen_init: give the archive and the time\n"},
    {"NoTime", {"ARCHIVE"}, kToolExitUsage, "steamgen_init: give the archive and the time\n"},
    {"BadTime", {"ARCHIVE", "2012-03-05"}, kToolExitUsage, "steamgen_init: bad time 2012-03-05"},
    {"NoSuchDay", {"ARCHIVE", "2012-02-30T00:00:00"}, kToolExitUsage, "steamgen_init: bad time"},
    {"UnknownOption", {"--near", "ARCHIVE", "2012-03-05T00:00:00"}, kToolExitUsage,
     "steamgen_init: unknown option --near"},
    {"ArchiveNotThere", {"/nonexistent-archive", "2012-03-05T00:00:00"}, kToolExitFailure,
     "steamgen_init: /nonexistent-archive: No such file or directory\n"},
    {"ArchiveWithoutRecords", {"EMPTY", "2012-03-05T00:00:00"}, kToolExitFailure, "steamgen_init: EMPTY holds no record\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, SteamgenInitCommandLine, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

}  // namespace
