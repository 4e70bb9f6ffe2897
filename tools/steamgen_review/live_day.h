#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_LIVE_DAY_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_LIVE_DAY_H

// Is the newest day of an output folder the one a running service is still
// writing? Then its plot file has no END trailer because the day is in
// progress, not because the service was interrupted.
//
// The monitor holds an exclusive flock on every output folder itself for as
// long as it runs, and the kernel drops the lock however the process ends
// (SIGKILL and power loss included). So where the folder is locked, a service
// runs on it. The review asks the kernel's lock table (/proc/locks) rather
// than trying the lock itself: a probe that took the lock, even shared and
// for a moment, could make a monitor starting in that moment refuse to run.
//
// Earlier versions locked a file kMonitorLockName in the folder instead;
// where that file exists and the folder is not locked, the answer is whether
// some process holds a lock on the file. A folder with neither lock falls
// back to the files' age: the newest day is in progress when its plot file or
// run log was written within the last few minutes (the service writes a plot
// moment every minute while it has complete input).

#include <ctime>
#include <string>

#include "tools/steamgen_review/output_folder.h"

// The lock file of earlier versions in each output folder.
constexpr const char* kMonitorLockName = "steamgen_service.lock";
// Time since the newest write after which a folder that nobody locks is
// taken as no longer written.
constexpr int kRecentWriteSeconds = 5 * 60;

struct LiveDay {
    bool live = false;
    std::string how;  // in words, for the summary: "the service holds its lock on the folder"
};

// newest: the folder's newest day. now: the wall clock (a parameter for tests).
LiveDay FindLiveDay(const std::string& folder, const DayFiles& newest, std::time_t now);

// Whether any process holds a flock or POSIX lock on the file or folder;
// false when it or the lock table cannot be read.
bool FileIsLocked(const std::string& path);

#endif
