#include "tools/output_recorder/day_rule_resume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "records/result_day_files.h"
#include "tools/output_recorder/own_day_file.h"

namespace {

// Far more than one result line: the last whole line lies within it.
constexpr std::size_t kTailBytes = 64 * 1024;

bool LaterThan(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The first column (time_sec) of the file's last whole line after its
// header; false when it has none.
bool LastRecordSecond(const std::string& path, int64_t& second)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat status {};
    std::string tail;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t size = status.st_size;
        const off_t from = size > static_cast<off_t>(kTailBytes) ? size - static_cast<off_t>(kTailBytes) : 0;
        tail.resize(static_cast<std::size_t>(size - from));
        const ssize_t got = pread(fd, &tail[0], tail.size(), from);
        tail.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    const std::size_t end = tail.rfind('\n');
    if (end == std::string::npos || end == 0) {
        return false;
    }
    const std::size_t start = tail.rfind('\n', end - 1);
    if (start == std::string::npos) {
        return false;  // the header is the only whole line, or the tail began inside the last one
    }
    const char* text = tail.c_str() + start + 1;
    char* after = nullptr;
    const long long value = std::strtoll(text, &after, 10);
    if (after == text || *after != ',') {
        return false;
    }
    second = value;
    return true;
}

}  // namespace

bool ResumeDayRule(const std::string& folder, CDayRuleState& state, std::string& source)
{
    CDayFiles files;
    std::string error;
    if (!ListDayFiles(folder, files, error)) {
        return false;
    }
    // Newest first: a day file a kill left with its header alone (the day
    // had just begun) says nothing, the one before it does.
    std::vector<std::pair<struct timespec, std::string>> written;
    for (const std::string& day : files.growing) {
        const std::string path = folder + "/" + DayFileName(day, false);
        std::string why;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && DayFileOwner(path, false, why) == DayFileOwnership::kOwn) {
            written.emplace_back(status.st_mtim, day);
        }
    }
    std::sort(written.begin(), written.end(),
              [](const auto& a, const auto& b) { return LaterThan(a.first, b.first); });
    for (const auto& file : written) {
        const std::string path = folder + "/" + DayFileName(file.second, false);
        CDayRuleState resumed;
        if (!LastRecordSecond(path, resumed.lastFiledSecond)) {
            continue;
        }
        resumed.dayInProgress = DayRuleNumber(file.second);
        resumed.candidateSecond = resumed.lastFiledSecond;
        std::string problem;
        if (!DayRuleStateValid(resumed, problem)) {
            return false;
        }
        state = resumed;
        source = path;
        return true;
    }
    return false;
}
