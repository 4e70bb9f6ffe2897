#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PAGE_H

// The offline page of an output folder: index.html with the days, and per
// day <prefix>.html with the summary tables and the plots (images beside the
// pages). Nothing is loaded from the network: styles and the small script
// that marks plots that failed to load are inline, images are local files.

#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

struct PageResult {
    std::string index;                // path of index.html; empty when not written
    bool complete = false;            // pages and every plot written
    std::vector<std::string> problems;  // one line each
};

// Writes the pages into pageFolder (which must exist). The plots are drawn by
// gnuplot in a work folder inside pageFolder, removed afterwards; without
// gnuplot the pages are written with their tables and say why the plots are
// missing.
PageResult WriteReviewPages(const std::string& outputFolder, const std::vector<DayReview>& days,
                            const std::string& pageFolder);

// "&lt;" etc.: text of the files made safe for the page.
std::string HtmlEscape(const std::string& text);

#endif
