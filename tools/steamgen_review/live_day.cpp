#include "tools/steamgen_review/live_day.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// The plot file of the day's current run has its END trailer: the day was
// closed, whatever runs now.
bool EndsWithTrailer(const std::string& plot)
{
    std::ifstream in(plot, std::ios::binary);
    if (!in) {
        return false;
    }
    // The trailer is "END", the path line and possibly a few MISSING lines:
    // it lies in the file's last few kilobytes.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff tail = std::min<std::streamoff>(size, 64 * 1024);
    in.seekg(size - tail);
    std::string text(static_cast<std::size_t>(tail), '\0');
    in.read(&text[0], tail);
    return text.rfind("\nEND\n") != std::string::npos || text.compare(0, 4, "END\n") == 0;
}

}  // namespace

bool FileIsLocked(const std::string& path)
{
    struct stat file {};
    if (::stat(path.c_str(), &file) != 0) {
        return false;
    }
    char device[64];
    std::snprintf(device, sizeof(device), "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 31358 fe:00:10954147 0 EOF"; a lock some
    // process waits for is listed with "->" and is not held.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        if (fields >> number >> kind && kind != "->" && fields >> mode >> access >> pid >> where && where == device) {
            return true;
        }
    }
    return false;
}

LiveDay FindLiveDay(const std::string& folder, const DayFiles& newest, std::time_t now)
{
    LiveDay live;
    const RunFiles* current = nullptr;
    for (const RunFiles& run : newest.runs) {
        if (run.current) {
            current = &run;
        }
    }
    if (current == nullptr && newest.runLog.empty()) {
        return live;
    }
    if (current != nullptr && !current->plot.empty() && EndsWithTrailer(current->plot)) {
        return live;  // closed by the service
    }
    if (FileIsLocked(folder)) {
        live.live = true;
        live.how = "the service holds its lock on the folder";
        return live;
    }
    const std::string lock = folder + "/" + kMonitorLockName;
    struct stat status {};
    if (::lstat(lock.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        live.live = FileIsLocked(lock);
        if (live.live) {
            live.how = "an earlier version of the service holds its lock file " + std::string(kMonitorLockName);
        }
        return live;
    }
    std::time_t newestWrite = 0;
    for (const std::string* path : {current != nullptr ? &current->plot : nullptr, &newest.runLog}) {
        if (path != nullptr && !path->empty() && ::stat(path->c_str(), &status) == 0) {
            newestWrite = std::max(newestWrite, status.st_mtime);
        }
    }
    const std::time_t age = now - newestWrite;
    if (newestWrite > 0 && age >= -kRecentWriteSeconds && age <= kRecentWriteSeconds) {
        live.live = true;
        live.how = "its files were written " + std::to_string(age < 0 ? 0 : age) +
                   " s ago (nobody locks the folder)";
    }
    return live;
}
