#ifndef STEAMGEN_RECORDS_CONSOLE_STREAM_H
#define STEAMGEN_RECORDS_CONSOLE_STREAM_H

#include <cstddef>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "records/journal_lines.h"

// The console of a program that must keep running whatever happens to its
// standard output: a reader that stops reading (a full pipe, a stopped pager
// or terminal), a reader that is gone, a failing log file. Console lines are
// never allowed to hold up the computation, its files or the end of a run.
//
// A ConsoleStream is the stream buffer under std::cout (and std::cerr). It
// never waits for the console while the program works:
// - a pipe, FIFO or terminal is written through a descriptor of its own,
//   opened anew with O_NONBLOCK (from /proc/self/fd), so the standard output
//   descriptor shared with other processes (a shell's terminal) keeps its
//   flags; where that is not possible, a write is made only when poll says
//   the console takes it, at most PIPE_BUF bytes at a time;
// - a socket (the journal's stream) is written with send(MSG_DONTWAIT);
// - a regular file or another device is written with plain writes, which do
//   not wait for a reader.
// Lines are kept in a bounded buffer (kConsoleCapacity) and written in
// batches: at the points the program names (before it waits, at its end),
// when the buffer is full, and on a terminal at the end of every line, so
// that a person watching sees each line at once. Their order is kept.
//
// When the console does not take them and the buffer is full, whole lines
// are dropped and counted; once the console takes output again, a line
// "console: N lines dropped while standard output was not read" (or, after a
// write error, "console: N lines dropped, standard output failed: <error>")
// stands where they were. A write error (EPIPE from a reader that is gone,
// ENOSPC) costs the lines it could not write, never the program: SIGPIPE must
// be ignored by the program (MSG_NOSIGNAL covers sockets).
//
// Limits: memory is the buffer and nothing more. A console that stops for
// good may end in the middle of a line (the pipe took part of it); a reader
// that comes back gets the rest of that line first. Other processes writing
// to the same console are not ordered with these lines (only std::cout and
// std::cerr of this process are). A plain write to a regular file can still
// take as long as the file system does.
class ConsoleStream : public std::streambuf {
public:
    // How the lines reach the descriptor.
    enum class Kind {
        kFile,      // plain writes: a regular file, /dev/null
        kPipe,      // non-blocking writes on a descriptor of its own
        kTerminal,  // the same, and every line goes out at its end
        kSocket,    // send(MSG_DONTWAIT)
        kPolled,    // a pipe or terminal that could not be reopened
    };

    // eachLine: every line goes out at its end (always so on a terminal).
    explicit ConsoleStream(int descriptor, bool eachLine = false, std::size_t capacity = kConsoleCapacity);
    // Finishes (see finish) and closes the descriptor of its own.
    ~ConsoleStream() override;
    ConsoleStream(const ConsoleStream&) = delete;
    ConsoleStream& operator=(const ConsoleStream&) = delete;

    static constexpr std::size_t kConsoleCapacity = 64 * 1024;
    // Room for the report of dropped lines in half of it.
    static constexpr std::size_t kMinimumCapacity = 1024;
    // At the end, how long the console may take nothing before what is left
    // is given up, and how long the end may take at most.
    static constexpr int kFinishPatienceMs = 1000;
    static constexpr int kFinishLimitMs = 5000;

    Kind kind() const { return m_kind; }

    // Writes what the console takes now, without waiting.
    void flushAvailable();
    // The descriptor to wait on for POLLOUT while lines are waiting for a
    // console that did not take them; -1 when there is nothing to wait for.
    int pendingDescriptor() const;
    // Writes the rest before the program ends, waiting for a slow reader but
    // giving up after kFinishPatienceMs without progress (a reader that is
    // stopped or gone). A report of dropped lines is written if it fits.
    // Waits only the first time; later output is still accepted and written
    // without waiting.
    void finish();

    // Lines dropped since the last report of dropped lines.
    unsigned long droppedLines() const { return m_dropped; }
    // Written in front of the report of dropped lines ("<4>" for the
    // journal's warning priority).
    void setNoticePrefix(const std::string& prefix) { m_noticePrefix = prefix; }

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    std::size_t pending() const { return static_cast<std::size_t>(pptr() - pbase()); }
    bool dropping() const { return m_discardingLine || m_dropped > 0; }
    void resetPutArea(std::size_t pendingBytes);
    void drain();
    long writeSome(const char* data, std::size_t size);
    void noteWritten(const char* data, long size);
    void put(const char* text, std::size_t count);
    void startDropping();
    void lose(std::size_t written);
    bool tryResume();
    std::string droppedNotice() const;

    int m_descriptor;
    int m_ownDescriptor = -1;
    Kind m_kind = Kind::kFile;
    bool m_eachLine;
    std::vector<char> m_buffer;  // the put area: lines not yet written
    unsigned long long m_bytesWritten = 0;
    char m_lastWritten = '\n';
    bool m_discardingLine = false;  // the rest of the current line is dropped
    bool m_tookSinceLoss = true;    // the console took output since lines were lost
    unsigned long m_dropped = 0;    // lines lost and not yet reported
    int m_writeError = 0;           // why they were lost; 0: the console did not read
    bool m_finished = false;
    std::string m_noticePrefix;
};

// Puts ConsoleStreams under std::cout and std::cerr for its lifetime (one
// shared stream when both name the same file, so that their lines keep their
// order), and gives the previous stream buffers back at its end, after
// finishing. One at a time per process. A stream that is the journal's
// (IsJournalStream) gets JournalLines in front: priorities and repeated lines
// collapsed, info for standard output and err for standard error unless the
// priority table says otherwise.
class ScopedStandardConsole {
public:
    ScopedStandardConsole();
    ~ScopedStandardConsole();
    ScopedStandardConsole(const ScopedStandardConsole&) = delete;
    ScopedStandardConsole& operator=(const ScopedStandardConsole&) = delete;

    // Standard output's stream: a waiting program waits for its
    // pendingDescriptor() too.
    ConsoleStream& output() { return m_output; }
    // Both streams, as ConsoleStream::flushAvailable and finish; finish() is
    // for a program about to call exit().
    void flushAvailable();
    void finish();

private:
    ConsoleStream m_output;
    std::unique_ptr<ConsoleStream> m_error;  // null when fd 2 is the same file as fd 1
    std::unique_ptr<JournalLines> m_outputLines;  // null unless fd 1 is the journal's stream
    std::unique_ptr<JournalLines> m_errorLines;   // null unless fd 2 is the journal's stream
    std::streambuf* m_previousOutput;
    std::streambuf* m_previousError;
};

// The ScopedStandardConsole in force, or nullptr.
ScopedStandardConsole* InstalledConsole();

#endif
