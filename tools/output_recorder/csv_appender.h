#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H

// Appends lines to a CSV file through a buffer of its own: lines wait in
// memory until flush() writes them with write(2), so the caller decides when
// the file catches up (and a crash loses only what waits). The header line
// goes first into a new or empty file; a file that already holds lines must
// begin with the same header, so that one file never mixes two tables. Only
// a regular file is opened, never through a link.

#include <cstddef>
#include <string>

class CsvAppender {
public:
    CsvAppender() = default;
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
    // Writes what waits. False on a write error (error() says which); what
    // was written before the error stays in the file, the rest is dropped.
    bool flush();
    void close();

    bool isOpen() const { return m_fd >= 0; }
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }
    std::size_t trimmedBytes() const { return m_trimmed; }
    unsigned long long linesWritten() const { return m_linesWritten; }

private:
    bool refuse(const std::string& reason);

    int m_fd = -1;
    std::string m_path;
    std::string m_buffer;
    std::size_t m_trimmed = 0;
    unsigned long long m_linesQueued = 0;
    unsigned long long m_linesWritten = 0;
    std::string m_error;
};

#endif
