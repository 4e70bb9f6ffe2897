#include "service/report/kelvo_module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "report_clock_fixture.h"
#include "support/test_support.h"

namespace {

const std::string kPlot = ".sgplot";
const std::string kData = "_KelvoM.dat";
const std::string kReport = "_KelvoM.kel";

// A module that records its hooks and marks its files the way a real module
// writes headers and trailers: "START" after an open, "END" before a close.
class RecordingModule : public CKelvoModule {
public:
    RecordingModule(const std::vector<std::string>& folders, CReportManager* clock) : CKelvoModule(folders, clock)
    {
    }

    int run(const CKelvoInput&, CKelvoOutput*) override { return kModuleStepDone; }

    void beforeCloseFile(const std::string& suffix) override
    {
        hooks.push_back("before " + suffix);
        writeAll(suffix, "END");
    }

    void afterOpenFile(const std::string& suffix) override
    {
        hooks.push_back("after " + suffix);
        writeAll(suffix, "START");
    }

    void beforeSnapshotFile(const std::string& suffix) override
    {
        hooks.push_back("snapshot " + suffix);
        writeAll(suffix, "SNAP" + std::to_string(m_reportManager->getCurrentTime().tm_hour));
    }

    void writeAll(const std::string& suffix, const std::string& text)
    {
        for (std::ofstream* stream : getOutputStreams(suffix)) {
            *stream << text << std::flush;
        }
    }

    void setTextMode(std::ios_base::openmode mode) { m_textOpenMode = mode; }
    void setRewritten(const std::string& suffix) { m_rewrittenSuffixes.insert(suffix); }
    void setPrefix(const std::string& name, int number)
    {
        m_prefixName = name;
        m_prefixNumber = number;
    }

    std::vector<std::string> hooks;
    double monotonic = 0;  // the clock of the reminders about records kept out

protected:
    double consoleClock() const override { return monotonic; }
};

class ModuleBase : public ::testing::Test {
protected:
    ScopedTimeZone m_zone{"MSK-3"};
    TempDir m_dir;
    CReportManager m_clock;

    void SetUp() override { setDate(2012, 3, 5); }
    void setDate(int year, int month, int day, int hour = 12)
    {
        m_clock.updateCurrentTime(LocalStamp(year, month, day, hour, 0, 0));
    }
    std::string path(const std::string& relative) const { return m_dir.file(relative); }
};

}  // namespace

TEST_F(ModuleBase, EverySuffixGetsOneFilePerFolderInFolderOrder)
{
    // Neither folder exists yet; the first one lacks its parent too.
    const std::string a = path("a/deep"), b = path("b");
    RecordingModule module({a, b}, &m_clock);
    module.addOutputStream(kReport, false);
    module.addOutputStream(kPlot, true);
    module.addOutputStream(kData, true);

    for (const std::string& folder : {a, b}) {
        EXPECT_TRUE(FileExists(folder + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.kel")) << folder;
        EXPECT_TRUE(FileExists(folder + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat")) << folder;
        EXPECT_EQ(ReadFile(folder + "/qrm2_2012_03_05.sgplot"), "START") << folder;
    }
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"after " + kPlot, "after " + kData}));

    std::vector<std::ofstream*> reports = module.getOutputStreams(kReport);
    ASSERT_EQ(reports.size(), 2u);
    *reports[1] << "to b" << std::flush;
    EXPECT_EQ(ReadFile(b + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.kel"), "to b");
    EXPECT_EQ(ReadFile(a + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.kel"), "");
}

TEST_F(ModuleBase, MonthDirectoryIsCreatedWithMode0755)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kReport, false);
    struct stat info {};
    ASSERT_EQ(stat(path("qrm2_2012_03").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u & ~umask(umask(0)));
}

TEST_F(ModuleBase, ReportFallsBackIntoTheFolderWhenTheMonthDirectoryCannotBeMade)
{
    WriteFile(path("qrm2_2012_03"), "a file in the way");
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kReport, false);
    *module.getOutputStreams(kReport)[0] << "kept" << std::flush;
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05_KelvoM.kel")), "kept");
}

// A month folder replaced by a link (or one of another user) once sent the
// report and the data file wherever the link pointed. It is refused with a
// line, the files go into the output folder, and the link is left alone.
TEST_F(ModuleBase, MonthFolderThatIsALinkIsRefusedAndTheFilesGoIntoTheFolder)
{
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("elsewhere").c_str(), path("qrm2_2012_03").c_str()), 0);
    testing::internal::CaptureStdout();
    {
        RecordingModule module({m_dir.path()}, &m_clock);
        module.setRewritten(kReport);
        module.addOutputStream(kReport, false);
        *module.getOutputStreams(kReport)[0] << "kept" << std::flush;
        module.snapshotOutputFiles();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Folder " + path("qrm2_2012_03") + " is not the service's own (a symbolic link); its files go into " +
                  m_dir.path() + "\n");
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05_KelvoM.kel")), "keptSNAP12");
    EXPECT_FALSE(FileExists(path("elsewhere/qrm2_2012_03_05_KelvoM.kel")));
}

TEST_F(ModuleBase, MonthFolderOfAnotherUserIsRefused)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a folder to another user";
    }
    ASSERT_EQ(mkdir(path("qrm2_2012_03").c_str(), 0777), 0);
    ASSERT_EQ(chown(path("qrm2_2012_03").c_str(), kNobodyUser, kNobodyUser), 0);
    testing::internal::CaptureStdout();
    {
        RecordingModule module({m_dir.path()}, &m_clock);
        module.addOutputStream(kReport, false);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Folder " + path("qrm2_2012_03") + " is not the service's own (another user's); its files go into " +
                  m_dir.path() + "\n");
    EXPECT_TRUE(FileExists(path("qrm2_2012_03_05_KelvoM.kel")));
}

// The output folder is a file: the service used to lose the day's files
// without a word. Now the console names the file and the reason.
TEST_F(ModuleBase, FileThatCannotBeOpenedDiscardsWritesAndSaysSo)
{
    WriteFile(path("not_a_folder"), "");
    RecordingModule module({path("not_a_folder")}, &m_clock);
    testing::internal::CaptureStdout();
    module.addOutputStream(kReport, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot open file " + path("not_a_folder/qrm2_2012_03/qrm2_2012_03_05_KelvoM.kel") +
                  ", error: Not a directory\n");
    std::ofstream* stream = module.getOutputStreams(kReport)[0];
    EXPECT_FALSE(stream->is_open());
    EXPECT_FALSE(module.isOutputOpen(kReport, 0));
    *stream << "lost" << std::flush;
    EXPECT_EQ(ReadFile(path("not_a_folder")), "");
}

TEST_F(ModuleBase, DayChangeClosesWithHooksAndReopensUnderTheNewDate)
{
    setDate(2012, 3, 31);
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kReport, false);
    module.addOutputStream(kPlot, true);
    module.addOutputStream(kData, true);
    module.hooks.clear();

    setDate(2012, 3, 31, 23);
    module.checkAndUpdateOutputPath();
    EXPECT_TRUE(module.hooks.empty()) << "no switch within a day";

    setDate(2012, 4, 1, 0);
    module.checkAndUpdateOutputPath();
    // Suffixes in byte order; text reports get no opening hook.
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"before " + kPlot, "after " + kPlot, "before " + kData,
                                                      "after " + kData, "before " + kReport}));
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_31.sgplot")), "STARTEND");
    EXPECT_EQ(ReadFile(path("qrm2_2012_03/qrm2_2012_03_31_KelvoM.kel")), "END");
    EXPECT_EQ(ReadFile(path("qrm2_2012_04_01.sgplot")), "START");
    EXPECT_EQ(ReadFile(path("qrm2_2012_04/qrm2_2012_04_01_KelvoM.dat")), "START");
    EXPECT_EQ(ReadFile(path("qrm2_2012_04/qrm2_2012_04_01_KelvoM.kel")), "");

    // The same stream objects now write into the new day's files.
    *module.getOutputStreams(kReport)[0] << "april" << std::flush;
    EXPECT_EQ(ReadFile(path("qrm2_2012_04/qrm2_2012_04_01_KelvoM.kel")), "april");
}

TEST_F(ModuleBase, SwitchRetriesFilesThatFailedToOpenWithoutAClosingHook)
{
    const std::string folder = path("later");
    WriteFile(folder, "");  // the folder is blocked by a file at first
    RecordingModule module({folder}, &m_clock);
    testing::internal::CaptureStdout();
    module.addOutputStream(kPlot, false);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(module.getOutputStreams(kPlot)[0]->is_open());
    ASSERT_FALSE(module.isOutputOpen(kPlot, 0));

    ASSERT_EQ(::remove(folder.c_str()), 0);
    setDate(2012, 3, 6);
    module.switchOutputFiles();
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"after " + kPlot}));
    EXPECT_EQ(ReadFile(folder + "/qrm2_2012_03_06.sgplot"), "START");
}

TEST_F(ModuleBase, TextFilesAppendByDefaultAndTruncateWhenAModuleAsks)
{
    const struct {
        bool truncate;
        const char* plot;
    } cases[] = {{false, "yesterday's start|restart"}, {true, "restart"}};
    for (const auto& c : cases) {
        TempDir dir;
        WriteFile(dir.path() + "/qrm2_2012_03_05.sgplot", "yesterday's start|");
        ASSERT_TRUE(makePath(dir.path() + "/qrm2_2012_03"));
        WriteFile(dir.path() + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat", "old data");
        {
            RecordingModule module({dir.path()}, &m_clock);
            if (c.truncate) {
                module.setTextMode(std::ios_base::out | std::ios_base::trunc);
            }
            module.addOutputStream(kPlot, false);
            module.addOutputStream(kData, false);
            module.writeAll(kPlot, "restart");
        }
        EXPECT_EQ(ReadFile(dir.path() + "/qrm2_2012_03_05.sgplot"), c.plot) << c.truncate;
        EXPECT_EQ(ReadFile(dir.path() + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat"), "") << "data always rewritten";
        // A file that is not continued is never truncated: the earlier run's
        // file is kept beside the new one.
        EXPECT_EQ(ReadFile(dir.path() + "/qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat.run1"), "old data");
        EXPECT_EQ(FileExists(dir.path() + "/qrm2_2012_03_05.sgplot.run1"), c.truncate);
        if (c.truncate) {
            EXPECT_EQ(ReadFile(dir.path() + "/qrm2_2012_03_05.sgplot.run1"), "yesterday's start|");
        }
    }
}

TEST_F(ModuleBase, CloseAndDestructionCallNoHook)
{
    auto* module = new RecordingModule({m_dir.path()}, &m_clock);
    module->addOutputStream(kPlot, false);
    module->writeAll(kPlot, "x");
    module->closeOutputStreams();
    EXPECT_FALSE(module->getOutputStreams(kPlot)[0]->is_open());
    EXPECT_FALSE(module->isOutputOpen(kPlot, 0));
    module->addOutputStream(kData, false);
    CKelvoModule* base = module;
    EXPECT_TRUE(module->hooks.empty());
    delete base;  // through the base, as the service does
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05.sgplot")), "x");
}

// The day rule, on records of 5 March 2012 12:00 onwards (the files opened
// at 12:00). Only a record of a later date at most an hour after the last
// record written switches the files at once (midnight); any other date is
// kept out until three records in a row confirm it, a date no plant can send
// never names files.
struct DateStep {
    int year, month, day, hour;
    bool late;      // kept out of the files
    bool switched;  // the files moved to its date
};

struct DateSequence {
    const char* name;
    std::vector<DateStep> steps;
};

void PrintTo(const DateSequence& sequence, std::ostream* os)
{
    *os << sequence.name;
}

class DayInProgress : public ModuleBase, public ::testing::WithParamInterface<DateSequence> {};

TEST_P(DayInProgress, FollowsTheDayRule)
{
    RecordingModule module({m_dir.path()}, &m_clock);  // opened on 5 March
    module.addOutputStream(kPlot, true);
    for (const DateStep& step : GetParam().steps) {
        SCOPED_TRACE(std::to_string(step.year) + "-" + std::to_string(step.month) + "-" + std::to_string(step.day) +
                     " " + std::to_string(step.hour));
        module.hooks.clear();
        m_clock.updateCurrentTime(LocalStamp(step.year, step.month, step.day, step.hour, 0, 0));
        testing::internal::CaptureStdout();
        module.checkAndUpdateOutputPath();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(module.isLateRecord(), step.late);
        EXPECT_EQ(!module.hooks.empty(), step.switched);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, DayInProgress,
    ::testing::Values(
        DateSequence{"MidnightOfAnOrdinaryStream",
                     {{2012, 3, 5, 23, false, false}, {2012, 3, 6, 0, false, true}, {2012, 3, 6, 1, false, false}}},
        DateSequence{"LateRecordAcrossMidnight",
                     {{2012, 3, 5, 23, false, false},
                      {2012, 3, 6, 0, false, true},
                      {2012, 3, 5, 23, true, false},
                      {2012, 3, 6, 0, false, false}}},
        // One record stamped years ahead used to become the day in progress:
        // every later record was late and no file was written again.
        DateSequence{"OneRecordYearsAheadCostsOnlyItself",
                     {{2030, 1, 1, 12, true, false},
                      {2012, 3, 5, 13, false, false},
                      {2012, 3, 5, 23, false, false},
                      {2012, 3, 6, 0, false, true}}},
        DateSequence{"ARecordFarAheadIsConfirmedByThreeInARow",
                     {{2012, 3, 9, 12, true, false}, {2012, 3, 9, 12, true, false}, {2012, 3, 9, 13, false, true},
                      {2012, 3, 9, 14, false, false}}},
        DateSequence{"AGapBetweenTheFarRecordsStartsTheCountAgain",
                     {{2012, 3, 9, 12, true, false}, {2012, 3, 9, 14, true, false}, {2012, 3, 9, 14, true, false},
                      {2012, 3, 9, 15, false, true}}},
        DateSequence{"MonthGapToTheSameDayOfTheMonth",
                     {{2012, 4, 5, 12, true, false}, {2012, 4, 5, 12, true, false}, {2012, 4, 5, 12, false, true}}},
        DateSequence{"ClockSetBackStartsThatDayAgainOnceConfirmed",
                     {{2012, 3, 5, 23, false, false},
                      {2012, 3, 6, 0, false, true},
                      {2012, 3, 5, 10, true, false},
                      {2012, 3, 5, 10, true, false},
                      {2012, 3, 5, 11, false, true},
                      {2012, 3, 6, 0, true, false}}},
        DateSequence{"YesterdayAfterTheFirstDay", {{2012, 3, 4, 12, true, false}, {2012, 3, 5, 12, false, false}}},
        DateSequence{"TimesNoPlantCanSendNeverNameFiles",
                     {{1913, 1, 10, 12, true, false}, {1913, 1, 10, 12, true, false}, {1913, 1, 10, 12, true, false},
                      {2500, 1, 1, 12, true, false}, {2500, 1, 1, 12, true, false}, {2500, 1, 1, 12, true, false},
                      {2012, 3, 5, 13, false, false}}}),
    [](const ::testing::TestParamInfo<DateSequence>& info) { return std::string(info.param.name); });

// A producer whose clock runs years ahead for a while, its records hours
// apart: the first record says so at once, the run of them again at least
// once an hour with a count (it used to be said once, however long it
// lasted), and the confirmation of a new day (three records in a row, each
// within the hour) says how many were kept out.
TEST_F(ModuleBase, RecordsKeptOutAreSaidAgainAtLeastHourlyWithACount)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kPlot, true);
    testing::internal::CaptureStdout();
    const struct {
        int year, hour;
        double monotonic;
    } records[] = {{2030, 1, 10},   {1913, 2, 20},   {2030, 3, 3000},  {2030, 5, 3610},
                   {2030, 7, 3700}, {2030, 9, 7300}, {2030, 10, 7301}, {2030, 10, 7302}};
    for (const auto& record : records) {
        module.monotonic = record.monotonic;
        m_clock.updateCurrentTime(LocalStamp(record.year, 3, 5, record.hour, 0, 0));
        module.checkAndUpdateOutputPath();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Record of 2030.03.05_01:00:00 is far ahead of the day in progress 05.03.2012: computed and sent, "
              "not written to the files until later records confirm its day\n"
              "Still keeping records out of the files: 4 so far, the latest of 2030.03.05_05:00:00; the day in "
              "progress is 05.03.2012\n"
              "Still keeping records out of the files: 6 so far, the latest of 2030.03.05_09:00:00; the day in "
              "progress is 05.03.2012\n"
              "Records confirm the day 05.03.2030: its files are opened, 7 records were kept out of the files\n");
    EXPECT_TRUE(FileExists(path("qrm2_2030_03_05.sgplot")));
    EXPECT_FALSE(FileExists(path("qrm1913_03_05.sgplot")));
}

// Files opened under a time no plant can send (a life that took up a state
// whose last filed record had such a time) give the rule no day: the first
// record of a real date moves them to its own at once, instead of being
// held as if that time were a day.
TEST_F(ModuleBase, FilesOpenedUnderATimeNoPlantSendsMoveToTheFirstRealDate)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    setDate(2500, 1, 1);
    module.addOutputStream(kPlot, true);
    EXPECT_EQ(module.getDayRuleState().dayInProgress, 0);
    setDate(2012, 3, 5, 13);
    testing::internal::CaptureStdout();
    module.checkAndUpdateOutputPath();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(module.isLateRecord());
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05.sgplot")), "START");
    EXPECT_EQ(module.getDayRuleState().dayInProgress, 20120305);
}

TEST_F(ModuleBase, ARunOfLateRecordsIsSaidOnceAndTheDaysFilesStayAsTheyWere)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kPlot, true);
    setDate(2012, 3, 5, 23);
    module.checkAndUpdateOutputPath();
    setDate(2012, 3, 6, 0);
    module.checkAndUpdateOutputPath();
    const std::string day5 = ReadFile(path("qrm2_2012_03_05.sgplot"));
    const std::string day6 = ReadFile(path("qrm2_2012_03_06.sgplot"));

    testing::internal::CaptureStdout();
    for (int day : {5, 5, 6, 4}) {
        setDate(2012, 3, day, 23);
        module.checkAndUpdateOutputPath();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Record of 2012.03.05_23:00:00 is earlier than the day in progress 06.03.2012: computed and sent, "
              "not written to the files\n"
              "Record of 2012.03.04_23:00:00 is earlier than the day in progress 06.03.2012: computed and sent, "
              "not written to the files\n");
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05.sgplot")), day5);
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_06.sgplot")), day6);
    EXPECT_FALSE(FileExists(path("qrm2_2012_03_05.sgplot.run1")));
    EXPECT_FALSE(FileExists(path("qrm2_2012_03_04.sgplot")));
}

// Rewritten files are committed whole at the first record of every hour of
// the day in progress (never for a late record) and at the day's end; the
// module writes the day so far before each commit.
TEST_F(ModuleBase, RewrittenFilesAreCommittedAtEveryNewHourAndAtTheDaysEnd)
{
    setDate(2012, 3, 5, 10);
    RecordingModule module({m_dir.path()}, &m_clock);
    module.setRewritten(kData);
    module.addOutputStream(kData, true);
    module.addOutputStream(kPlot, true);
    const std::string data5 = path("qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat");
    EXPECT_EQ(ReadFile(data5), "START");

    struct {
        int day, hour;
        const char* data5;
    } steps[] = {{5, 10, "START"}, {5, 11, "STARTSNAP11"}, {5, 11, "STARTSNAP11"}, {5, 23, "STARTSNAP23"},
                 {6, 0, "STARTEND"},  // the day's end: the module's closing words, committed
                 {5, 23, "STARTEND"}, {6, 1, "STARTEND"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(std::to_string(step.day) + " " + std::to_string(step.hour));
        module.hooks.clear();
        setDate(2012, 3, step.day, step.hour);
        testing::internal::CaptureStdout();
        module.checkAndUpdateOutputPath();
        module.checkAndSnapshotOutputFiles();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadFile(data5), step.data5);
    }
    EXPECT_EQ(module.hooks, (std::vector<std::string>{"snapshot " + kData}));
    EXPECT_EQ(ReadFile(path("qrm2_2012_03/qrm2_2012_03_06_KelvoM.dat")), "STARTSNAP1");
    EXPECT_EQ(ReadFile(path("qrm2_2012_03_05.sgplot")), "STARTEND") << "appended files take no snapshot";
    EXPECT_FALSE(FileExists(path("qrm2_2012_03/qrm2_2012_03_06_KelvoM.dat.tmp")));
}

TEST_F(ModuleBase, UnknownSuffixHasNoStreams)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    module.addOutputStream(kPlot, false);
    EXPECT_THROW(module.getOutputStreams(kReport), std::out_of_range);
}

TEST_F(ModuleBase, GeneratedNamesFollowPrefixAndDate)
{
    RecordingModule module({m_dir.path()}, &m_clock);
    EXPECT_EQ(module.getPrefix(), "qrm2");
    EXPECT_EQ(module.formOutputDirByMonth(), "qrm2_2012_03");
    EXPECT_EQ(module.formOutputFilePrefix(), "qrm2_2012_03_05");
    module.setPrefix("station", 14);
    setDate(1999, 12, 31);
    EXPECT_EQ(module.getPrefix(), "station14");
    EXPECT_EQ(module.formOutputDirByMonth(), "station14_1999_12");
    EXPECT_EQ(module.formOutputFilePrefix(), "station14_1999_12_31");
    // The last local second a struct tm holds (in this zone, three hours
    // east): its year plus 1900 is no int (found by fuzzing).
    m_clock.updateCurrentTime(timespec{67768036191676799LL - 3 * 3600, 0});
    EXPECT_EQ(module.formOutputDirByMonth(), "station14_2147485547_12");
    EXPECT_EQ(module.formOutputFilePrefix(), "station14_2147485547_12_31");
}

TEST(MakePath, CreatesMissingParentsInOrder)
{
    TempDir dir;
    ASSERT_TRUE(makePath(dir.file("x")));
    EXPECT_TRUE(makePath(dir.file("x/y/z")));
    EXPECT_TRUE(isDirExist(dir.file("x/y")));
    EXPECT_TRUE(isDirExist(dir.file("x/y/z")));
    EXPECT_TRUE(makePath(dir.file("x/y/z"))) << "an existing directory is fine";
}

// An output folder given with a trailing slash ("out/new/") whose parent is
// missing too: the last mkdir finds the folder just made under the slashless
// name, which must count as success, or the day's reports land beside the
// month directory instead of in it.
TEST(MakePath, TrailingSlashAfterMissingParentsIsCreated)
{
    TempDir dir;
    EXPECT_TRUE(makePath(dir.file("p/q/")));
    EXPECT_TRUE(isDirExist(dir.file("p/q")));
    EXPECT_TRUE(makePath(dir.file("r/s//qrm2_2012_03")));
    EXPECT_TRUE(isDirExist(dir.file("r/s/qrm2_2012_03")));
}

TEST(MakePath, FailsOnAnythingThatIsNotADirectory)
{
    TempDir dir;
    WriteFile(dir.file("file"), "");
    EXPECT_FALSE(makePath(dir.file("file")));
    EXPECT_FALSE(makePath(dir.file("file/below")));
    EXPECT_FALSE(isDirExist(dir.file("file")));
    EXPECT_FALSE(isDirExist(dir.file("missing")));
    EXPECT_TRUE(isDirExist(dir.path()));
}
