/*
 * Turns console bytes into whole journal lines: append cuts them at newlines and at kMaxLine, line
 * decides whether a text is written or counted, and write adds the "<N>" prefix and passes the
 * line to the target buffer. m_repeated keeps one entry per followed text, oldest window first,
 * and expire writes the counts of windows that have passed.
 */
#include "records/journal_lines.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

double SteadySeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

bool HasOwnPriority(const std::string& text)
{
    // Three characters at the very start, "<", a digit 0 to 7 and ">"; "<8>" or a bare "<1" does
    // not count.
    return text.size() >= 3 && text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>';
}

}  // namespace

bool IsJournalStream(int descriptor)
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    char* end = nullptr;
    const unsigned long long device = std::strtoull(stream, &end, 10);
    // "8:1234" reads device 8 and inode 1234; an empty number, a missing colon or anything after
    // the inode means not the journal.
    if (end == stream || *end != ':') {
        return false;
    }
    const char* inodeText = end + 1;
    const unsigned long long inode = std::strtoull(inodeText, &end, 10);
    if (end == inodeText || *end != '\0') {
        return false;
    }
    struct stat info {};
    return fstat(descriptor, &info) == 0 && static_cast<unsigned long long>(info.st_dev) == device &&
           static_cast<unsigned long long>(info.st_ino) == inode;
}

JournalLines::JournalLines(std::streambuf& target, ConsolePriority fallback, Clock clock)
    : m_target(target), m_fallback(fallback), m_clock(clock ? std::move(clock) : Clock(SteadySeconds))
{
}

JournalLines::~JournalLines()
{
    finish();
}

void JournalLines::write(ConsolePriority priority, const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 4);
    if (!HasOwnPriority(text)) {
        out += '<';
        out += static_cast<char>('0' + static_cast<int>(priority));
        out += '>';
    }
    out += text;
    out += '\n';
    m_target.sputn(out.data(), static_cast<std::streamsize>(out.size()));
}

void JournalLines::writeCount(const Repeated& entry)
{
    // Rounded up and never below 1: repeats last seen 59.2 s after the window opened report 60 s.
    const long seconds = std::max(1L, static_cast<long>(std::ceil(entry.lastSeen - entry.windowStart)));
    write(entry.priority, entry.text + " (repeated " + std::to_string(entry.count) + " more times in " +
                              std::to_string(seconds) + " s)");
}

void JournalLines::expire(double now, bool everything)
{
    for (std::size_t i = 0; i < m_repeated.size();) {
        Repeated& entry = m_repeated[i];
        if (!everything && now - entry.windowStart < kRepeatWindowSeconds) {
            ++i;
            continue;
        }
        // A window without repeats ends quietly, so a text seen once is forgotten after one
        // window.
        if (entry.count == 0) {
            m_repeated.erase(m_repeated.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        writeCount(entry);
        if (everything) {
            m_repeated.erase(m_repeated.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The text is still coming: the next count covers a new window.
        Repeated renewed = entry;
        renewed.windowStart = now;
        renewed.lastSeen = now;
        renewed.count = 0;
        m_repeated.erase(m_repeated.begin() + static_cast<std::ptrdiff_t>(i));
        // Moved to the back so m_repeated stays oldest window first, which eviction in line relies
        // on.
        m_repeated.push_back(renewed);
    }
}

void JournalLines::line(const std::string& text)
{
    const double now = m_clock();
    // Expiring first lets a text whose window just passed open a new window instead of adding to
    // the old count.
    expire(now, false);
    const ConsolePriority priority = ConsolePriorityOf(text, m_fallback);
    if (text.empty()) {
        write(priority, text);
        return;
    }
    for (Repeated& entry : m_repeated) {
        if (entry.text == text) {
            ++entry.count;
            entry.lastSeen = now;
            return;
        }
    }
    // At kMaxTexts the oldest text gives way, its pending count written first so no repeats go
    // unreported.
    if (m_repeated.size() >= kMaxTexts) {
        if (m_repeated.front().count > 0) {
            writeCount(m_repeated.front());
        }
        m_repeated.erase(m_repeated.begin());
    }
    write(priority, text);
    // Count 0: this first line was written; only later copies are counted.
    m_repeated.push_back(Repeated{text, priority, now, now, 0});
}

void JournalLines::append(const char* text, std::size_t count)
{
    while (count > 0) {
        const char* end = static_cast<const char*>(std::memchr(text, '\n', count));
        const std::size_t part = end == nullptr ? count : static_cast<std::size_t>(end - text);
        m_line.append(text, part);
        // A 40000-byte run without a newline sends two 16384-byte pieces on and keeps 7232 bytes
        // as the line in progress.
        while (m_line.size() >= kMaxLine) {
            line(m_line.substr(0, kMaxLine));
            m_line.erase(0, kMaxLine);
        }
        if (end == nullptr) {
            return;
        }
        line(m_line);
        m_line.clear();
        text = end + 1;
        count -= part + 1;
    }
}

std::streamsize JournalLines::xsputn(const char* text, std::streamsize count)
{
    if (count > 0) {
        append(text, static_cast<std::size_t>(count));
    }
    return count;
}

JournalLines::int_type JournalLines::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char character = traits_type::to_char_type(c);
    append(&character, 1);
    return c;
}

int JournalLines::sync()
{
    // Only the target is synced; a line still missing its newline stays in m_line until one comes
    // or finish runs.
    return m_target.pubsync();
}

void JournalLines::tick()
{
    expire(m_clock(), false);
}

void JournalLines::finish()
{
    // The cut-off line goes out with a newline added, before every open count is written.
    if (!m_line.empty()) {
        line(m_line);
        m_line.clear();
    }
    expire(m_clock(), true);
}
