/*
 * Turns one day's run log text into events and notes. ReadRunLog cuts the text at each "\n",
 * Fields splits a line at ";", and ParseEvent checks the field count and the form of each field
 * for the line's kind. ReportSecond then ties the line's time to the log's day. A line failing any
 * check becomes a note with its line number and is left out, so one bad line never stops the
 * reading.
 */
#include "tools/steamgen_review/run_log_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Always at least one field: an empty line gives one empty field, and "a;;b" or "a;" keep their
// empty fields, so ParseEvent's field counts see every separator.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(';', start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return fields;
        }
        start = end + 1;
    }
}

// Digits only and at most nine of them, so atoi stays within int (999999999 is the largest); a
// sign, a space or an empty field fails.
bool ParseCount(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::atoi(text.c_str());
    return true;
}

// The whole text must be a finite, non-negative number: "12.5" passes, "12s" stops strtod before
// the end and fails, and a value out of range sets errno and fails.
bool ParseSeconds(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && errno == 0 && std::isfinite(value) && value >= 0.0;
}

// The event of one line, or false with the reason.
bool ParseEvent(const std::vector<std::string>& fields, const std::string& date, RunEvent& event, std::string& why)
{
    // Counts are checked before any field past [1] is read; fields[0] and [1] exist because
    // ReadRunLog passes only lines of two or more fields.
    const std::string& kind = fields[0];
    const std::size_t count = fields.size();
    if (kind == "RUN") {
        event.kind = RunEventKind::Run;
        const bool cold = count == 4 && fields[2] == "cold";
        const bool resumed = count == 6 && fields[2] == "resumed";
        if (!cold && !resumed) {
            why = "a RUN line is RUN;<time>;cold;<samples> or RUN;<time>;resumed;<samples>;<state time>;<gap s>";
            return false;
        }
        event.resumed = resumed;
        // The state time only has to be a report time; its text is kept as written, and its day
        // may differ from the log's.
        ReportClock ignored;
        if (!ParseCount(fields[3], event.historySamples) ||
            (resumed && (!ParseReportTime(fields[4], ignored) || !ParseSeconds(fields[5], event.gapSeconds)))) {
            why = "a RUN line with a field that does not parse";
            return false;
        }
        if (resumed) {
            event.stateTime = fields[4];
        }
    } else if (kind == "DAY") {
        event.kind = RunEventKind::Day;
        if (count != 3 || !ParseCount(fields[2], event.historySamples)) {
            why = "a DAY line is DAY;<time>;<samples>";
            return false;
        }
    } else if (kind == "WARM") {
        event.kind = RunEventKind::Warm;
        if (count != 2) {
            why = "a WARM line is WARM;<time>";
            return false;
        }
    } else if (kind == "STOP") {
        event.kind = RunEventKind::Stop;
        if (count != 3 || fields[2].empty()) {
            why = "a STOP line is STOP;<time>;<reason>";
            return false;
        }
        event.reason = fields[2];
    } else if (kind == "GAP") {
        event.kind = RunEventKind::Gap;
        ReportClock ignored;
        if (count != 6 || !ParseCount(fields[2], event.lostRecords) || !ParseReportTime(fields[3], ignored) ||
            !ParseReportTime(fields[4], ignored) || fields[5].empty()) {
            why = "a GAP line is GAP;<time>;<records>;<time after>;<time before>;<why>";
            return false;
        }
        event.gapAfter = fields[3];
        event.gapBefore = fields[4];
        event.reason = fields[5];
    } else {
        why = "a kind this review does not know";
        return false;
    }
    // The line's own time is checked last, so a well-formed line stamped with another day gets
    // this reason rather than a form reason.
    event.time = fields[1];
    event.second = ReportSecond(event.time, date);
    if (event.second < 0.0) {
        why = "its time is not one of " + date;
        return false;
    }
    return true;
}

}  // namespace

bool ParseReportTime(const std::string& time, ReportClock& clock)
{
    char tail = 0;
    // Nineteen characters and exactly six conversions: the trailing %c would make it seven if
    // anything followed. Days go up to 31 in any month and second 60 is allowed; the year is not
    // checked.
    return time.size() == 19 &&
           std::sscanf(time.c_str(), "%4d.%2d.%2d_%2d:%2d:%2d%c", &clock.year, &clock.month, &clock.day, &clock.hour,
                       &clock.minute, &clock.second, &tail) == 6 &&
           clock.month >= 1 && clock.month <= 12 && clock.day >= 1 && clock.day <= 31 && clock.hour >= 0 &&
           clock.hour <= 23 && clock.minute >= 0 && clock.minute <= 59 && clock.second >= 0 && clock.second <= 60;
}

double ReportSecond(const std::string& time, const std::string& date)
{
    ReportClock clock;
    if (!ParseReportTime(time, clock)) {
        return -1.0;
    }
    char own[16];
    // For "2024.03.05_01:02:03" and date "2024-03-05" the text built here matches and the result
    // is 3723; any other day gives -1.
    std::snprintf(own, sizeof(own), "%04d-%02d-%02d", clock.year, clock.month, clock.day);
    return date == own ? clock.hour * 3600.0 + clock.minute * 60.0 + clock.second : -1.0;
}

RunLog ReadRunLog(const std::string& text, const std::string& date)
{
    RunLog log;
    // empty reflects the text as given; a log of only bad lines is not empty but has no events.
    log.empty = text.empty();
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            // Every line goes out in one write with its line end: a tail
            // without one is not a line the service finished.
            log.notes.push_back("line " + std::to_string(number) + ": \"" + text.substr(start) +
                                "\" has no line end; left out");
            break;
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        RunEvent event;
        std::string why;
        const std::vector<std::string> fields = Fields(line);
        // A line without ";" is one field and gets "not an event line", as why stays empty only
        // when ParseEvent is not called.
        if (fields.size() < 2 || !ParseEvent(fields, date, event, why)) {
            log.notes.push_back("line " + std::to_string(number) + ": \"" + line + "\" left out (" +
                                (why.empty() ? std::string("not an event line") : why) + ")");
            continue;
        }
        event.line = number;
        log.events.push_back(event);
    }
    return log;
}
