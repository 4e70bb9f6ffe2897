#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H

// The offline page of an output folder: index.html with the days,
// trend.html with the long view, and per day <prefix>.html with the summary
// tables and the plots (images beside the pages). Nothing is loaded from the
// network: styles and the small script that marks plots that failed to load
// are inline, images are local files.
//
// Built as the days are reviewed, one at a time, so that a year of days is
// never held at once: each day leaves its plot data in a work folder inside
// the page folder and its page text (a few kilobytes); at the end one
// gnuplot draws every plot, the images are moved into place and the pages
// written. Without gnuplot the pages have their tables and say why the
// plots are missing.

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
    // the links to the previous and next day).
    ReviewPages(const std::string& outputFolder, const std::string& pageFolder,
                const std::vector<std::string>& prefixes);
    // Removes the work folder.
    ~ReviewPages();
    ReviewPages(const ReviewPages&) = delete;
    ReviewPages& operator=(const ReviewPages&) = delete;

    void addDay(const DayReview& day);
    PageResult finish(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts);

private:
    struct DayEntry {
        std::string prefix;
        std::string top;
        std::string overviewAlt;
        std::string middle;
        std::string bottom;
        std::string indexRow;
    };
    bool drawPlots(const std::vector<DayTrend>& trend, const std::vector<Drift>& drifts);

    std::string m_outputFolder;
    std::string m_pageFolder;
    std::vector<std::string> m_prefixes;
    std::string m_work;         // empty when it could not be made
    std::string m_plotProblem;  // why there are no plots
    std::string m_script;
    std::vector<std::string> m_images;
    std::vector<DayEntry> m_days;
};

// "&lt;" etc.: text of the files made safe for the page.
std::string HtmlEscape(const std::string& text);
// The page's head up to and including <body>, with the shared style.
std::string PageHead(const std::string& title);

#endif
