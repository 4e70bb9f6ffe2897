#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PROGRAM_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_PROGRAM_H

// The steamgen_review program: command line, summary, tables and page.

#include <ostream>
#include <string>

#include "records/alarm_episode.h"
#include "records/program_options.h"
#include "tools/steamgen_review/plot_script.h"

// The project's tool statuses.
enum ReviewExit : int {
    kReviewSuccess = kToolExitSuccess,
    kReviewFailure = kToolExitFailure,  // not an output folder, a file unreadable or not the service's,
                                        // an empty day, a table or page not written, the plotting
                                        // library missing for --html, gnuplot for --png
    kReviewUsage = kToolExitUsage,      // unknown option, missing or extra argument
};

struct ReviewOptions {
    std::string folder;
    std::string csvFolder;   // empty: no tables
    std::string htmlFolder;  // empty: no page
    std::string resultsFolder;  // output_recorder's day files; empty: none
    bool shortSummary = false;  // the summary without the report's extremes
    bool trend = false;         // the trend table in place of the day summaries
    bool pictures = false;      // --png: printable pictures beside the pages
    bool wide = false;          // summary lines as long as they come
    CAlarmEpisodeSettings alarms = kDefaultAlarmEpisodeSettings;  // the episode rule, as the recorder's
    std::string plotLibrary = kPlotLibraryFolder;  // no option: the installed one
    bool help = false;
    bool version = false;
};

// Parses argv with getopt_long. False with a one-line reason on a usage error.
bool ParseReviewOptions(int argc, char** argv, ReviewOptions& options, std::string& error);

// Reads the folder, prints the summary on out, writes what the options ask
// for; problems go to err, each line prefixed "steamgen_review: ".
int RunReview(const ReviewOptions& options, std::ostream& out, std::ostream& err);

// The whole program. Returns the exit status.
int ReviewMain(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
