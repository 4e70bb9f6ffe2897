/*
 * Writes the HTML pages of the day-by-day results: one page per day with its tables and charts, an
 * index with one row per day, a trend page, and, when asked, gnuplot pictures. ReviewPages is fed
 * each day in the order of m_prefixes, through addDay or, when the stored page can be reused,
 * keptDay; both append one index row, and that row count is how each day finds its neighbours.
 * finish is called once at the end: it writes the trend data and page and the index, then runs
 * gnuplot on the commands queued by addDay and drawPictures. Problems accumulate in m_result,
 * m_chartProblem and m_pictureProblem and decide whether the result is complete.
 */
#include "tools/steamgen_review/review_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "steamgen_version.h"
#include "tools/steamgen_review/alarm_figures.h"
#include "tools/steamgen_review/day_data.h"
#include "tools/steamgen_review/day_plots.h"
#include "tools/steamgen_review/gnuplot_runner.h"
#include "tools/steamgen_review/local_time.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/page_cache.h"
#include "tools/steamgen_review/plot_script.h"
#include "tools/steamgen_review/summary_text.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/time_of_day.h"
#include "tools/steamgen_review/trend_page.h"

namespace fs = std::filesystem;

namespace {

// One style sheet, inlined by Head into every page; the classes used by Cell and the sections
// (number, past, nowrap, warning, error, muted) are defined here.
const char* const kStyle = R"(
body { font-family: sans-serif; margin: 1.5em 2em; color: #202020; max-width: 1500px; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #c0c0c0; }
table { border-collapse: collapse; margin: 0.5em 0 1em 0; }
th, td { border: 1px solid #c8c8c8; padding: 0.25em 0.6em; text-align: left; vertical-align: top; }
th { background: #f0f0f0; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
td.nowrap, th { white-space: nowrap; }
td.past { color: #b71c1c; font-weight: bold; }
.warning { color: #8a4b00; background: #fff4e0; padding: 0.3em 0.6em; }
.info { color: #0d47a1; background: #e3f2fd; padding: 0.3em 0.6em; }
tr.alarm td.date { border-left: 4px solid #d50000; }
.error { color: #b71c1c; background: #fdecea; padding: 0.3em 0.6em; }
.muted { color: #606060; }
nav a { margin-right: 1em; }
figure { margin: 1em 0 2em 0; }
section.steamgen h3 { margin: 1.2em 0 0.2em 0; }
div.chart { margin: 0 0 0.6em 0; }
div.legend { font-size: 0.9em; min-height: 1.4em; }
output.cursor { display: block; position: sticky; top: 0; z-index: 5; background: #fffde7; padding: 0.2em 0.6em;
  border: 1px solid #e0d890; min-height: 1.3em; font-variant-numeric: tabular-nums; }
)";

// keyLine: the page's cache key (page_cache.h) or empty; charts: the page
// draws with the plotting scripts.
std::string Head(const std::string& title, const std::string& keyLine = "", bool charts = false)
{
    // The key line sits between the doctype and <html>, so a page's key can be read back from its
    // first lines; the plotting script elements come only when charts is true.
    return "<!DOCTYPE html>\n" + keyLine + "<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           HtmlEscape(title) + "</title>\n<style>" + kStyle + "</style>\n" + (charts ? PlotScriptElements() : "") +
           "</head>\n<body>\n";
}

std::string Cell(const std::string& text, const char* cls = nullptr)
{
    // The text is escaped but cls is written as given, so callers pass literal class lists such as
    // "number past"; a null cls gives a bare <td>.
    return std::string("<td") + (cls ? std::string(" class=\"") + cls + "\"" : "") + ">" + HtmlEscape(text) + "</td>";
}

std::string HeaderRow(const std::vector<std::string>& heads)
{
    std::string row = "<tr>";
    for (const std::string& head : heads) {
        row += "<th>" + HtmlEscape(head) + "</th>";
    }
    return row + "</tr>\n";
}

// The clock time shown, the ISO 8601 time with its offset in the markup:
// every time of a day page is of that day, named with its offset in the
// page's heading.
std::string TimeText(const DayClock& clock, double second)
{
    // The visible text is the clock time of the second; the datetime attribute is the full ISO
    // time with the offset from the day's clock.
    return "<time datetime=\"" + clock.iso(second) + "\">" + HtmlEscape(ClockTime(second)) + "</time>";
}

std::string TimeCell(const DayClock& clock, double second)
{
    return "<td class=\"nowrap\">" + TimeText(clock, second) + "</td>";
}

std::string SpanText(const DayClock& clock, const Span& span, bool minutes)
{
    if (minutes) {
        // Minute mode truncates the seconds to minute indexes: a span from 3725 s to 3779 s gives
        // minute 62 for both ends, so one time at 3720 s is shown instead of a range.
        const int first = static_cast<int>(span.first) / kSecondsPerMinute;
        const int last = static_cast<int>(span.last) / kSecondsPerMinute;
        const std::string firstText = "<time datetime=\"" + clock.iso(first * 60.0) + "\">" + ClockMinute(first) + "</time>";
        if (first == last) {
            return firstText;
        }
        return firstText + "\u2013<time datetime=\"" + clock.iso(last * 60.0) + "\">" + ClockMinute(last) + "</time>";
    }
    // Second mode shows a range only when the span counts more than one value; a single value
    // gives a single time even if first and last differ.
    return span.count > 1 ? TimeText(clock, span.first) + "\u2013" + TimeText(clock, span.last)
                          : TimeText(clock, span.first);
}

// A report time of the day as its clock time; of another day (the
// cold-nozzle extremes carried over) as the whole ISO time.
std::string ReportTimeCell(const DayClock& clock, const ReportExtreme& extreme)
{
    // An extreme that was never registered shows "no value" and is not converted at all.
    if (!extreme.recorded()) {
        return "<td>no value</td>";
    }
    // A negative second means the report time is not of this day; such times, as the cold-nozzle
    // extremes carried over, fall through to the whole ISO time.
    const double second = ReportSecond(extreme.time, clock.date());
    if (second >= 0.0) {
        return TimeCell(clock, second);
    }
    const std::string iso = IsoOfReportTime(extreme.time);
    return "<td class=\"nowrap\"><time datetime=\"" + iso + "\">" + HtmlEscape(iso) + "</time></td>";
}

void FilesSection(std::ostream& page, const DayReview& day, const std::string& outputFolder)
{
    page << "<h2 id=\"files\">Files</h2>\n";
    // The combining note appears only when the day has two or more runs; a single run needs no
    // explanation.
    if (day.runs.size() > 1) {
        page << "<p>The service left " << day.runs.size()
             << " sets of files on this day. The day's minutes combine them; a plot moment that several runs "
                "plotted is taken from the latest run, the earlier runs fill the minutes the later ones lack.</p>\n";
    }
    page << "<table>\n" << HeaderRow({"run", "plot file", "movement report", "data file"});
    for (const RunFiles& run : day.runs) {
        page << "<tr>" << Cell(std::to_string(run.number) + (run.current ? " (current)" : ""));
        // The three paths in column order; an empty path means the run left no such file and shows
        // "none".
        for (const std::string* path : {&run.plot, &run.report, &run.data}) {
            page << Cell(path->empty() ? "none" : RelativeToFolder(*path, outputFolder));
        }
        page << "</tr>\n";
    }
    page << "</table>\n";
    if (!day.runLog.empty()) {
        page << "<p>Run log: " << HtmlEscape(RelativeToFolder(day.runLog, outputFolder)) << "</p>\n";
    }
}

void RunsSection(std::ostream& page, const DayReview& day, const DayClock& clock)
{
    const RunMarks& marks = day.runMarks;
    // The section is left out when there is no run log and no restart, since there would be
    // nothing to show but one life.
    if (!marks.fromRunLog && marks.restarts == 0) {
        return;
    }
    // Counts are pluralised by hand, and the sentence says whether the marks came from the run log
    // or only from the .runN files.
    page << "<h2 id=\"runs\">Lives of the service</h2>\n<p>" << marks.lives
         << (marks.lives == 1 ? " life" : " lives") << ", " << marks.restarts
         << (marks.restarts == 1 ? " restart" : " restarts")
         << (marks.fromRunLog ? " (from the day's run log)." : " (from the .runN files: this day has no run log, so "
                                                                "nothing says where the thermal correction warmed up).")
         << "</p>\n<table class=\"runs\">\n"
         << HeaderRow({"time", "what happened"});
    for (const RunMark& mark : marks.marks) {
        page << "<tr class=\"run\">" << TimeCell(clock, mark.second) << Cell(mark.text) << "</tr>\n";
    }
    // Warm-up rows follow all the run marks rather than being merged with them by time.
    for (const WarmupSpan& span : marks.warmups) {
        page << "<tr class=\"warmup\"><td class=\"nowrap\">" << TimeText(clock, span.first) << "\u2013"
             << TimeText(clock, span.last) << "</td>"
             << Cell(std::string("warm-up: the thermal correction is not yet in force (") +
                     (span.warm ? "in force from the end of the span)" : "no WARM line: up to where that life or its results end)"))
             << "</tr>\n";
    }
    page << "</table>\n";
}

// The charts zoomed to the ten minutes around the onset, the cursor on it.
std::string ZoomLink(const AlarmEpisode& episode)
{
    // A fragment for the day page's charts; the ampersands are written as &amp; because the link
    // goes into an href attribute, and the quantity is its short name such as "lateral".
    return "#sg=" + std::to_string(episode.sg) + "&amp;quantity=" + QuantityName(episode.quantity) +
           "&amp;at=" + ClockTime(episode.onset);
}

void EpisodesSection(std::ostream& page, const DayReview& day, const DayClock& clock)
{
    page << "<h2 id=\"alarms\">Alarm episodes</h2>\n";
    // The figures are computed even when there are no episodes, and shown in that case only if the
    // day has registrations.
    const AlarmFigures figures = AlarmFiguresOfDay(day);
    const std::string figuresLine =
        "<p class=\"alarm-figures\">Alarm figures: " + HtmlEscape(AlarmFiguresText(figures, figures.standing)) + ".</p>\n";
    if (day.episodes.empty()) {
        page << "<p>No monitored quantity left its permissible range.</p>\n" << (day.registrations.empty() ? "" : figuresLine);
        return;
    }
    page << "<table class=\"episodes\">\n"
         << HeaderRow({"SG", "row", "quantity", "onset", "value at onset", "peak", "peak at", "limit", "alarm code",
                       "end"});
    for (const AlarmEpisode& episode : day.episodes) {
        // Each episode row carries its steam generator, row, quantity and onset as data attributes
        // as well as in its cells.
        page << "<tr class=\"episode\" data-sg=\"" << episode.sg << "\" data-row=\"" << episode.row
             << "\" data-quantity=\"" << QuantityName(episode.quantity) << "\" data-onset=\""
             << ClockTime(episode.onset) << "\">" << Cell(std::to_string(episode.sg))
             << Cell(std::to_string(episode.row)) << Cell(QuantityName(episode.quantity)) << "<td class=\"nowrap\">"
             << "<a class=\"zoom\" href=\"" << ZoomLink(episode) << "\">" << TimeText(clock, episode.onset) << "</a>" << (episode.registered ? "" : " (first value past the limit)") << "</td>"
             << Cell(ValueWithUnit(episode.onsetValue, episode.quantity), "number")
             << Cell(ValueWithUnit(episode.peakValue, episode.quantity), "number past") << TimeCell(clock, episode.peak)
             << Cell(LimitWithUnit(episode.limit, episode.quantity), "number") << Cell(episode.code())
             << (episode.ended ? TimeCell(clock, episode.end) : Cell(EpisodeEnd(episode, day))) << "</tr>\n";
    }
    page << "</table>\n" << figuresLine
         << "<p class=\"muted\">Onset: the first value of a run past the limit that lasted the on-delay (the "
            "second the service registered in the data file). Peak and end from the data file's day chart and the "
            "plot file's minute values; the end is the first value of a run back inside the limit by the deadband "
            "that lasted the off-delay. An onset's time zooms the charts to it. Search the movement report for the alarm code: two of its alarm texts begin with a "
            "Latin \u201cC\u201d.</p>\n";
}

void GapsSection(std::ostream& page, const DayReview& day, const DayClock& clock)
{
    page << "<h2 id=\"missing\">Missing results</h2>\n";
    // The table is needed when there is any minute with no block at all or any steam generator
    // with minutes lacking its result.
    bool any = !day.noPlot.empty();
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        any = any || day.missingMinutes[sg] > 0;
    }
    if (!any) {
        page << "<p>Every steam generator has a result in every plot minute of the day.</p>\n";
    } else {
        page << "<table>\n" << HeaderRow({"SG", "minutes without result", "spans"});
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            // Steam generators with no minute lacking a result get no row.
            if (day.missingMinutes[sg] == 0) {
                continue;
            }
            std::string spans;
            for (const Span& span : day.missing[sg]) {
                spans += (spans.empty() ? "" : ", ") + SpanText(clock, span, true) + " (" +
                         std::to_string(span.count) + " min)";
            }
            // The loop index is 0-based while steam generators are numbered 1..4, so sg + 1 is
            // shown.
            page << "<tr>" << Cell(std::to_string(sg + 1)) << Cell(std::to_string(day.missingMinutes[sg]), "number")
                 << "<td>" << spans << "</td></tr>\n";
        }
        if (!day.noPlot.empty()) {
            std::string spans;
            int minutes = 0;
            for (const Span& span : day.noPlot) {
                spans += (spans.empty() ? "" : ", ") + SpanText(clock, span, true);
                // The "none at all" total is the sum of the span counts, since noPlot holds only
                // spans.
                minutes += span.count;
            }
            page << "<tr>" << Cell("none at all") << Cell(std::to_string(minutes), "number") << "<td>" << spans
                 << "</td></tr>\n";
        }
        page << "</table>\n<p class=\"muted\">A minute of the day in which the plot file has no block of the "
                "steam generator (its input was incomplete, so the service did not compute it), while another one "
                "has a block; \u201cnone at all\u201d: no block of any steam generator (the service was not running "
                "or had no complete input).</p>\n";
    }

    page << "<h2 id=\"flagged\">Rows flagged incorrect</h2>\n";
    if (day.flagged.empty()) {
        page << "<p>No row carried correctness flag 0 in a plot minute.</p>\n";
        return;
    }
    page << "<table>\n" << HeaderRow({"SG", "row", "plot minutes with flag 0", "spans"});
    // Keys are (steam generator, row) pairs; the spans are shown to the second because a flag
    // belongs to single plot minutes, and their counts are summed for the minute column.
    for (const auto& [key, spans] : day.flagged) {
        std::string text;
        int count = 0;
        for (const Span& span : spans) {
            text += (text.empty() ? "" : ", ") + SpanText(clock, span, false);
            count += span.count;
        }
        page << "<tr>" << Cell(std::to_string(key.first)) << Cell(std::to_string(key.second))
             << Cell(std::to_string(count), "number") << "<td>" << text << "</td></tr>\n";
    }
    page << "</table>\n";
}

void ExtremesSection(std::ostream& page, const DayReview& day, const DayClock& clock)
{
    page << "<h2 id=\"extremes\">Extremes of the movement report</h2>\n";
    if (day.extremes.empty()) {
        page << "<p>No movement report for this day.</p>\n";
        return;
    }
    page << "<table>\n"
         << HeaderRow({"SG", "row", "quantity", "max", "at", "permissible", "min", "at", "permissible"});
    for (const auto& [key, extremes] : day.extremes) {
        // The key is the report's (steam generator, row, quantity) tuple, with steam generator
        // 1..4 as the report writes it.
        const auto& [sg, row, quantity] = key;
        // Only quantities ordered before kMonitoredCount have limits to compare; the others get no
        // past-limit styling.
        const bool monitored = static_cast<int>(quantity) < kMonitoredCount;
        // Short-circuiting means day.limits is consulted only for a monitored, recorded value;
        // at() throws std::out_of_range if that quantity has no limits.
        const bool maxPast = monitored && extremes.max.recorded() && extremes.max.value > day.limits.at(quantity).upper;
        const bool minPast = monitored && extremes.min.recorded() && extremes.min.value < day.limits.at(quantity).lower;
        // Values and limits are shown as the report wrote them, not reformatted; the limit text is
        // shown even when no value was recorded.
        page << "<tr>" << Cell(std::to_string(sg)) << Cell(std::to_string(row))
             << Cell(std::string(QuantityName(quantity)) + ", " + QuantityUnit(quantity))
             << Cell(extremes.max.recorded() ? extremes.max.valueText : "", maxPast ? "number past" : "number")
             << ReportTimeCell(clock, extremes.max) << Cell(extremes.max.limitText, "number")
             << Cell(extremes.min.recorded() ? extremes.min.valueText : "", minPast ? "number past" : "number")
             << ReportTimeCell(clock, extremes.min) << Cell(extremes.min.limitText, "number") << "</tr>\n";
    }
    page << "</table>\n<p class=\"muted\">As the report gives them; the cold-nozzle components carry their extremes "
            "over from the service's start and have no alarm.</p>\n";
}

void NotesSection(std::ostream& page, const DayReview& day, const std::string& outputFolder)
{
    // The section is left out when the day has no error, warning or note.
    if (day.errors.empty() && day.warnings.empty() && day.notes.empty()) {
        return;
    }
    page << "<h2 id=\"about\">About the files</h2>\n";
    // Errors, warnings and notes go through RelativeToFolder like the file lists, then are
    // escaped.
    for (const std::string& error : day.errors) {
        page << "<p class=\"error\">" << HtmlEscape(RelativeToFolder(error, outputFolder)) << "</p>\n";
    }
    for (const std::string& warning : day.warnings) {
        page << "<p class=\"warning\">" << HtmlEscape(RelativeToFolder(warning, outputFolder)) << "</p>\n";
    }
    if (!day.notes.empty()) {
        page << "<ul>\n";
        for (const std::string& note : day.notes) {
            page << "<li>" << HtmlEscape(RelativeToFolder(note, outputFolder)) << "</li>\n";
        }
        page << "</ul>\n";
    }
}

std::string PlotsMissingText(const std::string& reason)
{
    return "<p class=\"warning plots-missing\">No plots: " + HtmlEscape(reason) + "</p>\n";
}

// A failed write adds its error to the result's problems and returns false; callers decide whether
// that spoils completeness.
bool WritePage(const std::string& path, const std::string& contents, PageResult& result)
{
    std::string error;
    if (!WriteWholeFile(path, contents, error)) {
        result.problems.push_back(error);
        return false;
    }
    return true;
}

}  // namespace

// Works byte by byte, so UTF-8 multibyte sequences pass through unchanged: none of their bytes
// equals one of the five ASCII characters replaced here.
std::string HtmlEscape(const std::string& text)
{
    std::string escaped;
    // The escaped text is at least as long as the input, so its size is a lower bound for the
    // reservation.
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Where a page's charts go, drawn by the data script loaded after it; a
// script that cannot be loaded (a page copied without it) says so.
std::string ChartsElement(const std::string& dataScript)
{
    // The onerror handler replaces the cursor's prompt with the message, so a page whose data
    // script fails to load says so where the charts would be.
    return "<output id=\"cursor\" class=\"cursor\">Point at a chart for its values; drag across it to zoom, "
           "double-click to zoom out.</output>\n<div id=\"charts\"></div>\n<script src=\"" + dataScript +
           "\" onerror=\"document.getElementById('cursor').textContent = 'No plots: the data script ' + "
           "this.getAttribute('src') + ' beside this page could not be loaded.'\"></script>\n";
}

std::string PageHead(const std::string& title, bool charts)
{
    return Head(title, "", charts);
}


namespace {

// Part of every day page's key: a new layout of the pages redraws them all.
const char* const kPageFormat = "dygraphs-1";

}  // namespace

// The plotting scripts are written first; if that fails, m_chartProblem is set, no kept folder is
// made and nextKey returns empty keys, so nothing is reused and every page is rewritten without
// charts.
ReviewPages::ReviewPages(const std::string& outputFolder, const std::string& pageFolder,
                         const std::vector<std::string>& prefixes, const std::string& plotLibrary, bool pictures)
    : m_outputFolder(outputFolder), m_pageFolder(pageFolder), m_prefixes(prefixes), m_pictures(pictures)
{
    std::string error;
    if (!WritePlotScripts(plotLibrary, pageFolder, error)) {
        m_chartProblem = error;
    }
    if (m_chartProblem.empty()) {
        std::error_code code;
        m_keptFolder = pageFolder + "/.steamgen_review_days";
        // An existing folder is not an error for create_directory; on a real failure m_keptFolder
        // is cleared, which stops both storing and reading kept days.
        fs::create_directory(m_keptFolder, code);
        if (code) {
            m_keptFolder.clear();
        }
    }
    if (m_pictures) {
        m_work = pageFolder + "/.steamgen_review.XXXXXX";
        // mkdtemp overwrites the trailing XXXXXX of m_work in place; on failure the path is
        // cleared so the destructor does not remove anything.
        if (mkdtemp(&m_work[0]) == nullptr) {
            m_pictureProblem = "cannot make a work folder in " + pageFolder + ": " + std::strerror(errno);
            m_work.clear();
        }
        // The gnuplot script starts with its head; addDay and drawPictures append commands to it
        // and drawPictures runs it once.
        m_script = PlotScriptHead();
    }
}

ReviewPages::~ReviewPages()
{
    // The work folder and anything left in it are removed; errors are ignored.
    if (!m_work.empty()) {
        std::error_code ignored;
        fs::remove_all(m_work, ignored);
    }
}

void ReviewPages::addDay(const DayFiles& files, const DayReview& day)
{
    const DayClock clock(day.date);
    // A live day gets no key, so its page never matches a stored key, is rewritten on every run
    // and is not stored as kept.
    const std::string key = day.live ? "" : nextKey(files);
    // The number of rows so far is this day's position in m_prefixes, so days must come in that
    // order, whether through addDay or keptDay.
    const std::size_t index = m_indexRows.size();
    // The bounds checks leave the neighbour empty at either end of the list, and the navigation
    // link is then left out.
    const std::string previous = index > 0 && index - 1 < m_prefixes.size() ? m_prefixes[index - 1] : "";
    const std::string next = index + 1 < m_prefixes.size() ? m_prefixes[index + 1] : "";

    std::string missing;
    // One count per steam generator, such as "0 / 12 / 0 / 3" for the index column.
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        missing += (sg ? " / " : "") + std::to_string(day.missingMinutes[sg]);
    }
    std::string alarms;  // one episode a line
    // Each episode links to the day page with its zoom fragment, so the index can open the charts
    // at the onset.
    for (const AlarmEpisode& episode : day.episodes) {
        alarms += (alarms.empty() ? "" : "<br>") +
                  HtmlEscape("SG " + std::to_string(episode.sg) + " row " + std::to_string(episode.row) + " " +
                             QuantityName(episode.quantity) + " from ") +
                  "<a href=\"" + day.prefix + ".html" + ZoomLink(episode) + "\">" + TimeText(clock, episode.onset) +
                  "</a>";
    }
    // File errors replace the day's state; restarts are appended only for a finished day.
    std::string state = DayState(day);
    if (!day.errors.empty()) {
        state = "file problems";
    } else if (day.runMarks.restarts > 0 && !day.live) {
        state += ", " + std::to_string(day.runMarks.restarts) + (day.runMarks.restarts == 1 ? " restart" : " restarts");
    }
    std::ostringstream row;
    row << "<tr class=\"day\" data-date=\"" << day.date << "\"><td class=\"nowrap\"><a href=\"" << day.prefix
        << ".html\">" << day.date << "</a></td><td>" << (alarms.empty() ? "none" : alarms) << "</td>" << Cell(missing)
        << Cell(std::to_string(day.flagged.size())) << Cell(state) << "</tr>\n";
    m_indexRows.push_back(row.str());

    const std::string pagePath = m_pageFolder + "/" + day.prefix + ".html";
    const std::string dataPath = m_pageFolder + "/" + DayDataName(day.prefix);
    std::error_code code;
    // The page is kept when the key matches the one stored in the existing page and the data
    // script beside it exists.
    const bool kept = !key.empty() && StoredKey(pagePath) == key && fs::is_regular_file(dataPath, code);
    // A day that has something to say on every run is read on every run.
    if (!key.empty() && !m_keptFolder.empty() && day.errors.empty() && day.warnings.empty()) {
        std::string ignored;
        std::string line = row.str();
        // The row ends with a newline; it is dropped so the stored file has exactly one line for
        // the row after the key line.
        line.pop_back();
        // The stored file is the key, the index row and the day's trend text, which keptDay reads
        // back in that order.
        WriteWholeFile(keptPath(day.prefix), key + "\n" + line + "\n" + TrendText(TrendOfDay(day)), ignored);
    }
    if (kept) {
        ++m_kept;
    } else {
        std::ostringstream page;
        // The key line is embedded in the page so StoredKey can compare it on the next run.
        page << Head(day.date + " \u2013 steam-generator displacement", key.empty() ? "" : PageKeyLine(key),
                     m_chartProblem.empty());
        page << "<nav><a href=\"index.html\">all days</a><a href=\"trend.html\">trend</a>";
        if (!previous.empty()) {
            page << "<a href=\"" << previous << ".html\">previous day</a>";
        }
        if (!next.empty()) {
            page << "<a href=\"" << next << ".html\">next day</a>";
        }
        page << "</nav>\n<h1 class=\"day\" data-date=\"" << day.date << "\">" << day.date
             << " \u2013 steam-generator displacement</h1>\n";
        page << "<p class=\"muted\">Output folder " << HtmlEscape(m_outputFolder) << ", files "
             << HtmlEscape(day.prefix) << ". Times of day are the plant's, as the service's files give them, at UTC"
             << clock.offset(0.0) << " (the zone the review ran in).</p>\n";
        if (day.live) {
            page << "<p class=\"info live\">In progress: the service is still writing this day ("
                 << HtmlEscape(day.liveHow) << ")"
                 << (day.minutes.empty()
                         ? std::string(". No plot minute yet.")
                         : ". Shown up to its last plot minute, " + TimeText(clock, day.minutes.back().second) + ".")
                 << "</p>\n";
        } else if (day.empty) {
            page << "<p class=\"error\">No result in this day's files.</p>\n";
        } else if (!day.finished) {
            page << "<p class=\"warning\">The day's plot file ends without its trailer: the day was interrupted. "
                    "What the files hold up to there is shown.</p>\n";
        }
        EpisodesSection(page, day, clock);
        page << "<h2 id=\"plots\">Per steam generator</h2>\n";
        bool charts = m_chartProblem.empty();
        if (charts) {
            std::string error;
            // The data script is written beside the page; if this fails the page gets the "could
            // not be written" notice instead of charts.
            charts = WriteWholeFile(dataPath, DayDataScript(day), error);
            if (!charts) {
                m_result.problems.push_back(error);
            }
        }
        if (charts) {
            page << "<p class=\"muted\">Row 0 is the wide pale blue line, row 1 the thin dark one on it: where they "
                    "agree, the thin line runs inside the wide one. Each y-range follows the day's values; a limit "
                    "outside it is named at the chart's edge. Red dots and dotted lines: alarm onsets, the alarm "
                    "shaded pale red until the value is back within its limits; dark dashed lines: restarts and "
                    "stops of the service; pale blue: warm-up of the thermal correction; grey: minutes without "
                    "result (the line breaks there); yellow: a row flagged incorrect.</p>\n"
                 << ChartsElement(DayDataName(day.prefix));
        } else {
            page << PlotsMissingText(m_chartProblem.empty() ? "the data script could not be written" : m_chartProblem);
        }
        GapsSection(page, day, clock);
        RunsSection(page, day, clock);
        ExtremesSection(page, day, clock);
        FilesSection(page, day, m_outputFolder);
        NotesSection(page, day, m_outputFolder);
        page << "</body>\n</html>\n";
        // A failed page write lands in m_result and is reported by finish.
        WritePage(pagePath, page.str(), m_result);
    }

    // Pictures are queued unless an earlier picture step failed, or the page was kept and its
    // picture already exists in the page folder.
    if (m_pictures && m_pictureProblem.empty() && !(kept && fs::is_regular_file(m_pageFolder + "/" +
                                                                                   DayPictureName(day.prefix), code))) {
        std::string commands;
        // WriteDayPlotScript may set m_pictureProblem, which then stops the pictures of all later
        // days and of the trend.
        if (WriteDayPlotScript(day, m_work, commands, m_pictureProblem)) {
            m_script += commands;
            m_images.push_back(DayPictureName(day.prefix));
        }
    }
}

std::string ReviewPages::nextKey(const DayFiles& files) const
{
    // No key when the plotting scripts could not be written, so pages without charts are never
    // treated as kept.
    if (!m_chartProblem.empty()) {
        return "";
    }
    // The neighbours are read from the current row count, so this must run before the day's row is
    // pushed, as addDay and keptDay both do.
    const std::size_t index = m_indexRows.size();
    const std::string previous = index > 0 && index - 1 < m_prefixes.size() ? m_prefixes[index - 1] : "";
    const std::string next = index + 1 < m_prefixes.size() ? m_prefixes[index + 1] : "";
    const DayClock clock(files.date);
    // Everything that changes the page is in the key: format, version, output folder, the
    // neighbour links, the zone offset at the first and last second of the day, the episode rule
    // and the day context.
    return DayKey(files, std::string(kPageFormat) + "|" + STEAMGEN_VERSION + "|" + m_outputFolder + "|" + previous +
                             "|" + next + "|" + clock.offset(0.0) + "|" + clock.offset(86399.0) + "|" +
                             m_episodeRule + "|" + m_dayContext);
}

void ReviewPages::setEpisodeRule(const CAlarmEpisodeSettings& settings)
{
    // The episode settings enter every key, so changing them redraws all pages; this must be set
    // before the days are added.
    m_episodeRule = ExactNumber(settings.deadband) + "," + ExactNumber(settings.onDelay) + "," +
                    ExactNumber(settings.offDelay);
}

std::string ReviewPages::keptPath(const std::string& prefix) const
{
    return m_keptFolder + "/" + prefix + ".day";
}

bool ReviewPages::keptDay(const DayFiles& files, DayTrend& trend)
{
    // With pictures wanted every day goes through addDay, where its picture commands are queued,
    // so nothing is read from the kept folder.
    if (m_keptFolder.empty() || m_pictures) {
        return false;
    }
    const std::string key = nextKey(files);
    std::error_code code;
    // The same checks as addDay's: the page's stored key must equal this run's key and the data
    // script must exist.
    if (key.empty() || StoredKey(m_pageFolder + "/" + files.prefix + ".html") != key ||
        !fs::is_regular_file(m_pageFolder + "/" + DayDataName(files.prefix), code)) {
        return false;
    }
    std::string text;
    if (!ReadWholeFile(keptPath(files.prefix), text)) {
        return false;
    }
    const std::size_t keyEnd = text.find('\n');
    // The layout is key line, row line, trend text; a file without a second newline is not used.
    const std::size_t rowEnd = keyEnd == std::string::npos ? keyEnd : text.find('\n', keyEnd + 1);
    // compare checks the first line against the key; the trend text must parse and name the same
    // prefix.
    if (rowEnd == std::string::npos || text.compare(0, keyEnd, key) != 0 ||
        !TrendFromText(text.substr(rowEnd + 1), trend) || trend.prefix != files.prefix) {
        return false;
    }
    // The length reaches the row's newline, restoring the one addDay dropped: with keyEnd 10 and
    // rowEnd 50 it takes 40 characters from 11, the last being that newline.
    m_indexRows.push_back(text.substr(keyEnd + 1, rowEnd - keyEnd));
    ++m_kept;
    return true;
}

bool ReviewPages::drawPictures(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts)
{
    if (!m_pictureProblem.empty()) {
        return false;
    }
    std::string commands;
    // The trend's commands go after all the days' commands; failure leaves its reason in
    // m_pictureProblem.
    if (!WriteTrendPlotScript(trend, drifts, m_work, commands, m_pictureProblem)) {
        return false;
    }
    m_script += commands;
    const std::vector<std::string> trendImages = TrendPlotNames();
    m_images.insert(m_images.end(), trendImages.begin(), trendImages.end());
    const std::string scriptName = "plots.gp";
    if (!WriteWholeFile(m_work + "/" + scriptName, m_script, m_pictureProblem)) {
        return false;
    }
    // One gnuplot for every picture: its start costs more than a day's.
    const GnuplotResult run = RunGnuplot(m_work, scriptName);
    // A gnuplot that cannot be found or started reports the reason in its output, which becomes
    // the problem.
    if (!run.found) {
        m_pictureProblem = run.output;
        return false;
    }
    if (run.status != 0) {
        m_pictureProblem = "gnuplot failed (exit status " + std::to_string(run.status) + "): " + run.output;
        return false;
    }
    for (const std::string& name : m_images) {
        std::error_code code;
        // Pictures are made in the work folder and moved into the page folder only after gnuplot
        // succeeds; the first one that cannot be moved stops the rest.
        fs::rename(m_work + "/" + name, m_pageFolder + "/" + name, code);
        if (code) {
            m_pictureProblem = "picture " + name + " not made: " + code.message();
            return false;
        }
    }
    return true;
}

PageResult ReviewPages::finish(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts)
{
    // m_result is moved out, so finish is meant to be called once, after every day.
    PageResult result = std::move(m_result);
    if (!m_chartProblem.empty()) {
        result.problems.push_back(m_chartProblem + "; the pages have their tables but no plots");
    }
    // Problems from the day pages already make the result incomplete.
    bool written = result.problems.empty();
    bool charts = m_chartProblem.empty();
    if (charts) {
        std::string error;
        charts = WriteWholeFile(m_pageFolder + "/trend.data.js", TrendDataScript(trend, drifts), error);
        if (!charts) {
            result.problems.push_back(error);
            written = false;
        }
    }
    // WritePage comes before && so the trend page is written even when something earlier failed;
    // it gets the reason when its data script is absent.
    written = WritePage(m_pageFolder + "/trend.html",
                        TrendPage(m_outputFolder, trend, drifts,
                                  charts ? "" : m_chartProblem.empty() ? "trend.data.js not written" : m_chartProblem),
                        result) &&
              written;

    std::ostringstream index;
    // The index has no key and no charts, so it is rewritten on every run.
    index << Head("Steam-generator displacement review");
    index << "<h1>Steam-generator displacement review</h1>\n<p class=\"muted\">Output folder "
          << HtmlEscape(m_outputFolder) << "</p>\n<nav><a href=\"trend.html\">trend over all " << m_indexRows.size()
          << (m_indexRows.size() == 1 ? " day" : " days") << "</a></nav>\n";
    if (!m_chartProblem.empty()) {
        index << PlotsMissingText(m_chartProblem);
    }
    index << "<table class=\"days\">\n"
          << HeaderRow({"day", "alarm episodes", "minutes without result (SG 1 / 2 / 3 / 4)", "rows flagged", "state"});
    // Rows are in the order the days were added, kept or not.
    for (const std::string& row : m_indexRows) {
        index << row;
    }
    index << "</table>\n</body>\n</html>\n";
    const std::string indexPath = m_pageFolder + "/index.html";
    if (WritePage(indexPath, index.str(), result)) {
        result.index = indexPath;
    } else {
        written = false;
    }
    bool pictures = true;
    // The pictures come last, after every page is written, so a gnuplot failure costs only the
    // pictures.
    if (m_pictures) {
        pictures = drawPictures(trend, drifts);
        if (!pictures) {
            result.problems.push_back(m_pictureProblem + "; no printable pictures");
        }
    }
    // Complete only when every page and data script was written, charts were possible and, when
    // asked for, the pictures were made.
    result.complete = written && charts && pictures;
    return result;
}
