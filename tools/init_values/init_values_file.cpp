/*
 * Builds the text of the initial values file and puts text at a path without the path ever holding
 * a partial file. InitValuesText writes the time stamp and then one value per line.
 * WriteFileAtomically writes the text into a unique temporary file beside the path, syncs it, and
 * then renames or links it to the path. On failure it removes the temporary. FolderOf gives the
 * folder to sync, and WriteAll pushes the bytes.
 */
#include "tools/init_values/init_values_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::string FolderOf(const std::string& path)
{
    // The folder that is opened and synced once the file has its name: "out/x.dat" gives "out",
    // "x.dat" gives "." and "/x.dat" gives "/".
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        // A write interrupted by a signal before it wrote anything is simply tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero count is treated as failure so that the loop cannot spin without making progress.
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string InitValuesText(int64_t seconds, const double (&values)[kChannelCount])
{
    std::string text = std::to_string(static_cast<long long>(seconds)) + "\n";
    for (double value : values) {
        if (std::isnan(value)) {
            text += "nan\n";  // the text the service compares a line with
            continue;
        }
        char number[40];
        // Without a format, to_chars gives the shortest text that reads back to the same double,
        // and the buffer leaves room to spare for any double.
        char* const end = std::to_chars(number, number + sizeof(number), value).ptr;
        text.append(number, end);
        text += '\n';
    }
    return text;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, bool replace, std::string& error)
{
    std::string temporary = path + ".XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    temporary = name.data();
    // The umask can only be read by setting it, so it is set to 0 and restored at once. mkstemp
    // creates the file with mode 0600, and fchmod widens it to 0644 less the mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool ok = ::fchmod(fd, 0644 & ~mask) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // errno is taken before close, which could change it.
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        error = "cannot write " + temporary + ": " + std::strerror(failure);
        ::unlink(temporary.c_str());
        return false;
    }
    // link() gives the name only when it is free: no moment in which another
    // program's file of that name could be overwritten.
    const bool named = replace ? ::rename(temporary.c_str(), path.c_str()) == 0
                               : ::link(temporary.c_str(), path.c_str()) == 0;
    // errno is kept before unlink can overwrite it.
    failure = errno;
    // After a rename the temporary name is already gone. After a link both names lead to the file,
    // so the temporary name is dropped; on any failure it is dropped as well.
    if (!replace || !named) {
        ::unlink(temporary.c_str());
    }
    if (!named) {
        error = failure == EEXIST ? path + " exists (--force replaces it)"
                                  : "cannot write " + path + ": " + std::strerror(failure);
        return false;
    }
    // Syncing the folder makes the new name itself durable. A failure here is ignored because the
    // file is already in place.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}
