/*
 * Builds a day's run marks and warm-up spans, either from a run log's events or, without one, from
 * the first plot moment of each run file. MarksFromRunLog walks the events once in file order,
 * keeping whether a life is open and since when, and whether a warm-up span is open. The helpers
 * turn sample counts and gaps into the words of each mark. Marks are sorted by second at the end,
 * since a lost end is placed back at an earlier plot moment and lines may be out of order.
 */
#include "tools/steamgen_review/run_marks.h"

#include <algorithm>

#include "tools/steamgen_review/time_of_day.h"

namespace {

std::string Samples(int samples)
{
    return samples >= kFullThermalHistory ? std::string("thermal history full")
                                          : "thermal history " + std::to_string(samples) + " of " +
                                                std::to_string(kFullThermalHistory) + " samples";
}

// Whole seconds, truncated: 90 gives "90 s", 600 gives "10 min", 7500 gives "2 h 5 min".
std::string GapText(double seconds)
{
    const long whole = static_cast<long>(seconds);
    if (whole < 120) {
        return std::to_string(whole) + " s";
    }
    if (whole < 7200) {
        return std::to_string(whole / 60) + " min";
    }
    return std::to_string(whole / 3600) + " h " + std::to_string(whole / 60 % 60) + " min";
}

// The last plot moment at or before second that comes after from; -1 for none.
double LastMomentBefore(const std::vector<double>& moments, double from, double second)
{
    // upper_bound finds the first moment past second, so the one before it is the last at or
    // before it: with moments 60, 120, 180 and second 150 that is 120, kept when from is 100 and
    // -1 when from is 130.
    auto end = std::upper_bound(moments.begin(), moments.end(), second);
    if (end == moments.begin()) {
        return -1.0;
    }
    const double last = *(end - 1);
    return last >= from ? last : -1.0;
}

}  // namespace

const char* RunMarkKindName(RunMarkKind kind)
{
    switch (kind) {
    case RunMarkKind::Start:
        return "start";
    case RunMarkKind::Carried:
        return "carried";
    case RunMarkKind::Restart:
        return "restart";
    case RunMarkKind::Stop:
        return "stop";
    case RunMarkKind::Gap:
        return "gap";
    default:
        return "lost";
    }
}

RunMarks MarksFromRunLog(const RunLog& log, const std::vector<double>& moments)
{
    RunMarks marks;
    marks.fromRunLog = true;
    bool lifeOpen = false;    // a RUN or DAY line came and no STOP since
    double lifeBegan = 0.0;
    bool warming = false;
    WarmupSpan warmup;
    double previous = 0.0;
    // Closes an open span no earlier than its first second, so a span never runs backwards; with
    // no span open it does nothing, so callers need not check.
    auto endWarmup = [&](double second, bool warm) {
        if (warming) {
            warmup.last = std::max(warmup.first, second);
            warmup.warm = warm;
            marks.warmups.push_back(warmup);
            warming = false;
        }
    };
    auto startWarmup = [&](const RunEvent& event) {
        // Only a short history opens a span; a RUN or DAY at full history opens none.
        if (event.historySamples < kFullThermalHistory) {
            warming = true;
            warmup = WarmupSpan{event.second, event.second, false, event.historySamples};
        }
    };
    for (std::size_t i = 0; i < log.events.size(); ++i) {
        const RunEvent& event = log.events[i];
        // Compared with the latest second seen so far, not just the previous line's, and only
        // noted: the event is still used.
        if (event.second < previous) {
            marks.notes.push_back("line " + std::to_string(event.line) + ": " + event.time +
                                  " is earlier than the line before it");
        }
        previous = std::max(previous, event.second);
        switch (event.kind) {
        case RunEventKind::Run: {
            if (lifeOpen) {
                // The life before ended without a STOP: killed or the power lost.
                const double last = LastMomentBefore(moments, lifeBegan, event.second);
                // With no plot moment since the life began, the lost end is put at the life's
                // beginning.
                const double end = last >= 0.0 ? last : lifeBegan;
                endWarmup(end, false);
                marks.marks.push_back(RunMark{RunMarkKind::Lost, end,
                                              "a life ended without a stop (killed or power lost)" +
                                                  std::string(last >= 0.0 ? ", its last plot moment" : "")});
            }
            RunMark mark;
            mark.second = event.second;
            // i is the event's index in the log, so a RUN following any other first line, a GAP
            // say, counts as a restart.
            mark.kind = i == 0 ? RunMarkKind::Start : RunMarkKind::Restart;
            const std::string verb = i == 0 ? "started" : "restarted";
            mark.text = event.resumed ? verb + ", resumed the state of " + event.stateTime + " (" +
                                            GapText(event.gapSeconds) + " before); " + Samples(event.historySamples)
                                      : verb + " cold: new references, " + Samples(event.historySamples);
            marks.marks.push_back(mark);
            ++marks.lives;
            marks.restarts += i == 0 ? 0 : 1;
            lifeOpen = true;
            lifeBegan = event.second;
            startWarmup(event);
            break;
        }
        case RunEventKind::Day:
            endWarmup(event.second, false);
            if (i == 0) {
                marks.marks.push_back(
                    RunMark{RunMarkKind::Carried, event.second, "went on from the day before; " + Samples(event.historySamples)});
                ++marks.lives;
            } else {
                // A later DAY line is noted but still reopens a life and may open a warm-up;
                // unlike RUN it leaves no lost mark for a life still open.
                marks.notes.push_back("line " + std::to_string(event.line) + ": a DAY line that is not the day's first");
            }
            lifeOpen = true;
            lifeBegan = event.second;
            startWarmup(event);
            break;
        case RunEventKind::Warm:
            // A WARM with no span open changes nothing.
            endWarmup(event.second, true);
            break;
        case RunEventKind::Stop:
            endWarmup(event.second, false);
            marks.marks.push_back(RunMark{RunMarkKind::Stop, event.second, "stopped (" + event.reason + ")"});
            lifeOpen = false;
            break;
        case RunEventKind::Gap:
            // A GAP touches neither the open life nor the warm-up.
            marks.marks.push_back(RunMark{RunMarkKind::Gap, event.second,
                                          std::to_string(event.lostRecords) +
                                              (event.lostRecords == 1 ? " record" : " records") +
                                              " lost from the record log (" + event.reason + ") after " +
                                              event.gapAfter + ", before " + event.gapBefore});
            break;
        }
    }
    // A span still open at the log's end runs to the last plot moment, or stays at its first
    // second when there is none or it is earlier; a life still open gets no lost mark.
    if (warming) {
        endWarmup(moments.empty() ? warmup.first : std::max(warmup.first, moments.back()), false);
    }
    // stable_sort keeps file order among marks of the same second.
    std::stable_sort(marks.marks.begin(), marks.marks.end(),
                     [](const RunMark& a, const RunMark& b) { return a.second < b.second; });
    return marks;
}

RunMarks MarksFromRunFiles(const std::vector<std::pair<int, double>>& runStarts)
{
    RunMarks marks;
    for (std::size_t i = 0; i < runStarts.size(); ++i) {
        const auto& [run, second] = runStarts[i];
        // Without a run log nothing tells of stops, losses or warm-ups: only Start for the first
        // run and Restart for each later one, with fromRunLog left false.
        marks.marks.push_back(RunMark{i == 0 ? RunMarkKind::Start : RunMarkKind::Restart, second,
                                      i == 0 ? "run " + std::to_string(run) + " began"
                                             : "run " + std::to_string(run) + " began (a restart of the service)"});
        ++marks.lives;
        marks.restarts += i == 0 ? 0 : 1;
    }
    return marks;
}
