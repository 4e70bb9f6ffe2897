#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H

// The offline page of an output folder: index.html with the days,
// trend.html with the long view, and per day <prefix>.html with the summary
// tables and its charts, drawn in the browser by dygraphs from the day's
// data script beside the page (<prefix>.data.js). Nothing is loaded from the
// network: the library is copied into the folder (plot_script.h).
//
// Built as the days are reviewed, one at a time, so that a year of days is
// never held at once: each day's page and data are written as it comes, and
// only its line of the index is kept. A finished day whose files have not
// changed since its page was written is left as it is (page_cache.h). On
// request (--png) gnuplot also draws one printable picture per day,
// <prefix>.png, once, and trend_sg1.png .. trend_sg4.png.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/day_trend.h"
#include "tools/steamgen_review/drift_finder.h"

struct PageResult {
    std::string index;                  // path of index.html; empty when not written
    bool complete = false;              // pages and every plot written
    std::vector<std::string> problems;  // one line each
};

class ReviewPages {
public:
    // pageFolder must exist; prefixes: every day's prefix in date order (for
    // the links to the previous and next day); plotLibrary: the folder of
    // the plotting library (kPlotLibraryFolder); pictures: --png.
    ReviewPages(const std::string& outputFolder, const std::string& pageFolder,
                const std::vector<std::string>& prefixes, const std::string& plotLibrary, bool pictures);
    // Removes the work folder of the pictures.
    ~ReviewPages();
    ReviewPages(const ReviewPages&) = delete;
    ReviewPages& operator=(const ReviewPages&) = delete;

    // A finished day (not live) whose page and line of the long view an
    // earlier run left for the same files: its line in trend, and its row of
    // the index taken; nothing of the day need be read. Days come in date
    // order, through either call.
    bool keptDay(const DayFiles& files, DayTrend& trend);
    // files: the day's files, for the key of its page (none for a live day).
    void addDay(const DayFiles& files, const DayReview& day);
    PageResult finish(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts);

    // Days whose page was left as an earlier run wrote it.
    int keptDays() const { return m_kept; }
    // The episode rule the days are reviewed with: a page kept from a run
    // with another one is written anew.
    void setEpisodeRule(const CAlarmEpisodeSettings& settings);
    // What else the next day's page is made from (the recorder's day file's
    // stamp): a page kept from other input is written anew.
    void setDayContext(const std::string& context) { m_dayContext = context; }

private:
    bool drawPictures(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts);
    // The key of the next day's page (page_cache.h).
    std::string nextKey(const DayFiles& files) const;
    std::string keptPath(const std::string& prefix) const;

    std::string m_outputFolder;
    std::string m_episodeRule;
    std::string m_dayContext;
    std::string m_pageFolder;
    std::vector<std::string> m_prefixes;
    std::string m_chartProblem;  // why the pages cannot draw their charts
    std::string m_keptFolder;   // the kept lines of finished days; empty when it could not be made
    bool m_pictures = false;
    std::string m_work;            // gnuplot's folder; empty when it could not be made
    std::string m_pictureProblem;  // why there are no pictures
    std::string m_script;
    std::vector<std::string> m_images;
    std::vector<std::string> m_indexRows;
    int m_kept = 0;
    PageResult m_result;
};

// "&lt;" etc.: text of the files made safe for the page.
std::string HtmlEscape(const std::string& text);
// The page's head up to and including <body>, with the shared style, and
// the plotting scripts when it draws charts.
std::string PageHead(const std::string& title, bool charts = false);
// The cursor's read-out and the place of the charts that dataScript draws.
std::string ChartsElement(const std::string& dataScript);

#endif
