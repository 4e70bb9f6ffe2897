#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_RUN_MARKS_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_RUN_MARKS_H

// Where on a day the service's lives began and ended, and when its thermal
// correction was still warming up: what the summary lists and the plots
// mark. From the day's run log where it has one: a run boundary is every RUN
// line that is not the day's first line, and every STOP line; a life that
// ended without a STOP (killed, power lost) ended at its last plot moment
// before the next RUN. A warm-up span runs from a RUN or DAY line whose
// thermal history is short of full to the next WARM line; it also ends where
// its life does (STOP, the next RUN or DAY line), or at the day's last result.
// A day without a run log (an older service) has only what its ".runN" files
// say: a boundary where each later run's plot minutes begin, and no warm-up
// spans, as nothing says where they were.

#include <string>
#include <utility>
#include <vector>

#include "tools/steamgen_review/run_log_reader.h"

enum class RunMarkKind {
    Start,    // the day's first life began on this day (not a boundary)
    Carried,  // a life went on from the day before (not a boundary)
    Restart,  // a life began after another one of this day
    Stop,     // an orderly end
    Lost,     // a life ended without a STOP: its last plot moment
    Gap,      // records a start found lost from its record log (at that start)
};

// "start", "carried", "restart", "stop", "lost", "gap": the kind in tables.
const char* RunMarkKindName(RunMarkKind kind);

struct RunMark {
    RunMarkKind kind = RunMarkKind::Start;
    double second = 0.0;
    std::string text;  // what happened, in words: "restarted cold", ...
    bool boundary() const
    {
        return kind == RunMarkKind::Restart || kind == RunMarkKind::Stop || kind == RunMarkKind::Lost ||
               kind == RunMarkKind::Gap;
    }
};

struct WarmupSpan {
    double first = 0.0;
    double last = 0.0;
    bool warm = false;  // ended by its WARM line (else by the life's or the data's end)
    int historySamples = 0;  // at its start
};

struct RunMarks {
    bool fromRunLog = false;
    std::vector<RunMark> marks;  // in time order
    std::vector<WarmupSpan> warmups;
    int lives = 0;      // lives of the service seen on the day
    int restarts = 0;   // boundaries where a new life began
    std::vector<std::string> notes;  // events out of order and the like
};

// moments: the seconds of the day's plot moments, ascending.
RunMarks MarksFromRunLog(const RunLog& log, const std::vector<double>& moments);

// runStarts: (run number, second of its first plot moment) of every run whose
// plot file has a minute, earliest run first.
RunMarks MarksFromRunFiles(const std::vector<std::pair<int, double>>& runStarts);

#endif
