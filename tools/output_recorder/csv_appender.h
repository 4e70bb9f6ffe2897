#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H

// Appends lines to a CSV file through a buffer of its own: lines wait in
// memory until flush() writes them with write(2), so the caller decides when
// the file catches up (and a crash loses only what waits). The header line
// goes first into a new or empty file; a file that already holds lines must
// begin with the same header, so that one file never mixes two tables. Only
// a regular file is opened, never through a link.
//
// A write refused for want of space (ENOSPC, EDQUOT) or by the device (EIO)
// loses nothing: the file is cut back to its last whole line and the lines
// not written stay queued for the next flush(), so that the caller can hold
// them until the disk takes them (results_folder.h).

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

// write(2) as the appender calls it: the one place where a test puts a full
// disk in front of the recorder's files.
using WriteCall = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

class CsvAppender {
public:
    // write: empty for write(2).
    explicit CsvAppender(WriteCall write = {});
    ~CsvAppender();
    CsvAppender(const CsvAppender&) = delete;
    CsvAppender& operator=(const CsvAppender&) = delete;

    // Opens (creating with mode 0644 less the umask) path for appending. A
    // last line without its line end, cut off by a crash or a full disk, is
    // cut away (trimmedBytes() says how much): a partial record would turn
    // the types of its columns. False with error() set when the file cannot
    // be opened, is no regular file or begins with another header.
    bool open(const std::string& path, const std::string& header);
    // Queues one line (without its line end).
    void append(const std::string& line);
    bool pending() const { return !m_buffer.empty(); }
    // Writes what waits. False on a write error (error() and errorNumber()
    // say which). After a refusal that space may end (IsSpaceRefusal) the
    // file ends in a whole line and the lines not written stay queued;
    // after any other error they are dropped.
    bool flush();
    // Lines queued and not yet written.
    unsigned long long linesPending() const { return m_linesQueued; }
    // Bytes of the file with what is queued: a place to cut back to.
    std::size_t size() const { return m_size + m_buffer.size(); }
    // Writes what waits, then cuts the file back to size bytes (size() at
    // an earlier time), which takes away lines of those written. False with
    // error() set.
    bool cutTo(std::size_t size, unsigned long long lines);
    void close();

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    // errno of the last failure of open() or flush().
    int errorNumber() const { return m_errorNumber; }
    std::size_t trimmedBytes() const { return m_trimmed; }
    unsigned long long linesWritten() const { return m_linesWritten; }

private:
    bool refuse(const std::string& reason);
    bool writeFailed(std::size_t done, int error);

    WriteCall m_write;
    int m_fd = -1;
    std::string m_path;
    std::size_t m_size = 0;  // bytes in the file
    int m_errorNumber = 0;
    std::string m_buffer;
    std::size_t m_trimmed = 0;
    bool m_headerQueued = false;  // the buffer begins with the header line
    unsigned long long m_linesQueued = 0;
    unsigned long long m_linesWritten = 0;
    std::string m_error;
};

// A write refusal that ends when space returns or the device recovers: the
// lines are worth holding.
bool IsSpaceRefusal(int error);

#endif
