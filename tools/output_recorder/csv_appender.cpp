#include "tools/output_recorder/csv_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads up to size bytes from offset; fewer when the file is shorter.
std::string ReadAt(int fd, off_t offset, std::size_t size)
{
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

CsvAppender::~CsvAppender()
{
    close();
}

bool CsvAppender::open(const std::string& path, const std::string& header)
{
    m_path = path;
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        m_error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    const bool regular = fstat(m_fd, &status) == 0 && S_ISREG(status.st_mode);
    if (!regular || status.st_size == 0) {
        // A new or empty file, or a pipe or device: the table starts here.
        m_buffer = header + "\n";
        return true;
    }
    // The file is open for writing only; its beginning and end are read
    // through a second descriptor.
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const std::string first = reader < 0 ? std::string() : ReadAt(reader, 0, header.size() + 1);
    const std::string last = reader < 0 ? std::string() : ReadAt(reader, status.st_size - 1, 1);
    if (reader >= 0) {
        ::close(reader);
    }
    if (first != header + "\n") {
        m_error = path + " holds another table: its first line is not this recorder's header";
        close();
        return false;
    }
    if (last != "\n") {
        // A line cut off by an earlier crash or a full disk: the next line
        // starts on a line of its own.
        m_buffer = "\n";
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
    while (done < m_buffer.size()) {
        const ssize_t n = ::write(m_fd, m_buffer.data() + done, m_buffer.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            m_error = "cannot write to " + m_path + ": " + std::strerror(errno);
            m_buffer.clear();
            m_linesQueued = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    m_buffer.clear();
    m_linesWritten += m_linesQueued;
    m_linesQueued = 0;
    return true;
}

void CsvAppender::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}
