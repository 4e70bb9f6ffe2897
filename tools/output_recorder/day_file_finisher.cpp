/*
 * Turns a day's plain CSV into a gzip file in slices, and can turn one back. start() opens the
 * plain file, measures its whole lines, creates "<finished>.tmp" and starts a gzip deflate stream.
 * Each step() reads those lines up to a byte budget and drives deflate through writeOut(). Once
 * everything is read, complete() syncs and closes the temporary file, renames it over the finished
 * name, syncs the folder, removes the plain file and syncs again. fail() records the message, and
 * abandon() releases the stream, both descriptors and any temporary file still ours. ExpandDayFile
 * does the reverse in one call through zlib's gz reader, with the same temporary file and rename.
 */
#include "tools/output_recorder/day_file_finisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// kChunk is the read buffer for step() and ExpandDayFile; writeOut()'s output buffer is a quarter
// of it, on the stack.
constexpr std::size_t kChunk = 256 * 1024;
// zlib's default trade: a day of results shrinks about threefold in a
// fraction of the time the higher levels take.
constexpr int kLevel = Z_DEFAULT_COMPRESSION;
// 15 bits of window, plus 16: a gzip header and trailer instead of zlib's.
constexpr int kGzipWindowBits = 15 + 16;

// Examples: "a/b.csv" gives "a", "b.csv" gives ".", and "/b.csv" gives "/".
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A write that returns 0 is reported as EIO, so the caller's strerror(errno) has a real cause.
bool WriteAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Only EINTR is retried. The result is 0 at end of file and -1 with errno on an error.
ssize_t ReadSome(int fd, void* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

// A new file of ours: a leftover of that name is an earlier unfinished
// write and goes first; a link or anything else there makes it fail.
int CreateTemporary(const std::string& path)
{
    // lstat does not follow links, so only a regular file is removed. A link or anything else
    // stays at the name, and O_EXCL then makes the open fail.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
        ::unlink(path.c_str());
    }
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

int OpenRegularForReading(const std::string& path, struct stat& status)
{
    // Non-blocking: a FIFO put at the name would otherwise hold the open
    // until somebody writes to it (no effect on a regular file).
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // A file that is not regular reports EINVAL; errno is saved before close() can change it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int error = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

int SyncFolder(const std::string& folder)
{
    // O_DIRECTORY makes the open fail for anything but a directory. The result is 0 on success or
    // the errno value.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Scans backward from size in 4096-byte blocks for the last '\n'. Example: size 10000 with the
// last line end at offset 9000. The first block starts at 5904, the line end is found at i = 3097,
// and length is 5904 + 3097 = 9001. size must be the file's length: a read that ends early returns
// false.
bool WholeLinesLength(int fd, std::size_t size, std::size_t& length)
{
    char buffer[4096];
    std::size_t end = size;
    while (end > 0) {
        const std::size_t count = end < sizeof(buffer) ? end : sizeof(buffer);
        const std::size_t from = end - count;
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::pread(fd, buffer + got, count - got, static_cast<off_t>(from + got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            got += static_cast<std::size_t>(n);
        }
        for (std::size_t i = count; i > 0; --i) {
            if (buffer[i - 1] == '\n') {
                length = from + i;
                return true;
            }
        }
        end = from;
    }
    // No line end anywhere, including in an empty file, gives 0.
    length = 0;
    return true;
}

CDayFileFinisher::~CDayFileFinisher()
{
    abandon();
}

bool CDayFileFinisher::start(const std::string& plainPath, const std::string& finishedPath)
{
    // Starting again abandons any earlier finish, removing its temporary file.
    abandon();
    m_plainPath = plainPath;
    m_finishedPath = finishedPath;
    m_temporaryPath = finishedPath + ".tmp";
    m_read = m_written = m_dropped = m_wholeLines = 0;
    m_error.clear();
    struct stat status {};
    m_plain = OpenRegularForReading(plainPath, status);
    if (m_plain < 0) {
        fail("cannot open " + plainPath, errno);
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    if (!WholeLinesLength(m_plain, size, m_wholeLines)) {
        fail("cannot read " + plainPath, errno);
        return false;
    }
    // Bytes after the last line end are never read, so the gzip file holds only whole lines.
    m_dropped = size - m_wholeLines;
    m_temporary = CreateTemporary(m_temporaryPath);
    if (m_temporary < 0) {
        fail("cannot create " + m_temporaryPath, errno);
        return false;
    }
    m_temporaryMade = true;
    // Window bits 31 write a gzip header and trailer; memLevel 8 is zlib's default.
    if (deflateInit2(&m_stream, kLevel, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fail("cannot start compressing " + plainPath, ENOMEM);
        return false;
    }
    m_deflating = true;
    return true;
}

CDayFileFinisher::Progress CDayFileFinisher::step(std::size_t bytes)
{
    if (!active()) {
        return Progress::kFailed;
    }
    std::vector<unsigned char> in(kChunk);
    std::size_t budget = bytes;
    // Each read takes up to kChunk whatever budget is left, so a call with any nonzero budget
    // compresses at least one chunk. With bytes 100 it reads up to 256 KiB and then stops.
    while (m_read < m_wholeLines && budget > 0) {
        std::size_t want = m_wholeLines - m_read;
        want = want < kChunk ? want : kChunk;
        const ssize_t n = ReadSome(m_plain, in.data(), want);
        if (n <= 0) {
            return fail("cannot read " + m_plainPath, n < 0 ? errno : EIO);
        }
        m_read += static_cast<std::size_t>(n);
        // The budget is clamped at zero rather than wrapping around when a read exceeds it.
        budget -= static_cast<std::size_t>(n) < budget ? static_cast<std::size_t>(n) : budget;
        m_stream.next_in = in.data();
        m_stream.avail_in = static_cast<uInt>(n);
        // The last chunk goes in with Z_FINISH. deflate is then called until Z_STREAM_END, at
        // which point writeOut() clears m_deflating.
        const int flush = m_read == m_wholeLines ? Z_FINISH : Z_NO_FLUSH;
        bool more = true;
        while (more) {
            if (!writeOut(flush)) {
                return fail("cannot write " + m_temporaryPath, errno);
            }
            // Another call is needed while input remains, when the output buffer was filled (more
            // output may wait), or while finishing.
            more = m_deflating && (m_stream.avail_in > 0 || m_stream.avail_out == 0 || flush == Z_FINISH);
        }
    }
    if (m_read < m_wholeLines) {
        return Progress::kWorking;
    }
    if (m_deflating) {  // an empty file still becomes an empty gzip stream
        m_stream.next_in = nullptr;
        m_stream.avail_in = 0;
        while (m_deflating) {
            if (!writeOut(Z_FINISH)) {
                return fail("cannot write " + m_temporaryPath, errno);
            }
        }
    }
    return complete();
}

// One deflate call into a buffer, written out; clears m_deflating at the
// stream's end.
bool CDayFileFinisher::writeOut(int flush)
{
    unsigned char out[kChunk / 4];
    m_stream.next_out = out;
    m_stream.avail_out = sizeof(out);
    const int result = deflate(&m_stream, flush);
    // Only Z_STREAM_ERROR counts as failure; a call that makes no progress just ends the loop in
    // step().
    if (result == Z_STREAM_ERROR) {
        errno = EINVAL;
        return false;
    }
    const std::size_t produced = sizeof(out) - m_stream.avail_out;
    if (!WriteAll(m_temporary, out, produced)) {
        return false;
    }
    m_written += produced;
    if (result == Z_STREAM_END) {
        deflateEnd(&m_stream);
        m_deflating = false;
    }
    return true;
}

CDayFileFinisher::Progress CDayFileFinisher::complete()
{
    // The content is made durable before the rename, so the finished name never points at a file
    // whose data is not yet on disk.
    if (::fsync(m_temporary) != 0) {
        return fail("cannot write " + m_temporaryPath, errno);
    }
    const int closed = ::close(m_temporary);
    m_temporary = -1;
    if (closed != 0) {
        return fail("cannot write " + m_temporaryPath, errno);
    }
    // rename replaces any earlier gzip file of that name in one step.
    if (::rename(m_temporaryPath.c_str(), m_finishedPath.c_str()) != 0) {
        return fail("cannot rename " + m_temporaryPath + " to " + m_finishedPath, errno);
    }
    // After the rename the ".tmp" name no longer exists, so abandon() must not unlink it.
    m_temporaryMade = false;
    const std::string folder = FolderOf(m_finishedPath);
    int error = SyncFolder(folder);
    // Only once the gzip file is durable under its name may the plain one go.
    if (error == 0 && ::unlink(m_plainPath.c_str()) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = SyncFolder(folder);
    }
    ::close(m_plain);
    m_plain = -1;
    if (error != 0) {
        m_error = m_finishedPath + " is written, but " + m_plainPath + " stays: " + std::strerror(error);
        return Progress::kFailed;
    }
    return Progress::kDone;
}

CDayFileFinisher::Progress CDayFileFinisher::fail(const std::string& what, int error)
{
    // The message takes the error code passed in, not errno.
    m_error = what + ": " + std::strerror(error);
    abandon();
    return Progress::kFailed;
}

void CDayFileFinisher::abandon()
{
    if (m_deflating) {
        deflateEnd(&m_stream);
        m_deflating = false;
    }
    // The stream is zeroed so the next deflateInit2 starts from fresh state.
    m_stream = z_stream{};
    if (m_temporary >= 0) {
        ::close(m_temporary);
        m_temporary = -1;
    }
    if (m_temporaryMade) {
        ::unlink(m_temporaryPath.c_str());
        m_temporaryMade = false;
    }
    if (m_plain >= 0) {
        ::close(m_plain);
        m_plain = -1;
    }
}

bool ExpandDayFile(const std::string& finishedPath, const std::string& plainPath, std::string& error)
{
    struct stat status {};
    const int source = OpenRegularForReading(finishedPath, status);
    if (source < 0) {
        error = "cannot open " + finishedPath + ": " + std::strerror(errno);
        return false;
    }
    // From here the source descriptor belongs to the gzFile and is closed by gzclose.
    gzFile in = gzdopen(source, "rb");
    if (in == nullptr) {
        ::close(source);
        // gzdopen failed, so the descriptor is still ours to close.
        error = "cannot read " + finishedPath + ": " + std::strerror(ENOMEM);
        return false;
    }
    const std::string temporaryPath = plainPath + ".tmp";
    const int target = CreateTemporary(temporaryPath);
    if (target < 0) {
        error = "cannot create " + temporaryPath + ": " + std::strerror(errno);
        gzclose(in);
        return false;
    }
    std::vector<unsigned char> buffer(kChunk);
    bool ok = true;
    for (;;) {
        const int n = gzread(in, buffer.data(), static_cast<unsigned>(buffer.size()));
        // gzdirect is true when zlib is passing the input through unchanged; such a file is
        // refused rather than copied.
        if (n > 0 && gzdirect(in)) {
            // zlib passes a file that is no gzip through as it is.
            error = "cannot read " + finishedPath + ": not a gzip file";
            ok = false;
            break;
        }
        if (n < 0) {
            int code = 0;
            const char* text = gzerror(in, &code);
            // Z_ERRNO means a system call failed, so errno describes it; other codes take zlib's
            // own text.
            error = "cannot read " + finishedPath + ": " + (code == Z_ERRNO ? std::strerror(errno) : text);
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(n))) {
            error = "cannot write " + temporaryPath + ": " + std::strerror(errno);
            ok = false;
            break;
        }
    }
    gzclose(in);
    if (ok && ::fsync(target) != 0) {
        error = "cannot write " + temporaryPath + ": " + std::strerror(errno);
        ok = false;
    }
    // close() runs even after a failure, so the descriptor is always released; its error counts
    // only when nothing failed before.
    if (::close(target) != 0 && ok) {
        error = "cannot write " + temporaryPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && ::rename(temporaryPath.c_str(), plainPath.c_str()) != 0) {
        error = "cannot rename " + temporaryPath + " to " + plainPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temporaryPath.c_str());
        return false;
    }
    // The folder sync's result is not checked: the expand counts as done once the rename succeeds.
    SyncFolder(FolderOf(plainPath));
    return true;
}
