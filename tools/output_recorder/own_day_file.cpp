#include "tools/output_recorder/own_day_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/output_recorder/result_csv.h"

namespace {

std::string KindOf(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return "a symbolic link";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a device";
}

// Up to size bytes from the start of the open file, through gzip when
// finished. False with why set when it cannot be read as such.
bool ReadStart(int fd, bool finished, std::size_t size, std::string& start, std::string& why)
{
    std::vector<char> buffer(size);
    if (!finished) {
        const ssize_t got = ::pread(fd, buffer.data(), size, 0);
        if (got < 0) {
            why = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        start.assign(buffer.data(), static_cast<std::size_t>(got));
        return true;
    }
    const int copy = ::dup(fd);
    gzFile in = copy >= 0 ? gzdopen(copy, "rb") : nullptr;
    if (in == nullptr) {
        if (copy >= 0) {
            ::close(copy);
        }
        why = "cannot be read";
        return false;
    }
    const int got = gzread(in, buffer.data(), static_cast<unsigned>(size));
    const bool gzip = gzdirect(in) == 0;
    gzclose(in);
    if (!gzip || got < 0) {
        why = gzip ? "not a whole gzip file" : "not a gzip file";
        return false;
    }
    start.assign(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

}  // namespace

DayFileOwnership DayFileOwner(const std::string& path, bool finished, std::string& why)
{
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT) {
            return DayFileOwnership::kNone;
        }
        why = std::string("cannot be looked at: ") + std::strerror(errno);
        return DayFileOwnership::kForeign;
    }
    if (!S_ISREG(entry.st_mode)) {
        why = KindOf(entry.st_mode);
        return DayFileOwnership::kForeign;
    }
    if (entry.st_uid != ::geteuid()) {
        why = "owned by user " + std::to_string(entry.st_uid);
        return DayFileOwnership::kForeign;
    }
    // Non-blocking: the entry may have become a FIFO since the lstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || opened.st_dev != entry.st_dev || opened.st_ino != entry.st_ino) {
        why = "changed while it was looked at";
        if (fd >= 0) {
            ::close(fd);
        }
        return DayFileOwnership::kForeign;
    }
    const std::string header = ResultCsvHeader() + "\n";
    std::string start;
    const bool read = ReadStart(fd, finished, header.size(), start, why);
    ::close(fd);
    if (!read) {
        return DayFileOwnership::kUnreadable;
    }
    // A growing day cut inside its header by a crash is still the recorder's
    // (the appender cuts the torn line away); a finished one is whole.
    const bool whole = start == header;
    const bool cutShort = !finished && start.size() < header.size() && header.compare(0, start.size(), start) == 0;
    if (!whole && !cutShort) {
        why = "another table: its first line is not this recorder's header";
        return DayFileOwnership::kForeign;
    }
    return DayFileOwnership::kOwn;
}
