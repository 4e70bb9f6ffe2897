#include "records/console_stream.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

ScopedStandardConsole* g_installed = nullptr;

bool SameFile(int first, int second)
{
    struct stat a {};
    struct stat b {};
    return fstat(first, &a) == 0 && fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A descriptor of this process's own on the same pipe or terminal, with
// O_NONBLOCK. Setting O_NONBLOCK on the inherited descriptor instead would
// change the open file that the shell or the other programs of a pipeline
// share with us. -1 when it cannot be had (no /proc, or a pipe whose reader
// is gone: ENXIO).
int ReopenNonBlocking(int descriptor)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    const int own = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (own < 0) {
        return -1;
    }
    if (!SameFile(own, descriptor)) {
        close(own);
        return -1;
    }
    return own;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
}

}  // namespace

ConsoleStream::ConsoleStream(int descriptor, bool eachLine, std::size_t capacity)
    : m_descriptor(descriptor), m_eachLine(eachLine), m_buffer(std::max<std::size_t>(capacity, kMinimumCapacity))
{
    struct stat info {};
    if (fstat(descriptor, &info) == 0) {
        const bool terminal = isatty(descriptor) != 0;
        if (S_ISSOCK(info.st_mode)) {
            m_kind = Kind::kSocket;
        } else if (S_ISFIFO(info.st_mode) || terminal) {
            m_ownDescriptor = ReopenNonBlocking(descriptor);
            if (m_ownDescriptor >= 0) {
                m_descriptor = m_ownDescriptor;
                m_kind = terminal ? Kind::kTerminal : Kind::kPipe;
            } else {
                m_kind = Kind::kPolled;
            }
            // Whoever watches a terminal sees each line as it comes.
            m_eachLine = m_eachLine || terminal;
        }
    }
    resetPutArea(0);
}

ConsoleStream::~ConsoleStream()
{
    finish();
    if (m_ownDescriptor >= 0) {
        close(m_ownDescriptor);
    }
}

// While lines are dropped the put area is empty, so that every character
// comes through put(), which decides about it.
void ConsoleStream::resetPutArea(std::size_t pendingBytes)
{
    char* begin = m_buffer.data();
    setp(begin, dropping() ? begin + pendingBytes : begin + m_buffer.size());
    pbump(static_cast<int>(pendingBytes));
}

// Bytes the console took (0 when it takes nothing now), or -1 with errno.
long ConsoleStream::writeSome(const char* data, std::size_t size)
{
    for (;;) {
        ssize_t written = 0;
        switch (m_kind) {
        case Kind::kSocket:
            written = send(m_descriptor, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            break;
        case Kind::kPolled: {
            struct pollfd entry {};
            entry.fd = m_descriptor;
            entry.events = POLLOUT;
            const int ready = poll(&entry, 1, 0);
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            if (ready <= 0) {
                return ready == 0 ? 0 : -1;
            }
            // POLLOUT promises room for PIPE_BUF bytes; an error condition
            // is left for the write to report.
            written = write(m_descriptor, data, std::min<std::size_t>(size, PIPE_BUF));
            break;
        }
        default:
            written = write(m_descriptor, data, size);
            break;
        }
        if (written >= 0) {
            return static_cast<long>(written);
        }
        if (errno == EINTR) {
            continue;
        }
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

void ConsoleStream::noteWritten(const char* data, long size)
{
    if (size > 0) {
        m_bytesWritten += static_cast<unsigned long long>(size);
        m_lastWritten = data[size - 1];
        m_tookSinceLoss = true;
    }
}

// Writes the waiting bytes as far as the console takes them now.
void ConsoleStream::drain()
{
    const std::size_t total = pending();
    std::size_t done = 0;
    while (done < total) {
        const long written = writeSome(pbase() + done, total - done);
        if (written < 0) {
            lose(done);
            return;
        }
        if (written == 0) {
            break;
        }
        noteWritten(pbase() + done, written);
        done += static_cast<std::size_t>(written);
    }
    if (done > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + done, total - done);
        resetPutArea(total - done);
    }
}

// A write failed: what it could not write is lost, line by line.
void ConsoleStream::lose(std::size_t written)
{
    const char* rest = pbase() + written;
    const std::size_t size = pending() - written;
    m_dropped += static_cast<unsigned long>(std::count(rest, rest + size, '\n'));
    if (size > 0 && rest[size - 1] != '\n') {
        m_discardingLine = true;
    }
    m_writeError = errno;
    m_tookSinceLoss = false;
    resetPutArea(0);
}

// The console takes nothing and the buffer is full: the line in progress is
// cut off where it began and the rest of it is dropped as it comes.
void ConsoleStream::startDropping()
{
    const char* begin = pbase();
    std::size_t keep = pending();
    while (keep > 0 && begin[keep - 1] != '\n') {
        --keep;
    }
    m_discardingLine = true;
    m_writeError = 0;
    m_tookSinceLoss = false;
    resetPutArea(keep);
}

std::string ConsoleStream::droppedNotice() const
{
    const char lastKept = pending() > 0 ? pptr()[-1] : m_lastWritten;
    std::string notice = lastKept == '\n' ? "" : "\n";
    notice += m_noticePrefix + "console: " + std::to_string(m_dropped) + " lines dropped";
    if (m_writeError == 0) {
        notice += " while standard output was not read\n";
    } else {
        notice += ", standard output failed: " + std::string(std::strerror(m_writeError)) + "\n";
    }
    return notice;
}

// At a line's start while lines are being dropped: output resumes with the
// report of the dropped lines once the console takes output again and half
// the buffer is free (so that it does not flip at every line).
bool ConsoleStream::tryResume()
{
    drain();
    if (m_discardingLine) {
        return false;  // the drain failed in the middle of a line
    }
    const std::string notice = droppedNotice();
    if (!m_tookSinceLoss && pending() == 0) {
        // Nothing is waiting that could show whether the console is back:
        // the report itself is the probe.
        const long written = writeSome(notice.data(), notice.size());
        if (written <= 0) {
            if (written < 0) {
                m_writeError = errno;
            }
            return false;
        }
        noteWritten(notice.data(), written);
        m_dropped = 0;
        m_writeError = 0;
        const std::size_t rest = notice.size() - static_cast<std::size_t>(written);
        std::memcpy(m_buffer.data(), notice.data() + written, rest);
        resetPutArea(rest);
        return true;
    }
    if (!m_tookSinceLoss || m_buffer.size() - pending() < m_buffer.size() / 2) {
        return false;
    }
    const std::size_t kept = pending();
    std::memcpy(m_buffer.data() + kept, notice.data(), notice.size());
    m_dropped = 0;
    m_writeError = 0;
    resetPutArea(kept + notice.size());
    return true;
}

void ConsoleStream::put(const char* text, std::size_t count)
{
    while (count > 0) {
        if (m_discardingLine) {
            const char* end = static_cast<const char*>(std::memchr(text, '\n', count));
            if (end == nullptr) {
                return;
            }
            ++m_dropped;
            m_discardingLine = false;
            count -= static_cast<std::size_t>(end + 1 - text);
            text = end + 1;
            resetPutArea(pending());
            continue;
        }
        if (m_dropped > 0) {
            if (!tryResume()) {
                m_discardingLine = true;
            }
            continue;
        }
        std::size_t room = static_cast<std::size_t>(epptr() - pptr());
        if (room == 0) {
            drain();
            if (!dropping() && epptr() == pptr()) {
                startDropping();
            }
            continue;
        }
        room = std::min(room, count);
        std::memcpy(pptr(), text, room);
        pbump(static_cast<int>(room));
        text += room;
        count -= room;
    }
}

std::streamsize ConsoleStream::xsputn(const char* text, std::streamsize count)
{
    if (count > 0) {
        put(text, static_cast<std::size_t>(count));
    }
    return count;
}

ConsoleStream::int_type ConsoleStream::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    put(&character, 1);
    return c;
}

int ConsoleStream::sync()
{
    if (m_eachLine) {
        flushAvailable();
    }
    return 0;
}

void ConsoleStream::flushAvailable()
{
    drain();
    if (m_dropped > 0 && !m_discardingLine) {
        tryResume();
    }
}

int ConsoleStream::pendingDescriptor() const
{
    if (m_kind == Kind::kFile || m_writeError != 0 || (pending() == 0 && !dropping())) {
        return -1;
    }
    return m_descriptor;
}

void ConsoleStream::finish()
{
    if (m_finished) {
        flushAvailable();  // the end was waited for once already
        return;
    }
    m_finished = true;
    if (m_discardingLine) {
        // The line cut off will not be completed any more.
        ++m_dropped;
        m_discardingLine = false;
        resetPutArea(pending());
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point limit = Clock::now() + std::chrono::milliseconds(kFinishLimitMs);
    Clock::time_point lastProgress = Clock::now();
    for (;;) {
        const unsigned long long before = m_bytesWritten;
        flushAvailable();
        if (m_bytesWritten != before) {
            lastProgress = Clock::now();
        }
        const int descriptor = pendingDescriptor();
        if (descriptor < 0) {
            return;  // all written, or nothing more can be
        }
        const int wait =
            MillisecondsUntil(std::min(limit, lastProgress + std::chrono::milliseconds(kFinishPatienceMs)));
        if (wait == 0) {
            return;
        }
        struct pollfd entry {};
        entry.fd = descriptor;
        entry.events = POLLOUT;
        poll(&entry, 1, wait);
    }
}

ScopedStandardConsole::ScopedStandardConsole() : m_output(STDOUT_FILENO)
{
    // Whatever went through the previous buffers comes first.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (!SameFile(STDOUT_FILENO, STDERR_FILENO)) {
        // The error stream has few lines, each wanted at once.
        m_error = std::make_unique<ConsoleStream>(STDERR_FILENO, true);
    }
    ConsoleStream& error = m_error ? *m_error : m_output;
    std::streambuf* output = &m_output;
    std::streambuf* errorBuffer = &error;
    if (IsJournalStream(STDOUT_FILENO)) {
        m_output.setNoticePrefix("<4>");
        m_outputLines = std::make_unique<JournalLines>(m_output, kPriorityInfo);
        output = m_outputLines.get();
    }
    if (IsJournalStream(STDERR_FILENO)) {
        error.setNoticePrefix("<4>");
        m_errorLines = std::make_unique<JournalLines>(error, kPriorityErr);
        errorBuffer = m_errorLines.get();
    }
    m_previousOutput = std::cout.rdbuf(output);
    m_previousError = std::cerr.rdbuf(errorBuffer);
    g_installed = this;
}

ScopedStandardConsole::~ScopedStandardConsole()
{
    finish();
    g_installed = nullptr;
    std::cerr.rdbuf(m_previousError);
    std::cout.rdbuf(m_previousOutput);
}

void ScopedStandardConsole::flushAvailable()
{
    for (JournalLines* lines : {m_outputLines.get(), m_errorLines.get()}) {
        if (lines != nullptr) {
            lines->tick();
        }
    }
    m_output.flushAvailable();
    if (m_error) {
        m_error->flushAvailable();
    }
}

void ScopedStandardConsole::finish()
{
    for (JournalLines* lines : {m_outputLines.get(), m_errorLines.get()}) {
        if (lines != nullptr) {
            lines->finish();
        }
    }
    m_output.finish();
    if (m_error) {
        m_error->finish();
    }
}

ScopedStandardConsole* InstalledConsole()
{
    return g_installed;
}
