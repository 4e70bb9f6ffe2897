#include "tools/input_provider/archive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// One read asks for this much: a few hundred blocks of a plant day, and few
// enough system calls that reading costs nothing next to parsing.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

}  // namespace

CArchiveFile::CArchiveFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    m_atEnd = m_fd < 0;
}

CArchiveFile CArchiveFile::fromText(const std::string& text)
{
    CArchiveFile file;
    file.m_buffer.assign(text.begin(), text.end());
    file.m_buffer.push_back('\0');
    file.m_end = text.size();
    file.m_atEnd = true;
    return file;
}

CArchiveFile::~CArchiveFile()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

CArchiveFile::CArchiveFile(CArchiveFile&& other) noexcept
    : m_fd(other.m_fd),
      m_atEnd(other.m_atEnd),
      m_buffer(std::move(other.m_buffer)),
      m_begin(other.m_begin),
      m_scanned(other.m_scanned),
      m_end(other.m_end)
{
    other.m_fd = -1;
    other.m_atEnd = true;
    other.m_buffer.clear();
    other.m_begin = other.m_scanned = other.m_end = 0;
}

bool CArchiveFile::nextLine(char*& line, std::size_t& length)
{
    for (;;) {
        if (m_scanned < m_end) {
            char* const text = m_buffer.data();
            char* const feed = static_cast<char*>(std::memchr(text + m_scanned, '\n', m_end - m_scanned));
            if (feed != nullptr) {
                line = text + m_begin;
                length = static_cast<std::size_t>(feed - line);
                *feed = '\0';
                m_begin = m_scanned = static_cast<std::size_t>(feed - text) + 1;
                return true;
            }
            m_scanned = m_end;
        }
        if (!readMore()) {
            break;
        }
    }
    if (m_begin == m_end) {
        return false;
    }
    // The last line has no line feed; the spare byte after the text ends it.
    line = m_buffer.data() + m_begin;
    length = m_end - m_begin;
    m_buffer[m_end] = '\0';
    m_begin = m_scanned = m_end;
    return true;
}

bool CArchiveFile::readMore()
{
    if (m_atEnd) {
        return false;
    }
    // Only the unfinished line is kept; it moves to the front.
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
        m_end -= m_begin;
        m_scanned -= m_begin;
        m_begin = 0;
    }
    // A line longer than half a block makes room by doubling.
    if (m_buffer.size() < m_end + kReadBlock / 2 + 1) {
        m_buffer.resize(std::max(2 * m_buffer.size(), m_end + kReadBlock + 1));
    }
    ssize_t received;
    do {
        received = read(m_fd, m_buffer.data() + m_end, m_buffer.size() - 1 - m_end);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        m_atEnd = true;
        return false;
    }
    m_end += static_cast<std::size_t>(received);
    return true;
}
