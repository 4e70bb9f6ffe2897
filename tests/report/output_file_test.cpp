#include "service/report/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/test_support.h"

namespace {

// One day's file in a scratch folder, on a file layer that faults can be put
// in front of. Console lines are collected per test.
class OutputFileTest : public ::testing::Test {
protected:
    OutputFileTest() { testing::internal::CaptureStdout(); }
    ~OutputFileTest() override
    {
        if (!m_consoleTaken) {
            testing::internal::GetCapturedStdout();
        }
    }

    std::string console()
    {
        m_consoleTaken = true;
        return testing::internal::GetCapturedStdout();
    }
    std::unique_ptr<COutputFile> make(COutputFile::Kind kind, bool continueExisting = false)
    {
        return std::unique_ptr<COutputFile>(new COutputFile(fs, kind, continueExisting));
    }
    // One write moment of an appended file.
    static void moment(COutputFile& file, const std::string& label, const std::string& text)
    {
        file.beginWrite(label);
        file.stream() << text << std::endl;
        file.endWrite(label);
    }
    static void openWithHeader(COutputFile& file, const std::string& path, const std::string& header)
    {
        file.open(path);
        file.stream() << header << std::flush;
        file.endHeader();
    }

    TempDir dir;
    const std::string folder = dir.file("out");
    const std::string path = folder + "/day.txt";
    FaultyFileSystem fs;
    bool m_consoleTaken = false;
};

// --- Rewritten files -------------------------------------------------------

struct CommitFault {
    const char* name;
    unsigned operations;
    int error;
    const char* line;  // the fault line, after "<verb> file <path>"
};

void PrintTo(const CommitFault& fault, std::ostream* os)
{
    *os << fault.name;
}

class RewrittenFileFault : public OutputFileTest, public ::testing::WithParamInterface<CommitFault> {};

// Whatever step of a commit fails, the file keeps the previous commit whole,
// no temporary file stays behind, the fault is said once, and the first
// commit that works says so and writes everything.
TEST_P(RewrittenFileFault, KeepsThePreviousCommitAndWritesEverythingWhenItWorksAgain)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kRewritten);
    openWithHeader(*file, path, "date|");
    file->stream() << "morning" << std::flush;
    file->commit();
    ASSERT_EQ(ReadFile(path), "date|morning");

    fs.fail(folder, GetParam().operations, GetParam().error);
    for (const char* body : {"noon", "afternoon"}) {
        file->stream() << body << std::flush;
        file->commit();
        EXPECT_EQ(ReadFile(path), "date|morning") << body;
        EXPECT_FALSE(FileExists(path + ".tmp"));
    }
    fs.heal();
    file->stream() << "evening" << std::flush;
    file->commit();
    EXPECT_EQ(ReadFile(path), "date|evening");
    file->close();

    EXPECT_EQ(console(), std::string(GetParam().line) + " file " + path + ", error: " + std::strerror(GetParam().error) +
                             "\nFile " + path + " is written again\n");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, RewrittenFileFault,
    ::testing::Values(CommitFault{"TemporaryFileCannotBeCreated", FaultyFileSystem::kOpen, EACCES, "Cannot open"},
                      CommitFault{"DiskFull", FaultyFileSystem::kAppend, ENOSPC, "Cannot write"},
                      CommitFault{"SyncFails", FaultyFileSystem::kSync, EIO, "Cannot write"},
                      CommitFault{"RenameFails", FaultyFileSystem::kRename, EACCES, "Cannot write"}),
    [](const ::testing::TestParamInfo<CommitFault>& info) { return std::string(info.param.name); });

// What a user who may write the output folder could plant where the service
// is about to write: a link to a file the service must never touch, or a
// FIFO that would hold the service in open() for ever. The hourly commit
// (temporary file) and an appended file continued from an earlier run are
// never opened through either: the victim keeps its bytes, the planted
// entry stays as it was, and the fault is one line.
struct PlantedEntry {
    const char* name;
    bool fifo;          // else a symbolic link to the victim
    bool temporary;     // planted at "<path>.tmp" of a rewritten file, else at the path of an appended one
    int error;
};

void PrintTo(const PlantedEntry& entry, std::ostream* os)
{
    *os << entry.name;
}

class PlantedFileEntry : public OutputFileTest, public ::testing::WithParamInterface<PlantedEntry> {};

TEST_P(PlantedFileEntry, IsNeverWrittenThroughNorWaitedOn)
{
    const PlantedEntry& c = GetParam();
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    const std::string victim = dir.file("victim");
    WriteFile(victim, "root only");
    const std::string planted = c.temporary ? path + ".tmp" : path;
    if (c.fifo) {
        ASSERT_EQ(mkfifo(planted.c_str(), 0666), 0);
    } else {
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
    }

    std::unique_ptr<COutputFile> file = make(c.temporary ? COutputFile::Kind::kRewritten : COutputFile::Kind::kAppended,
                                             !c.temporary);
    openWithHeader(*file, path, "header|");
    file->stream() << "the day" << std::flush;
    file->commit();
    file->close();

    EXPECT_EQ(ReadFile(victim), "root only");
    struct stat info {};
    ASSERT_EQ(lstat(planted.c_str(), &info), 0) << "the planted entry stays";
    EXPECT_EQ(c.fifo ? S_ISFIFO(info.st_mode) : S_ISLNK(info.st_mode), true);
    EXPECT_EQ(CountOf(console(), "Cannot open file " + path + ", error: " + std::strerror(c.error) + "\n"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, PlantedFileEntry,
    ::testing::Values(PlantedEntry{"LinkAtTheTemporaryName", false, true, EEXIST},
                      PlantedEntry{"FifoAtTheTemporaryName", true, true, EEXIST},
                      PlantedEntry{"LinkAtAContinuedFile", false, false, ELOOP},
                      PlantedEntry{"FifoAtAContinuedFile", true, false, ENXIO}),
    [](const ::testing::TestParamInfo<PlantedEntry>& info) { return std::string(info.param.name); });

// A trailer, and a write moment, reach the file in one write however long
// they are: a crash leaves them whole or absent, never cut after a line.
TEST_F(OutputFileTest, TrailerAndMomentLongerThanTheBufferAreOneWriteEach)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kAppended);
    openWithHeader(*file, path, "START\n");
    const std::string line(100, 'x');
    const int before = fs.appends(path);
    file->beginWrite("60");
    for (int i = 0; i < 100; ++i) {
        file->stream() << line << std::endl;
    }
    file->endWrite("60");
    EXPECT_EQ(fs.appends(path) - before, 1);
    file->beginTrailer();
    file->stream() << "END" << std::endl << path << std::endl;
    for (int i = 0; i < 100; ++i) {
        file->stream() << "MISSING;" << line << std::endl;
    }
    file->endTrailer();
    file->close();
    EXPECT_EQ(fs.appends(path) - before, 2);
    const std::string contents = ReadFile(path);
    EXPECT_EQ(contents.size(), 6u + 100 * 101 + 4 + path.size() + 1 + 100 * 109);
    EXPECT_EQ(console(), "");
}

// A month folder swapped for a link after the day's files were opened: the
// next commit goes nowhere near the link's target.
TEST_F(OutputFileTest, OwnFolderReplacedByALinkIsNotWrittenThrough)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kRewritten);
    file->open(path, true);
    file->stream() << "h|" << std::flush;
    file->endHeader();
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(std::system(("mkdir " + elsewhere + " && mv " + folder + " " + dir.file("moved") + " && ln -s " +
                           elsewhere + " " + folder)
                              .c_str()),
              0);
    file->stream() << "noon" << std::flush;
    file->commit();
    EXPECT_FALSE(FileExists(elsewhere + "/day.txt"));
    EXPECT_FALSE(FileExists(elsewhere + "/day.txt.tmp"));
    EXPECT_EQ(ReadFile(dir.file("moved/day.txt")), "h|");
    EXPECT_EQ(console(), "Cannot open file " + path + ", error: " + std::strerror(ELOOP) + "\n");
}

TEST_F(OutputFileTest, RewrittenFileWhoseFolderWasRemovedIsWrittenIntoANewOne)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kRewritten);
    openWithHeader(*file, path, "h|");
    ASSERT_EQ(std::system(("rm -r " + folder).c_str()), 0);
    file->stream() << "all of the day" << std::flush;
    file->commit();
    EXPECT_EQ(ReadFile(path), "h|all of the day");
    EXPECT_EQ(console(), "");
}

// A day that ends while its file cannot be written: its last contents are
// kept and written by a later commit, of the next day's file.
TEST_F(OutputFileTest, ContentsThatFailAtCloseAreWrittenByALaterCommit)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kRewritten);
    openWithHeader(*file, path, "05|");
    fs.fail(folder, FaultyFileSystem::kAppend, ENOSPC);
    file->stream() << "whole day" << std::flush;
    file->close();
    EXPECT_EQ(ReadFile(path), "05|");

    const std::string next = folder + "/next.txt";
    openWithHeader(*file, next, "06|");  // still failing
    EXPECT_FALSE(FileExists(next));
    fs.heal();
    file->commit();
    EXPECT_EQ(ReadFile(path), "05|whole day");
    EXPECT_EQ(ReadFile(next), "06|");
    EXPECT_EQ(console(), "Cannot write file " + path + ", error: No space left on device\n" +  //
                             "Cannot write file " + next + ", error: No space left on device\n" +  //
                             "File " + path + " is written again\n" +                              //
                             "File " + next + " is written again\n");
}

// A day the files leave and come back to (a producer clock set back across
// midnight and on again) while the disk is full: both visits' last contents
// wait for the same path, and neither may be written over the other, nor
// over what the day's file holds by then.
TEST_F(OutputFileTest, TwoVisitsOfADayThatFailAtCloseAreBothKept)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kRewritten);
    const std::string other = folder + "/other.txt";
    openWithHeader(*file, path, "15|");
    fs.fail(folder, FaultyFileSystem::kAppend, ENOSPC);
    file->stream() << "first visit" << std::flush;
    file->close();
    openWithHeader(*file, other, "14|");
    file->close();
    openWithHeader(*file, path, "15|");
    file->stream() << "second visit" << std::flush;
    file->close();
    openWithHeader(*file, other, "14|");  // still failing
    fs.heal();
    file->stream() << "again" << std::flush;
    file->commit();
    file->close();
    const std::string lines = console();

    // The first visit's header commit, kept aside when the second visit
    // began, then the first visit's day, then the second's; the other day's
    // first visit (its header) kept aside by the one still open.
    EXPECT_EQ(ReadFile(path + ".run1"), "15|");
    EXPECT_EQ(ReadFile(path + ".run2"), "15|first visit");
    EXPECT_EQ(ReadFile(path), "15|second visit");
    EXPECT_EQ(ReadFile(other + ".run1"), "14|");
    EXPECT_EQ(ReadFile(other), "14|again");
    EXPECT_FALSE(FileExists(path + ".run3"));
    EXPECT_EQ(CountOf(lines, "File " + path + " is written again\n"), 2);
}

// --- Appended files --------------------------------------------------------

TEST_F(OutputFileTest, AppendedFileCutInTheMiddleOfAMomentIsCutBackToItsLastWholeMoment)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kAppended);
    openWithHeader(*file, path, "START\n");
    moment(*file, "60", "a1\na2");
    fs.fail(path, FaultyFileSystem::kAppend, EIO, 4);  // "b1\nb" reaches the disk
    moment(*file, "120", "b1\nb2");
    EXPECT_EQ(ReadFile(path), "START\na1\na2\nb1\nb");
    moment(*file, "180", "c1\nc2");
    fs.heal();
    moment(*file, "240", "d1\nd2");
    moment(*file, "300", "e1\ne2");
    file->close();

    EXPECT_EQ(ReadFile(path), "START\na1\na2\nd1\nd2\ne1\ne2\n");
    ASSERT_EQ(file->missedWrites().size(), 1u);
    EXPECT_EQ(file->missedWrites()[0].first, "120");
    EXPECT_EQ(file->missedWrites()[0].last, "180");
    EXPECT_EQ(file->missedWrites()[0].count, 2);
    EXPECT_EQ(console(), "Cannot write file " + path + ", error: Input/output error\n" +  //
                             "File " + path + " is written again, 2 writes missing\n");
}

TEST_F(OutputFileTest, AppendedFileThatCouldNotBeCreatedIsCreatedWithItsHeaderLater)
{
    fs.fail(folder, FaultyFileSystem::kReadOnly, EACCES);
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kAppended);
    openWithHeader(*file, path, "START\n");
    EXPECT_FALSE(file->isOpen());
    moment(*file, "60", "a");
    moment(*file, "120", "b");
    fs.heal();
    moment(*file, "180", "c");
    moment(*file, "240", "d");
    fs.fail(path, FaultyFileSystem::kAppend, ENOSPC);
    moment(*file, "300", "e");
    fs.heal();
    moment(*file, "360", "f");

    EXPECT_TRUE(file->isOpen());
    EXPECT_EQ(ReadFile(path), "START\nc\nd\nf\n");
    ASSERT_EQ(file->missedWrites().size(), 2u);
    EXPECT_EQ(file->missedWrites()[0].first, "60");
    EXPECT_EQ(file->missedWrites()[0].last, "120");
    EXPECT_EQ(file->missedWrites()[1].first, "300");
    EXPECT_EQ(file->missedWrites()[1].count, 1);
    EXPECT_EQ(console(), "Cannot open file " + path + ", error: Permission denied\n" +            //
                             "File " + path + " is written again, 2 writes missing\n" +          //
                             "Cannot write file " + path + ", error: No space left on device\n" +  //
                             "File " + path + " is written again, 3 writes missing\n");
}

// Writes into a removed file's descriptor succeed and are lost: the file
// notices at its next write moment and starts anew.
TEST_F(OutputFileTest, RemovedAppendedFileIsCreatedAnewAndWhatItHeldCountsMissing)
{
    std::unique_ptr<COutputFile> file = make(COutputFile::Kind::kAppended);
    openWithHeader(*file, path, "START\n");
    moment(*file, "60", "a");
    moment(*file, "120", "b");
    ASSERT_EQ(std::system(("rm -r " + folder).c_str()), 0);
    moment(*file, "180", "c");

    EXPECT_EQ(ReadFile(path), "START\nc\n");
    ASSERT_EQ(file->missedWrites().size(), 1u);
    EXPECT_EQ(file->missedWrites()[0].first, "60");
    EXPECT_EQ(file->missedWrites()[0].last, "120");
    EXPECT_EQ(file->missedWrites()[0].count, 2);
    EXPECT_EQ(console(), "Cannot write file " + path + ", error: No such file or directory\n" +  //
                             "File " + path + " is written again, 2 writes missing\n");
}

// --- Earlier files of the day ----------------------------------------------

struct EarlierFile {
    const char* name;
    COutputFile::Kind kind;
    bool continueExisting;
    const char* run1;  // contents of "<path>.run1" afterwards; nullptr: none
    const char* file;  // contents of the file afterwards
};

void PrintTo(const EarlierFile& earlier, std::ostream* os)
{
    *os << earlier.name;
}

class EarlierFiles : public OutputFileTest, public ::testing::WithParamInterface<EarlierFile> {};

// A restart on the same day: what the earlier run wrote is kept byte for
// byte under the first free ".runN", a stale temporary file of an interrupted
// commit goes, and nothing is truncated.
TEST_P(EarlierFiles, AreKeptUnderTheFirstFreeRunNumber)
{
    ASSERT_EQ(CreateDirectories(fs, folder), 0);
    WriteFile(path, "earlier run\n");
    WriteFile(path + ".run2", "a run kept before\n");
    WriteFile(path + ".tmp", "half a commi");
    std::unique_ptr<COutputFile> file = make(GetParam().kind, GetParam().continueExisting);
    openWithHeader(*file, path, "new\n");
    file->close();

    EXPECT_EQ(ReadFile(path), GetParam().file);
    if (GetParam().run1 != nullptr) {
        EXPECT_EQ(ReadFile(path + ".run1"), GetParam().run1);
    } else {
        EXPECT_FALSE(FileExists(path + ".run1"));
    }
    EXPECT_EQ(ReadFile(path + ".run2"), "a run kept before\n");
    EXPECT_FALSE(FileExists(path + ".run3"));
    EXPECT_EQ(console(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EarlierFiles,
    ::testing::Values(EarlierFile{"Rewritten", COutputFile::Kind::kRewritten, false, "earlier run\n", "new\n"},
                      EarlierFile{"Appended", COutputFile::Kind::kAppended, false, "earlier run\n", "new\n"},
                      EarlierFile{"AppendedContinuing", COutputFile::Kind::kAppended, true, nullptr,
                                  "earlier run\nnew\n"}),
    [](const ::testing::TestParamInfo<EarlierFile>& info) { return std::string(info.param.name); });

TEST_F(OutputFileTest, AnEarlierFileThatCannotBeKeptAsideIsNeverOverwritten)
{
    ASSERT_EQ(CreateDirectories(fs, folder), 0);
    WriteFile(path, "earlier run\n");
    fs.fail(path, FaultyFileSystem::kRename, EBUSY);
    for (COutputFile::Kind kind : {COutputFile::Kind::kAppended, COutputFile::Kind::kRewritten}) {
        std::unique_ptr<COutputFile> file = make(kind);
        openWithHeader(*file, path, "new\n");
        file->close();
        EXPECT_EQ(ReadFile(path), "earlier run\n");
    }
    EXPECT_EQ(CountOf(console(), "Cannot open file " + path + ", error: Device or resource busy\n"), 2);
}

}  // namespace
