// The day the service is still writing is in progress, not interrupted: known
// from the lock the monitor holds on its folder (or an earlier version's on its
// lock file), or, in a folder nobody locks, from files written within the
// last minutes. An earlier day
// without its trailer is still interrupted.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/live_day.h"
#include "tools/steamgen_review/review_program.h"

namespace {

// no lock at all; the folder held by a monitor; an earlier version's lock
// file, held or left behind
enum class Lock { None, Folder, FileHeld, FileLeft };

struct LiveCase {
    const char* name;
    Lock lock;
    bool freshFiles;  // the newest day's plot file was written just now
    bool live;        // expected for the newest day
};

void PrintTo(const LiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveDayCases : public ::testing::TestWithParam<LiveCase> {};

// Two days without their trailer: the 14th (the service died that day) and
// the 15th, the newest.
TEST_P(LiveDayCases, NewestDayWithoutTrailerIsInProgressOnlyWhileWritten)
{
    const LiveCase& c = GetParam();
    TempDir dir;
    ScopedTimeZone zone("UTC0");
    fixture::WriteDay(dir.path(), "qrm2_2024_03_14", "START\n" + fixture::QuietMinutes({0, 1}), "", "");
    fixture::WriteDay(dir.path(), "qrm2_2024_03_15", "START\n" + fixture::QuietMinutes({0, 1, 2}), "", "");
    if (c.freshFiles) {
        fixture::SetModified(dir.file("qrm2_2024_03_15.sgplot"), static_cast<long>(std::time(nullptr)) - 30);
    }
    int lockFd = -1;
    if (c.lock == Lock::Folder) {
        lockFd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else if (c.lock != Lock::None) {
        lockFd = ::open(dir.file(kMonitorLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    }
    if (c.lock != Lock::None) {
        ASSERT_GE(lockFd, 0);
    }
    if (c.lock == Lock::Folder || c.lock == Lock::FileHeld) {
        ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    }

    std::vector<std::string> args = {"steamgen_review", dir.path()};
    std::vector<char*> argv = {&args[0][0], &args[1][0], nullptr};
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(ReviewMain(2, argv.data(), out, err), kReviewSuccess) << err.str();
    if (lockFd >= 0) {
        ::close(lockFd);
    }
    const std::string summary = out.str();
    EXPECT_NE(summary.find("2024-03-14 (qrm2_2024_03_14), UTC+00:00: interrupted"), std::string::npos) << summary;
    const bool inProgress =
        summary.find("2024-03-15 (qrm2_2024_03_15), UTC+00:00: in progress up to 00:02:00") != std::string::npos;
    const bool interrupted =
        summary.find("2024-03-15 (qrm2_2024_03_15), UTC+00:00: interrupted") != std::string::npos;
    EXPECT_EQ(inProgress, c.live) << summary;
    EXPECT_EQ(interrupted, !c.live) << summary;
    // Only an interrupted day is warned about.
    EXPECT_EQ(err.str().find("qrm2_2024_03_15.sgplot: no END trailer") == std::string::npos, c.live) << err.str();
}

const LiveCase kLiveCases[] = {
    {"FolderLockedByTheMonitor", Lock::Folder, false, true},
    {"LockFileHeldByAnEarlierMonitor", Lock::FileHeld, false, true},
    // An earlier version's lock file answers for itself: nobody holds it, so
    // no service runs, however fresh the files.
    {"LockFileNobodyHolds", Lock::FileLeft, true, false},
    {"NoLockFreshFiles", Lock::None, true, true},
    {"NoLockOldFiles", Lock::None, false, false},
};

INSTANTIATE_TEST_SUITE_P(Folders, LiveDayCases, ::testing::ValuesIn(kLiveCases),
                         [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

// The kernel's lock table tells a held lock from a released one (the
// monitor's lock goes with its process, however it ends), on a folder as on
// a file.
TEST(LiveDay, LockTableTellsHeldFromReleased)
{
    TempDir dir;
    const std::string file = dir.file(kMonitorLockName);
    WriteFile(file, "");
    for (const std::string& lock : {dir.path(), file}) {
        SCOPED_TRACE(lock);
        EXPECT_FALSE(FileIsLocked(lock));
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        EXPECT_TRUE(FileIsLocked(lock));
        EXPECT_TRUE(FileIsLocked(lock));
        ::close(fd);
        EXPECT_FALSE(FileIsLocked(lock));
    }
}

}  // namespace
