#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_RUN_LOG_READER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_RUN_LOG_READER_H

// Reads the service's per-day run log "qrm2_YYYY_MM_DD.sgruns": one event per
// line, fields separated by ";", every line ending in "\n", the file only ever
// appended to by every life of the service on that day:
//
//   RUN;<report time>;cold;<history samples>
//   RUN;<report time>;resumed;<history samples>;<report time of the state>;<gap s>
//   DAY;<report time>;<history samples>
//   WARM;<report time>
//   STOP;<report time>;<reason>
//   GAP;<report time>;<records>;<report time after>;<report time before>;<why>
//       records a start found lost from its record log (why: damaged, torn,
//       not logged, set aside), between the two records named
//
// Times are report times YYYY.MM.DD_HH:MM:SS of the service's zone. A later
// version of the service may add kinds: a line of an unknown kind is kept as a
// note, never an error, and so is a line that does not parse (the reader
// stays useful on what the rest of the file says).

#include <cstddef>
#include <string>
#include <vector>

// Samples the thermal history needs before the correction is in force.
constexpr int kFullThermalHistory = 3000;

enum class RunEventKind { Run, Day, Warm, Stop, Gap };

struct RunEvent {
    RunEventKind kind = RunEventKind::Run;
    std::string time;          // report time as written
    double second = 0.0;       // of the log's day
    bool resumed = false;      // RUN: the saved state of the previous life was taken
    int historySamples = -1;   // RUN, DAY
    std::string stateTime;     // RUN resumed: report time of the state's last record
    double gapSeconds = 0.0;   // RUN resumed
    std::string reason;        // STOP: interrupt, input, output, fatal; GAP: why
    int lostRecords = 0;       // GAP
    std::string gapAfter;      // GAP: the record before the lost ones
    std::string gapBefore;     // GAP: the record after them
    std::size_t line = 0;      // from 1
};

struct RunLog {
    bool empty = true;
    std::vector<RunEvent> events;    // in file order
    std::vector<std::string> notes;  // "line N: ..." for lines left out
};

// date: the log's day, YYYY-MM-DD; an event stamped with another day is left
// out with a note (its second of the day would mean nothing here).
RunLog ReadRunLog(const std::string& text, const std::string& date);

struct ReportClock {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};
// The fields of a report time "YYYY.MM.DD_HH:MM:SS"; false when it is not one.
bool ParseReportTime(const std::string& time, ReportClock& clock);

// Second of the day of a report time "YYYY.MM.DD_HH:MM:SS" of the day
// "YYYY-MM-DD"; -1 for a time of another day or one that does not parse.
double ReportSecond(const std::string& time, const std::string& date);

#endif
