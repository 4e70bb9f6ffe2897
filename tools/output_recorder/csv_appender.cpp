/*
 * Appends lines to a CSV file through a memory buffer. It tracks the file's byte size and how many
 * lines are queued and written. open() accepts only a regular file, cuts a torn last line, checks
 * the header, and queues the header when no whole line is left. append() queues lines, flush()
 * writes them through the injectable write call, and writeFailed() decides how much of a partial
 * write the file keeps. cutTo() flushes and then truncates to an earlier size() mark. m_size plus
 * the buffer's length is what the file will hold once everything waiting is written.
 */
#include "tools/output_recorder/csv_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "tools/output_recorder/day_file_finisher.h"

namespace {

// Reads up to size bytes from offset; fewer when the file is shorter.
std::string ReadAt(int fd, off_t offset, std::size_t size)
{
    // Short reads continue from where they stopped and EINTR is retried. End of file or an error
    // ends the loop, and the string shrinks to the bytes actually read.
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, &bytes[got], size - got, offset + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

bool IsSpaceRefusal(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO;
}

CsvAppender::CsvAppender(WriteCall write)
    : m_write(write ? std::move(write) : [](int fd, const void* data, std::size_t size) {
          return ::write(fd, data, size);
      })
{
}

CsvAppender::~CsvAppender()
{
    close();
}

bool CsvAppender::refuse(const std::string& reason)
{
    m_error = reason;
    // Closing leaves isOpen() false, so a refused file is never written.
    close();
    return false;
}

bool CsvAppender::open(const std::string& path, const std::string& header)
{
    // All per-file state is reset, but m_linesWritten is not: it keeps counting across files.
    close();
    m_path = path;
    m_buffer.clear();
    m_linesQueued = 0;
    m_headerQueued = false;
    m_trimmed = 0;
    m_size = 0;
    m_errorNumber = 0;
    // O_APPEND sends every write to the end of the file. O_NOFOLLOW makes the open fail when the
    // last part of the path is a symbolic link.
    m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_errorNumber = errno;
        m_error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return refuse("cannot open " + path + ": not a regular file");
    }
    std::size_t whole = 0;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    if (!WholeLinesLength(m_fd, size, whole)) {
        return refuse("cannot read " + path + ": " + std::strerror(errno));
    }
    const std::string expected = header + "\n";
    // Example with header "a,b": expected is "a,b\n", 4 bytes. With a whole line, the first 4
    // bytes must match exactly. With none, the file's bytes must be a prefix of expected: "a,"
    // left by a crash passes, and an empty file compares 0 bytes and passes.
    const bool ours = whole > 0 ? ReadAt(m_fd, 0, expected.size()) == expected
                                : expected.compare(0, size, ReadAt(m_fd, 0, size)) == 0;
    if (!ours) {
        return refuse(path + " holds another table: its first line is not this recorder's header");
    }
    if (whole < size) {
        // Appends go to the end whatever the offset: the cut is made first.
        if (ftruncate(m_fd, static_cast<off_t>(whole)) != 0) {
            return refuse("cannot cut " + path + " back to its last whole line: " + std::strerror(errno));
        }
        m_trimmed = size - whole;
    }
    m_size = whole;
    // m_headerQueued lets writeFailed() leave the header out of the line counts.
    if (whole == 0) {
        m_buffer = expected;  // a new file, or one cut off within its header
        m_headerQueued = true;
    }
    return true;
}

void CsvAppender::append(const std::string& line)
{
    m_buffer += line;
    m_buffer += '\n';
    ++m_linesQueued;
}

bool CsvAppender::flush()
{
    std::size_t done = 0;
    // A short write continues from done, and EINTR is retried.
    while (done < m_buffer.size()) {
        const ssize_t n = m_write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return writeFailed(done, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    // Only when everything is written do the queued lines count as written.
    m_size += m_buffer.size();
    m_buffer.clear();
    m_headerQueued = false;
    m_linesWritten += m_linesQueued;
    m_linesQueued = 0;
    m_errorNumber = 0;
    return true;
}

bool CsvAppender::writeFailed(std::size_t done, int error)
{
    m_errorNumber = error;
    m_error = "cannot write to " + m_path + ": " + std::strerror(error);
    // For any other error the written bytes stay counted in m_size, and the rest of the buffer is
    // dropped with its lines.
    if (!IsSpaceRefusal(error)) {
        m_size += done;
        m_buffer.clear();
        m_headerQueued = false;
        m_linesQueued = 0;
        return false;
    }
    // The file keeps the whole lines written; a line torn by the refusal is
    // cut away and written whole later (were the cut refused too, the rest
    // of the torn line follows it: a restart cuts such a line).
    const std::size_t lastEnd = done == 0 ? std::string::npos : m_buffer.rfind('\n', done - 1);
    std::size_t kept = lastEnd == std::string::npos ? 0 : lastEnd + 1;
    if (kept < done && ftruncate(m_fd, static_cast<off_t>(m_size + kept)) != 0) {
        kept = done;
    }
    unsigned long long lines = static_cast<unsigned long long>(std::count(m_buffer.begin(), m_buffer.begin() + kept, '\n'));
    // The header is the buffer's first line, so the first kept line end is the header's and is not
    // counted among the lines.
    if (m_headerQueued && lines > 0) {
        m_headerQueued = false;
        --lines;
    }
    lines = std::min(lines, m_linesQueued);
    m_linesWritten += lines;
    m_linesQueued -= lines;
    m_size += kept;
    m_buffer.erase(0, kept);
    return false;
}

bool CsvAppender::cutTo(std::size_t size, unsigned long long lines)
{
    // Flushing first makes m_size match the file before the cut; a failed flush leaves the file
    // uncut.
    if (!flush()) {
        return false;
    }
    if (ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        m_errorNumber = errno;
        m_error = "cannot cut " + m_path + " back: " + std::strerror(errno);
        return false;
    }
    m_size = size;
    // The subtraction is clamped so the count never goes below zero.
    m_linesWritten -= std::min(lines, m_linesWritten);
    return true;
}

void CsvAppender::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // With the descriptor set to -1, a second close() and the destructor do nothing.
        m_fd = -1;
    }
}
