#ifndef STEAMGEN_RECORDS_JOURNAL_LINES_H
#define STEAMGEN_RECORDS_JOURNAL_LINES_H

#include <cstddef>
#include <functional>
#include <streambuf>
#include <string>
#include <vector>

#include "records/console_priority.h"

// Console lines on their way into the journal. systemd connects a service's
// standard output to the journal through a stream socket and names it in
// JOURNAL_STREAM ("device:inode"); only a descriptor that is that very socket
// is the journal's, so a pipe or terminal under an inherited JOURNAL_STREAM
// stays plain.
bool IsJournalStream(int descriptor);

// A stream buffer in front of the console's that hands it whole lines, each
// with the "<N>" prefix the journal reads as the line's priority (N from
// ConsolePriorityOf; a line that already begins with "<0>".."<7>" keeps its
// own), and collapses repeated lines as syslog does:
// - the first line of a text goes out at once and opens a window of
//   kRepeatWindowSeconds for that text;
// - the same text again within the window is counted, not written;
// - when the window has passed, a count is written once, as the text followed
//   by " (repeated N more times in S s)", and a new window opens while the
//   text keeps coming; a window without repeats ends quietly;
// - finish() writes every count still open.
// Windows are looked at whenever a line comes and at tick(), which the
// program calls before it waits. Empty lines pass unchanged and uncounted.
// At most kMaxTexts texts are followed at once; the oldest one gives way
// (its count written first). Memory: those texts and the line in progress.
class JournalLines : public std::streambuf {
public:
    using Clock = std::function<double()>;  // seconds on a steady clock

    static constexpr double kRepeatWindowSeconds = 60.0;
    static constexpr std::size_t kMaxTexts = 32;
    // A line longer than this goes out in pieces of this size.
    static constexpr std::size_t kMaxLine = 16 * 1024;

    // Lines go to target; lines no rule matches get fallback.
    JournalLines(std::streambuf& target, ConsolePriority fallback, Clock clock = Clock());
    ~JournalLines() override;
    JournalLines(const JournalLines&) = delete;
    JournalLines& operator=(const JournalLines&) = delete;

    // Writes the counts whose window has passed.
    void tick();
    // Writes a line cut off at the end and every open count.
    void finish();

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    struct Repeated {
        std::string text;
        ConsolePriority priority;
        double windowStart;
        double lastSeen;
        unsigned long count;  // lines not written since the window opened
    };

    void append(const char* text, std::size_t count);
    void line(const std::string& text);
    void write(ConsolePriority priority, const std::string& text);
    void writeCount(const Repeated& entry);
    // Ends the windows that have passed; all of them when everything is.
    void expire(double now, bool everything);

    std::streambuf& m_target;
    ConsolePriority m_fallback;
    Clock m_clock;
    std::string m_line;  // the line in progress
    std::vector<Repeated> m_repeated;  // oldest window first
};

#endif
