#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_CSV_APPENDER_H

// Appends lines to a CSV file through a buffer of its own: lines wait in
// memory until flush() writes them with write(2), so the caller decides when
// the file catches up (and a crash loses only what waits). The header line
// goes first into a new or empty file; a file that already holds lines must
// begin with the same header, so that one file never mixes two tables.

#include <string>

class CsvAppender {
public:
    CsvAppender() = default;
    ~CsvAppender();
    CsvAppender(const CsvAppender&) = delete;
    CsvAppender& operator=(const CsvAppender&) = delete;

    // Opens (creating with mode 0644) path for appending. False with error()
    // set when it cannot be opened or begins with another header.
    bool open(const std::string& path, const std::string& header);
    // Queues one line (without its line end).
    void append(const std::string& line);
    bool pending() const { return !m_buffer.empty(); }
    // Writes what waits. False on a write error (error() says which); what
    // was written before the error stays in the file, the rest is dropped.
    bool flush();
    void close();

    const std::string& error() const { return m_error; }
    unsigned long long linesWritten() const { return m_linesWritten; }

private:
    int m_fd = -1;
    std::string m_path;
    std::string m_buffer;
    unsigned long long m_linesQueued = 0;
    unsigned long long m_linesWritten = 0;
    std::string m_error;
};

#endif
