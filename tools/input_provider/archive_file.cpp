#include "tools/input_provider/archive_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// One read asks for this much: a few hundred blocks of a plant day, and few
// enough system calls that reading costs nothing next to parsing.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

}  // namespace

CArchiveFile::CArchiveFile() = default;

CArchiveFile::CArchiveFile(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
{
    m_atEnd = m_fd < 0;
}

CArchiveFile CArchiveFile::fromText(const std::string& text)
{
    CArchiveFile file;
    file.m_buffer.assign(text.begin(), text.end());
    file.m_buffer.push_back('\0');
    file.m_next = file.m_buffer.data();
    file.m_end = file.m_next + text.size();
    file.m_atEnd = true;
    return file;
}

CArchiveFile::~CArchiveFile()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

CArchiveFile::CArchiveFile(CArchiveFile&& other) noexcept : m_fd(other.m_fd), m_atEnd(other.m_atEnd)
{
    // A moved vector keeps its storage, so the positions stay valid; the
    // empty text's positions point into the object itself.
    const bool empty = other.m_next == other.m_empty;
    const std::size_t next = empty ? 0 : static_cast<std::size_t>(other.m_next - other.m_buffer.data());
    const std::size_t end = empty ? 0 : static_cast<std::size_t>(other.m_end - other.m_buffer.data());
    m_buffer = std::move(other.m_buffer);
    if (!empty) {
        m_next = m_buffer.data() + next;
        m_end = m_buffer.data() + end;
    }
    other.m_fd = -1;
    other.m_atEnd = true;
    other.m_buffer.clear();
    other.m_next = other.m_end = other.m_empty;
}

bool CArchiveFile::lineBeyondBuffer(char*& line, std::size_t& length)
{
    // The rest of the buffer holds no line feed; read on until one comes.
    std::size_t scanned = static_cast<std::size_t>(m_end - m_next);
    while (readMore()) {
        char* const feed = static_cast<char*>(
            std::memchr(m_next + scanned, '\n', static_cast<std::size_t>(m_end - m_next) - scanned));
        if (feed != nullptr) {
            return nextLine(line, length);
        }
        scanned = static_cast<std::size_t>(m_end - m_next);
    }
    if (m_next == m_end) {
        return false;
    }
    // The last line has no line feed; the spare byte after the text ends it.
    line = m_next;
    length = static_cast<std::size_t>(m_end - m_next);
    *m_end = '\0';
    m_next = m_end;
    return true;
}

bool CArchiveFile::readMore()
{
    if (m_atEnd) {
        return false;
    }
    // Only the unfinished line is kept; it moves to the front.
    const std::size_t kept = static_cast<std::size_t>(m_end - m_next);
    if (!m_buffer.empty()) {
        std::memmove(m_buffer.data(), m_next, kept);
    }
    // A line longer than half a block makes room by doubling.
    if (m_buffer.size() < kept + kReadBlock / 2 + 1) {
        m_buffer.resize(std::max(2 * m_buffer.size(), kept + kReadBlock + 1));
    }
    m_next = m_buffer.data();
    m_end = m_next + kept;
    ssize_t received;
    do {
        received = read(m_fd, m_end, m_buffer.size() - 1 - kept);
    } while (received < 0 && errno == EINTR);
    if (received <= 0) {
        m_atEnd = true;
        return false;
    }
    m_end += received;
    return true;
}
