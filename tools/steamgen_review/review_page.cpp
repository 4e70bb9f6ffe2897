#include "tools/steamgen_review/review_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "tools/steamgen_review/day_plots.h"
#include "tools/steamgen_review/gnuplot_runner.h"
#include "tools/steamgen_review/summary_text.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/time_of_day.h"

namespace fs = std::filesystem;

namespace {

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
.error { color: #b71c1c; background: #fdecea; padding: 0.3em 0.6em; }
.muted { color: #606060; }
nav a { margin-right: 1em; }
figure { margin: 1em 0 2em 0; }
img.plot { max-width: 100%; border: 1px solid #d8d8d8; }
)";

// Marks every plot image as loaded or not once the page has loaded, and says
// so on the page where one could not be loaded (a file removed or moved).
const char* const kScript = R"(
window.addEventListener('load', function () {
  var images = document.querySelectorAll('img.plot');
  for (var i = 0; i < images.length; i++) {
    var image = images[i];
    var loaded = image.complete && image.naturalWidth > 0;
    image.setAttribute('data-loaded', loaded ? 'yes' : 'no');
    if (!loaded) {
      var note = document.createElement('p');
      note.className = 'warning';
      note.textContent = 'This plot could not be loaded: ' + image.getAttribute('src');
      image.parentNode.insertBefore(note, image);
    }
  }
  document.body.setAttribute('data-plots-checked', String(images.length));
});
)";

std::string Head(const std::string& title)
{
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscape(title) +
           "</title>\n<style>" + kStyle + "</style>\n<script>" + kScript + "</script>\n</head>\n<body>\n";
}

std::string Cell(const std::string& text, const char* cls = nullptr)
{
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

std::string SpanText(const Span& span, bool minutes)
{
    if (minutes) {
        return MinuteSpan(static_cast<int>(span.first) / kSecondsPerMinute,
                          static_cast<int>(span.last) / kSecondsPerMinute);
    }
    return span.count > 1 ? ClockTime(span.first) + "\u2013" + ClockTime(span.last) : ClockTime(span.first);
}

std::string ReportTimeCell(const ReportExtreme& extreme)
{
    return extreme.recorded() ? extreme.time : "no value";
}

void FilesSection(std::ostream& page, const DayReview& day, const std::string& outputFolder)
{
    page << "<h2 id=\"files\">Files</h2>\n";
    if (day.runs.size() > 1) {
        page << "<p>The service was restarted on this day: " << day.runs.size()
             << " runs. The day's minutes combine them; a plot moment that several runs plotted is taken from the "
                "latest run, the earlier runs fill the minutes the later ones lack.</p>\n";
    }
    page << "<table>\n" << HeaderRow({"run", "plot file", "movement report", "data file"});
    for (const RunFiles& run : day.runs) {
        page << "<tr>" << Cell(std::to_string(run.number) + (run.current ? " (current)" : ""));
        for (const std::string* path : {&run.plot, &run.report, &run.data}) {
            page << Cell(path->empty() ? "none" : RelativeToFolder(*path, outputFolder));
        }
        page << "</tr>\n";
    }
    page << "</table>\n";
}

void EpisodesSection(std::ostream& page, const DayReview& day)
{
    page << "<h2 id=\"alarms\">Alarm episodes</h2>\n";
    if (day.episodes.empty()) {
        page << "<p>No monitored quantity left its permissible range.</p>\n";
        return;
    }
    page << "<table class=\"episodes\">\n"
         << HeaderRow({"SG", "row", "quantity", "onset", "value at onset", "peak", "peak at", "limit", "alarm code",
                       "end"});
    for (const AlarmEpisode& episode : day.episodes) {
        page << "<tr class=\"episode\" data-sg=\"" << episode.sg << "\" data-row=\"" << episode.row
             << "\" data-quantity=\"" << QuantityName(episode.quantity) << "\" data-onset=\""
             << ClockTime(episode.onset) << "\">" << Cell(std::to_string(episode.sg))
             << Cell(std::to_string(episode.row)) << Cell(QuantityName(episode.quantity))
             << Cell(ClockTime(episode.onset) + (episode.registered ? "" : " (first value past the limit)"))
             << Cell(ValueWithUnit(episode.onsetValue, episode.quantity), "number")
             << Cell(ValueWithUnit(episode.peakValue, episode.quantity), "number past") << Cell(ClockTime(episode.peak))
             << Cell(LimitWithUnit(episode.limit, episode.quantity), "number") << Cell(episode.code())
             << Cell(EpisodeEnd(episode, day)) << "</tr>\n";
    }
    page << "</table>\n<p class=\"muted\">Onset: the second the service registered in the data file. Peak and end "
            "from the data file's day chart and the plot file's minute values; the end is the first value back "
            "within the limits. Search the movement report for the alarm code: two of its alarm texts begin with a "
            "Latin \u201cC\u201d.</p>\n";
}

void GapsSection(std::ostream& page, const DayReview& day)
{
    page << "<h2 id=\"missing\">Missing results</h2>\n";
    bool any = !day.noPlot.empty();
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        any = any || day.missingMinutes[sg] > 0;
    }
    if (!any) {
        page << "<p>Every steam generator has a result in every plot minute of the day.</p>\n";
    } else {
        page << "<table>\n" << HeaderRow({"SG", "minutes without result", "spans"});
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            if (day.missingMinutes[sg] == 0) {
                continue;
            }
            std::string spans;
            for (const Span& span : day.missing[sg]) {
                spans += (spans.empty() ? "" : ", ") + SpanText(span, true) + " (" + std::to_string(span.count) +
                         " min)";
            }
            page << "<tr>" << Cell(std::to_string(sg + 1)) << Cell(std::to_string(day.missingMinutes[sg]), "number")
                 << Cell(spans) << "</tr>\n";
        }
        if (!day.noPlot.empty()) {
            std::string spans;
            int minutes = 0;
            for (const Span& span : day.noPlot) {
                spans += (spans.empty() ? "" : ", ") + SpanText(span, true);
                minutes += span.count;
            }
            page << "<tr>" << Cell("none at all") << Cell(std::to_string(minutes), "number") << Cell(spans)
                 << "</tr>\n";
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
    for (const auto& [key, spans] : day.flagged) {
        std::string text;
        int count = 0;
        for (const Span& span : spans) {
            text += (text.empty() ? "" : ", ") + SpanText(span, false);
            count += span.count;
        }
        page << "<tr>" << Cell(std::to_string(key.first)) << Cell(std::to_string(key.second))
             << Cell(std::to_string(count), "number") << Cell(text) << "</tr>\n";
    }
    page << "</table>\n";
}

void ExtremesSection(std::ostream& page, const DayReview& day)
{
    page << "<h2 id=\"extremes\">Extremes of the movement report</h2>\n";
    if (day.extremes.empty()) {
        page << "<p>No movement report for this day.</p>\n";
        return;
    }
    page << "<table>\n"
         << HeaderRow({"SG", "row", "quantity", "max", "at", "permissible", "min", "at", "permissible"});
    for (const auto& [key, extremes] : day.extremes) {
        const auto& [sg, row, quantity] = key;
        const bool monitored = static_cast<int>(quantity) < kMonitoredCount;
        const bool maxPast = monitored && extremes.max.recorded() && extremes.max.value > day.limits.at(quantity).upper;
        const bool minPast = monitored && extremes.min.recorded() && extremes.min.value < day.limits.at(quantity).lower;
        page << "<tr>" << Cell(std::to_string(sg)) << Cell(std::to_string(row))
             << Cell(std::string(QuantityName(quantity)) + ", " + QuantityUnit(quantity))
             << Cell(extremes.max.recorded() ? extremes.max.valueText : "", maxPast ? "number past" : "number")
             << Cell(ReportTimeCell(extremes.max)) << Cell(extremes.max.limitText, "number")
             << Cell(extremes.min.recorded() ? extremes.min.valueText : "", minPast ? "number past" : "number")
             << Cell(ReportTimeCell(extremes.min)) << Cell(extremes.min.limitText, "number") << "</tr>\n";
    }
    page << "</table>\n<p class=\"muted\">As the report gives them; the cold-nozzle components carry their extremes "
            "over from the service's start and have no alarm.</p>\n";
}

void NotesSection(std::ostream& page, const DayReview& day, const std::string& outputFolder)
{
    if (day.errors.empty() && day.warnings.empty() && day.notes.empty()) {
        return;
    }
    page << "<h2 id=\"about\">About the files</h2>\n";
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

std::string DayPage(const DayReview& day, const std::string& outputFolder, const std::string& previous,
                    const std::string& next, bool plotsDrawn, const std::string& plotProblem)
{
    std::ostringstream page;
    page << Head(day.date + " \u2013 steam-generator displacement");
    page << "<nav><a href=\"index.html\">all days</a>";
    if (!previous.empty()) {
        page << "<a href=\"" << previous << ".html\">previous day</a>";
    }
    if (!next.empty()) {
        page << "<a href=\"" << next << ".html\">next day</a>";
    }
    page << "</nav>\n<h1 class=\"day\" data-date=\"" << day.date << "\">" << day.date
         << " \u2013 steam-generator displacement</h1>\n";
    page << "<p class=\"muted\">Output folder " << HtmlEscape(outputFolder) << ", files " << HtmlEscape(day.prefix)
         << ". Times of day as the service's files give them (the plant's own day).</p>\n";
    if (day.empty) {
        page << "<p class=\"error\">No result in this day's files.</p>\n";
    } else if (!day.finished) {
        page << "<p class=\"warning\">The day's plot file ends without its trailer: the day was interrupted. What "
                "the files hold up to there is shown.</p>\n";
    }
    const DayPlots plots = DayPlotNames(day);
    if (plotsDrawn) {
        page << "<figure><img class=\"plot overview\" src=\"" << plots.overview << "\" alt=\"" << day.date
             << ": the four steam generators against the permissible limits\"></figure>\n";
    } else {
        page << PlotsMissingText(plotProblem);
    }
    EpisodesSection(page, day);
    GapsSection(page, day);
    page << "<h2 id=\"plots\">Per steam generator</h2>\n";
    if (plotsDrawn) {
        page << "<p class=\"muted\">Both gauge rows against the permissible band (green, dashed limits); red dots "
                "and dotted lines mark alarm onsets; grey: minutes without result; yellow: a row flagged incorrect."
                "</p>\n";
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            page << "<figure><img class=\"plot steamgen\" src=\"" << plots.steamgens[sg - 1] << "\" alt=\"SG " << sg
                 << ", " << day.date << "\"></figure>\n";
        }
    } else {
        page << PlotsMissingText(plotProblem);
    }
    ExtremesSection(page, day);
    FilesSection(page, day, outputFolder);
    NotesSection(page, day, outputFolder);
    page << "</body>\n</html>\n";
    return page.str();
}

std::string IndexPage(const std::string& outputFolder, const std::vector<DayReview>& days, bool plotsDrawn,
                      const std::string& plotProblem)
{
    std::ostringstream page;
    page << Head("Steam-generator displacement review");
    page << "<h1>Steam-generator displacement review</h1>\n<p class=\"muted\">Output folder "
         << HtmlEscape(outputFolder) << "</p>\n";
    if (!plotsDrawn) {
        page << PlotsMissingText(plotProblem);
    }
    page << "<table class=\"days\">\n"
         << HeaderRow({"day", "alarm episodes", "minutes without result (SG 1 / 2 / 3 / 4)", "rows flagged", "state"});
    for (const DayReview& day : days) {
        std::string missing;
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            missing += (sg ? " / " : "") + std::to_string(day.missingMinutes[sg]);
        }
        std::string alarms;  // one episode a line
        for (const AlarmEpisode& episode : day.episodes) {
            alarms += (alarms.empty() ? "" : "<br>") +
                      HtmlEscape("SG " + std::to_string(episode.sg) + " row " + std::to_string(episode.row) + " " +
                                 QuantityName(episode.quantity) + " from " + ClockTime(episode.onset));
        }
        const std::string state = day.empty             ? "no result"
                                  : !day.errors.empty()  ? "file problems"
                                  : !day.finished        ? "interrupted"
                                  : day.runs.size() > 1  ? std::to_string(day.runs.size()) + " runs"
                                                         : "complete";
        page << "<tr class=\"day\" data-date=\"" << day.date << "\"><td class=\"nowrap\"><a href=\"" << day.prefix
             << ".html\">" << day.date << "</a></td><td>" << (alarms.empty() ? "none" : alarms) << "</td>"
             << Cell(missing) << Cell(std::to_string(day.flagged.size())) << Cell(state) << "</tr>\n";
    }
    page << "</table>\n</body>\n</html>\n";
    return page.str();
}

bool WritePage(const std::string& path, const std::string& contents, PageResult& result)
{
    std::string error;
    if (!WriteWholeFile(path, contents, error)) {
        result.problems.push_back(error);
        return false;
    }
    return true;
}

// Draws every day's plots in a work folder inside the page folder (so that
// the images can be renamed into place) and moves them there. False with
// the reason when gnuplot is missing or fails.
bool DrawPlots(const std::vector<DayReview>& days, const std::string& pageFolder, std::string& problem)
{
    std::string work = pageFolder + "/.steamgen_review.XXXXXX";
    if (mkdtemp(&work[0]) == nullptr) {
        problem = "cannot make a work folder in " + pageFolder + ": " + std::strerror(errno);
        return false;
    }
    std::string script = PlotScriptHead();
    bool ok = true;
    for (const DayReview& day : days) {
        std::string commands;
        if (!WriteDayPlotScript(day, work, commands, problem)) {
            ok = false;
            break;
        }
        script += commands;
    }
    const std::string scriptName = "plots.gp";
    if (ok) {
        ok = WriteWholeFile(work + "/" + scriptName, script, problem);
    }
    if (ok) {
        const GnuplotResult run = RunGnuplot(work, scriptName);
        if (!run.found) {
            problem = run.output;
            ok = false;
        } else if (run.status != 0) {
            problem = "gnuplot failed (exit status " + std::to_string(run.status) + "): " + run.output;
            ok = false;
        }
    }
    for (const DayReview& day : days) {
        const DayPlots plots = DayPlotNames(day);
        std::vector<std::string> names = plots.steamgens;
        names.push_back(plots.overview);
        for (const std::string& name : names) {
            std::error_code code;
            if (ok) {
                fs::rename(work + "/" + name, pageFolder + "/" + name, code);
                if (code) {
                    problem = "plot " + name + " not made: " + code.message();
                    ok = false;
                }
            }
        }
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return ok;
}

}  // namespace

std::string HtmlEscape(const std::string& text)
{
    std::string escaped;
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

PageResult WriteReviewPages(const std::string& outputFolder, const std::vector<DayReview>& days,
                            const std::string& pageFolder)
{
    PageResult result;
    std::string plotProblem;
    const bool plotsDrawn = DrawPlots(days, pageFolder, plotProblem);
    if (!plotsDrawn) {
        result.problems.push_back(plotProblem + "; the pages have their tables but no plots");
    }
    bool written = true;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const std::string previous = i > 0 ? days[i - 1].prefix : "";
        const std::string next = i + 1 < days.size() ? days[i + 1].prefix : "";
        written = WritePage(pageFolder + "/" + days[i].prefix + ".html",
                            DayPage(days[i], outputFolder, previous, next, plotsDrawn, plotProblem), result) &&
                  written;
    }
    const std::string index = pageFolder + "/index.html";
    if (WritePage(index, IndexPage(outputFolder, days, plotsDrawn, plotProblem), result)) {
        result.index = index;
    } else {
        written = false;
    }
    result.complete = written && plotsDrawn;
    return result;
}
