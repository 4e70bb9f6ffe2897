/*
 * Writes the plain-text summary of an output folder: a head line, then per day a status line and
 * sections for files, lives of the service, alarm episodes, missing results, flagged rows,
 * optionally the extremes, and notes about the files. The Write helpers each print one section to
 * the same stream, in the order WriteDaySummary calls them; the result sections are skipped for an
 * empty day. Column alignment counts UTF-8 characters, not bytes, and WrapLines can rewrap
 * finished text to a width, indenting continuations under their line.
 */
#include "tools/steamgen_review/summary_text.h"

#include <cstdio>
#include <iomanip>
#include <sstream>

#include "tools/steamgen_review/alarm_figures.h"
#include "tools/steamgen_review/local_time.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// More spans than this per line are summed up; --csv and --html list all.
constexpr std::size_t kSpansShown = 8;

std::string Padded(const std::string& text, std::size_t width)
{
    // Width in characters; the en dash of a span is three bytes, one character.
    std::size_t characters = 0;
    for (unsigned char c : text) {
        characters += (c & 0xC0) != 0x80;
    }
    // A text already at or past the width gets just one space, so the next cell never touches it.
    return characters >= width ? text + " " : text + std::string(width - characters, ' ');
}

std::string MinuteSpans(const std::vector<Span>& spans)
{
    std::string text;
    for (std::size_t i = 0; i < spans.size() && i < kSpansShown; ++i) {
        // Seconds are truncated to whole minutes: a span from 3599 s to 3661 s passes minutes 59
        // and 61 to MinuteSpan.
        const int first = static_cast<int>(spans[i].first) / kSecondsPerMinute;
        const int last = static_cast<int>(spans[i].last) / kSecondsPerMinute;
        text += (i ? ", " : "") + MinuteSpan(first, last) + " (" + std::to_string(spans[i].count) + " min)";
    }
    if (spans.size() > kSpansShown) {
        text += ", and " + std::to_string(spans.size() - kSpansShown) + " more spans";
    }
    return text;
}

std::string MomentSpans(const std::vector<Span>& spans)
{
    std::string text;
    for (std::size_t i = 0; i < spans.size() && i < kSpansShown; ++i) {
        text += (i ? ", " : "") + ClockTime(spans[i].first);
        // A span of one plot minute shows a single time, a longer one first–last.
        if (spans[i].count > 1) {
            text += "\u2013" + ClockTime(spans[i].last);
        }
        text += " (" + std::to_string(spans[i].count) + (spans[i].count == 1 ? " plot minute)" : " plot minutes)");
    }
    if (spans.size() > kSpansShown) {
        text += ", and " + std::to_string(spans.size() - kSpansShown) + " more spans";
    }
    return text;
}

// A report time of the day itself as its clock time; of another day whole.
std::string ReportTime(const std::string& time, const std::string& date)
{
    // YYYY.MM.DD_HH:MM:SS against YYYY-MM-DD
    if (time.size() == 19 && time.compare(0, 4, date, 0, 4) == 0 && time.compare(5, 2, date, 5, 2) == 0 &&
        time.compare(8, 2, date, 8, 2) == 0) {
        // Only the separators differ, so year, month and day are compared part by part:
        // "2024.03.05_07:15:00" on "2024-03-05" gives "07:15:00".
        return time.substr(11);
    }
    return time;
}

void WriteFiles(std::ostream& out, const DayReview& day, const std::string& folder)
{
    // With one run the files line is labelled "files:" and the runs count line is left out.
    const bool severalRuns = day.runs.size() > 1;
    if (severalRuns) {
        out << "  runs: " << day.runs.size()
            << " (the service was restarted on this day); the day's minutes combine them, a moment plotted by "
               "several runs taken from the latest"
            << std::endl;
    }
    for (const RunFiles& run : day.runs) {
        std::string files;
        for (const std::string* path : {&run.plot, &run.report, &run.data}) {
            if (!path->empty()) {
                files += (files.empty() ? "" : ", ") + RelativeToFolder(*path, folder);
            }
        }
        double first = -1.0;
        double last = -1.0;
        // Scans every minute for each run; first and last are the first and last minute lines, in
        // the order of day.minutes, where any SG's result came from this run.
        for (const MinuteLine& line : day.minutes) {
            for (int sg = 0; sg < kReviewSteamgens; ++sg) {
                if (line.present[sg] && line.run[sg] == run.number) {
                    first = first < 0.0 ? line.second : first;
                    last = line.second;
                }
            }
        }
        out << "  " << (severalRuns ? "run " + std::to_string(run.number) + (run.current ? " (current): " : ": ")
                                    : std::string("files: "))
            << files;
        if (first >= 0.0) {
            out << "; plot minutes " << ClockTime(first) << "\u2013" << ClockTime(last);
        }
        out << std::endl;
    }
}

void WriteRuns(std::ostream& out, const DayReview& day, const std::string& folder)
{
    const RunMarks& marks = day.runMarks;
    // A day with neither a run log nor a restart has nothing to list here.
    if (!marks.fromRunLog && marks.restarts == 0) {
        return;
    }
    // Plural by count: 1 gives "1 restart", while 0 or 2 give "0 restarts" or "2 restarts".
    out << "  Lives of the service: " << marks.lives << (marks.restarts == 1 ? ", 1 restart" : ", " + std::to_string(marks.restarts) + " restarts");
    out << (marks.fromRunLog ? " (run log " + RelativeToFolder(day.runLog, folder) + ")"
                             : " (from the .runN files: the day has no run log)")
        << std::endl;
    for (const RunMark& mark : marks.marks) {
        out << "    " << ClockTime(mark.second) << "  " << mark.text << std::endl;
    }
    for (const WarmupSpan& span : marks.warmups) {
        out << "    warm-up " << ClockTime(span.first) << "\u2013" << ClockTime(span.last)
            << ": thermal correction not yet in force"
            << (span.warm ? "" : " (no WARM line: up to where that life or its results end)") << std::endl;
    }
}

void WriteEpisodes(std::ostream& out, const DayReview& day, bool wide)
{
    out << "  Alarm episodes: " << (day.episodes.empty() ? "none" : std::to_string(day.episodes.size()))
        << std::endl;
    // A quiet day (no raw onset either) has no figures worth a line.
    const AlarmFigures figures = AlarmFiguresOfDay(day);
    const std::string figuresLine = "  Alarm figures: " + AlarmFiguresText(figures, figures.standing);
    // With no episode the figures line is printed only if an onset was registered; with episodes
    // it closes the section.
    if (day.episodes.empty()) {
        if (!day.registrations.empty()) {
            out << figuresLine << std::endl;
        }
        return;
    }
    // The end last: its text is the longest ("still active at end of day").
    // In kSummaryColumns the alarm code ends at the last column, and the end
    // goes on the next line.
    static const std::size_t kWide[] = {4, 5, 11, 10, 17, 17, 10, 13, 19};
    static const std::size_t kNarrow[] = {3, 4, 10, 10, 15, 15, 10, 12, 19};
    const std::size_t* widths = wide ? kWide : kNarrow;
    const char* heads[] = {"SG", "row", "quantity", "onset", "value at onset", "peak", "peak at", "limit", "alarm code"};
    std::string head = "    ";
    for (std::size_t i = 0; i < 9; ++i) {
        head += Padded(heads[i], widths[i]);
    }
    out << head << "end" << std::endl;
    // An asterisk after the onset marks an episode whose onset was not registered; the footnote
    // below is printed once if any has one.
    for (const AlarmEpisode& episode : day.episodes) {
        const std::string cells[] = {std::to_string(episode.sg),
                                     std::to_string(episode.row),
                                     QuantityName(episode.quantity),
                                     ClockTime(episode.onset) + (episode.registered ? "" : "*"),
                                     ValueWithUnit(episode.onsetValue, episode.quantity),
                                     ValueWithUnit(episode.peakValue, episode.quantity),
                                     ClockTime(episode.peak),
                                     LimitWithUnit(episode.limit, episode.quantity),
                                     episode.code()};
        out << "    ";
        for (std::size_t i = 0; i < 9; ++i) {
            out << Padded(cells[i], widths[i]);
        }
        out << EpisodeEnd(episode, day) << std::endl;
    }
    for (const AlarmEpisode& episode : day.episodes) {
        if (!episode.registered) {
            out << "    * onset not registered in the data file: taken from the first value past the limit" << std::endl;
            break;
        }
    }
    out << figuresLine << std::endl;
}

void WriteGaps(std::ostream& out, const DayReview& day)
{
    // A day with no missing minute for any SG and no minute without any SG prints "none" on the
    // heading line.
    bool any = !day.noPlot.empty();
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        any = any || day.missingMinutes[sg] > 0;
    }
    out << "  Missing results (plot minutes without the SG's block):" << (any ? "" : " none") << std::endl;
    // SG indexes run from 0 here and are printed from 1.
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        if (day.missingMinutes[sg] > 0) {
            out << "    SG " << sg + 1 << ": " << day.missingMinutes[sg] << " min: " << MinuteSpans(day.missing[sg])
                << std::endl;
        }
    }
    if (!day.noPlot.empty()) {
        out << "    no SG at all (service not running or no complete input): " << MinuteSpans(day.noPlot)
            << std::endl;
    }
}

void WriteFlags(std::ostream& out, const DayReview& day)
{
    out << "  Rows flagged incorrect (correctness flag 0):" << (day.flagged.empty() ? " none" : "") << std::endl;
    // key is (SG, row), each with its spans of flagged plot minutes.
    for (const auto& [key, spans] : day.flagged) {
        out << "    SG " << key.first << " row " << key.second << ": " << MomentSpans(spans) << std::endl;
    }
}

void WriteExtremes(std::ostream& out, const DayReview& day)
{
    if (day.extremes.empty()) {
        out << "  Extremes: no movement report" << std::endl;
        return;
    }
    out << "  Extremes of the movement report (max / min; * past the permissible value):" << std::endl;
    // Quantities 0 to kMonitoredCount - 1, each headed with its permissible range; SGs are counted
    // from 1 and rows from 0, and a row with no extremes entry is skipped.
    for (int q = 0; q < kMonitoredCount; ++q) {
        const auto quantity = static_cast<ReportQuantity>(q);
        const Limits limits = day.limits.at(quantity);
        out << "    " << QuantityName(quantity) << ", " << QuantityUnit(quantity) << " (permissible "
            << ShortNumber(limits.lower) << " .. " << ShortNumber(limits.upper) << ")" << std::endl;
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            for (int row = 0; row < kReviewRows; ++row) {
                auto found = day.extremes.find(ExtremeKey{sg, row, quantity});
                if (found == day.extremes.end()) {
                    continue;
                }
                auto cell = [&](const ReportExtreme& extreme, bool past) {
                    if (!extreme.recorded()) {
                        return Padded("no value", 32);
                    }
                    return Padded(extreme.valueText + (past ? "*" : "") + " at " + ReportTime(extreme.time, day.date),
                                  32);
                };
                const ReportRowExtremes& extremes = found->second;
                // An asterisk marks a max above the upper limit or a min below the lower; a time
                // of the day itself shows as its clock time.
                std::string line = "      SG " + std::to_string(sg) + " row " + std::to_string(row) + "  max " +
                                   cell(extremes.max, extremes.max.recorded() && extremes.max.value > limits.upper) +
                                   "min " +
                                   cell(extremes.min, extremes.min.recorded() && extremes.min.value < limits.lower);
                // The min cell is padded too, so the trailing spaces are cut off the line.
                out << line.substr(0, line.find_last_not_of(' ') + 1) << std::endl;
            }
        }
    }
}

}  // namespace

std::string ValueWithUnit(double value, ReportQuantity quantity)
{
    return ShortNumber(value) + " " + QuantityUnit(quantity);
}

std::string LimitWithUnit(double limit, ReportQuantity quantity)
{
    // A positive limit gets an explicit plus; zero or a negative limit is written as ShortNumber
    // gives it.
    return (limit > 0.0 ? "+" : "") + ShortNumber(limit) + " " + QuantityUnit(quantity);
}

std::string EpisodeEnd(const AlarmEpisode& episode, const DayReview& day)
{
    if (episode.ended) {
        return ClockTime(episode.end);
    }
    // An episode not ended: at end of day for a finished day, at the last minute while the day is
    // live, else where the files stop.
    return day.finished ? "still active at end of day"
           : day.live   ? "still active at the last minute"
                        : "still active where the files end";
}

std::string RelativeToFolder(const std::string& path, const std::string& folder)
{
    // The folder gets one trailing slash, so "out" strips "out/a.csv" to "a.csv" but leaves
    // "outer/a.csv"; an empty folder leaves every path as it is. Error and note texts go through
    // it too, stripped only when they begin with the folder.
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void WriteDaySummary(std::ostream& out, const DayReview& day, const std::string& folder, bool withExtremes,
                     bool wide)
{
    const DayClock clock(day.date);
    out << day.date << " (" << day.prefix << "), UTC" << clock.offset(0.0);
    // Status by precedence: live first, then no result, then unfinished; a finished day with
    // results adds nothing after the offset.
    if (day.live) {
        out << ": in progress"
            << (day.minutes.empty() ? ", no plot minute yet" : " up to " + ClockTime(day.minutes.back().second));
    } else if (day.empty) {
        out << ": no result";
    } else if (!day.finished) {
        out << ": interrupted, the files end without their trailer";
    }
    out << std::endl;
    WriteFiles(out, day, folder);
    WriteRuns(out, day, folder);
    // An empty day gets its files, runs and notes but none of the result sections.
    if (!day.empty) {
        WriteEpisodes(out, day, wide);
        WriteGaps(out, day);
        WriteFlags(out, day);
        if (withExtremes) {
            WriteExtremes(out, day);
        }
    }
    if (!day.errors.empty() || !day.warnings.empty() || !day.notes.empty()) {
        out << "  About the files:" << std::endl;
        for (const std::string& error : day.errors) {
            out << "    error: " << RelativeToFolder(error, folder) << std::endl;
        }
        for (const std::string& warning : day.warnings) {
            out << "    warning: " << RelativeToFolder(warning, folder) << std::endl;
        }
        for (const std::string& note : day.notes) {
            out << "    note: " << RelativeToFolder(note, folder) << std::endl;
        }
    }
}

std::string WrapLines(const std::string& text, std::size_t columns)
{
    std::string wrapped;
    // Room for some inserted line breaks and indents beyond the text's own size.
    wrapped.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool newline = end != std::string::npos;
        std::string line = text.substr(start, (newline ? end : text.size()) - start);
        start = newline ? end + 1 : text.size();
        // A line of only spaces counts as unindented; continuations get its indent plus four
        // spaces.
        const std::size_t indent = line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' ');
        const std::string more(indent + 4, ' ');
        for (;;) {
            // Byte offsets of the character boundaries up to columns + 1.
            std::size_t characters = 0;
            std::size_t cut = std::string::npos;  // byte where the character columns + 1 starts
            for (std::size_t i = 0; i < line.size(); ++i) {
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80 && ++characters == columns + 1) {
                    cut = i;
                    break;
                }
            }
            // A line of at most columns characters leaves cut at npos and is written as it is.
            if (cut == std::string::npos) {
                break;
            }
            // The last space at or before the cut, past the indentation.
            std::size_t space = line.rfind(' ', cut);
            // Steps back over a run of spaces so the first line ends on a word; a break at or
            // before byte indent + 4 is refused, as a continuation starting with that many spaces
            // could then be no shorter than the line.
            while (space != std::string::npos && space > more.size() && line[space - 1] == ' ') {
                --space;
            }
            if (space == std::string::npos || space <= more.size()) {
                space = line.find(' ', cut);  // a word longer than the room
            }
            const std::size_t rest = space == std::string::npos ? space : line.find_first_not_of(' ', space);
            // No word after the space: the line is kept whole, trailing spaces and all.
            if (rest == std::string::npos) {
                break;
            }
            // With columns 10, "aaaa bbbb cccc" has cut 10 and space 9: "aaaa bbbb" goes out and
            // the rest becomes "    cccc", which fits.
            wrapped += line.substr(0, space) + "\n";
            line = more + line.substr(rest);
        }
        wrapped += line;
        if (newline) {
            wrapped += "\n";
        }
    }
    return wrapped;
}

void WriteSummaryHead(std::ostream& out, const std::string& folder, std::size_t days)
{
    // One day reads "1 day", any other count "N days".
    out << "Output folder " << folder << ": " << days << (days == 1 ? " day" : " days")
        << " (times of day are the plant's, as the service's files give them; each day's offset from UTC is "
           "that of the zone TZ gives this review)"
        << std::endl;
}

void WriteSummary(std::ostream& out, const std::string& folder, const std::vector<DayReview>& days,
                  bool withExtremes)
{
    WriteSummaryHead(out, folder, days.size());
    for (const DayReview& day : days) {
        // A blank line sets each day apart from the head and from the day before.
        out << std::endl;
        WriteDaySummary(out, day, folder, withExtremes);
    }
}
