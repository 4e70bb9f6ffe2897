#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_REVIEW_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DAY_REVIEW_H

// What happened on one day, put together from the service's three files of
// every run of that day:
//
// - Minutes: the plot blocks of all runs, one line per plot moment. A moment
//   that several runs plotted is taken from the latest of them; the earlier
//   runs fill the moments the later ones lack (a restart leaves the earlier
//   run's minutes in its ".runN" plot file).
// - Alarm episodes of a monitored quantity of a row, as the recorder tells
//   them (records/alarm_episode.h: on-delay, deadband, off-delay): from the
//   onsets the service registered in the data files (exact second and value)
//   and the values around them (the data file's day chart, at full precision,
//   and the minute values of the plot file, and every step of the
//   recorder's day file when given); the onset is the first value of the
//   confirmed run beyond the limit, the end the first value of the confirmed
//   run back inside the deadband, the peak the farthest value. An episode that is out of limits at the day's
//   first value without a registration (the service registers nothing at
//   second 0, and a day without its data file has none) starts at that value.
// - Missing results: plot minutes of the day in which a steam generator has
//   no block while another one has (its input was incomplete), and minutes in
//   which no steam generator has one.
// - Rows flagged incorrect: plot moments with correctness flag 0.
// - Extremes: the movement reports' maxima and minima (over the runs).

#include <array>
#include <map>
#include <string>
#include <vector>

#include "records/alarm_episode.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/plot_file_reader.h"
#include "tools/steamgen_review/recorder_steps.h"
#include "tools/steamgen_review/report_file_reader.h"
#include "tools/steamgen_review/run_log_reader.h"
#include "tools/steamgen_review/run_marks.h"

constexpr int kReviewSteamgens = 4;
constexpr int kReviewRows = 2;
// The three quantities checked against limits (the first three of the
// report's quantities).
constexpr int kMonitoredCount = 3;

// The permissible ranges of the service: lateral displacement +-10 mm,
// squeezing +-3 mm, rotation +-0.002 rad. The movement report prints the
// same values beside every extreme; a report that says otherwise wins.
struct Limits {
    double lower = 0.0;
    double upper = 0.0;
};
Limits DefaultLimits(ReportQuantity quantity);

// The files of one run as read.
struct LoadedRun {
    RunFiles files;
    bool hasPlot = false;
    bool hasReport = false;
    bool hasData = false;
    PlotFile plot;
    ReportFile report;
    DataFileDecoding data;
};

struct LoadedDay {
    DayFiles files;
    std::vector<LoadedRun> runs;
    bool hasRunLog = false;
    RunLog runLog;
    std::vector<std::string> errors;  // files that could not be read
    // Every step of the day as output_recorder kept it, when the review is
    // given its folder (--results); none otherwise.
    std::vector<RecorderStep> recorderSteps;
};

// Reads every file of the day; a file that cannot be read is an error of the
// day (the others are still read).
LoadedDay LoadDay(const DayFiles& files);

// One plot moment of the merged day.
struct MinuteLine {
    double second = 0.0;
    std::string timeText;  // as the plot file writes it
    std::array<bool, kReviewSteamgens> present{};
    std::array<int, kReviewSteamgens> run{};  // run of the block taken
    std::array<PlotBlock, kReviewSteamgens> blocks;
};

struct AlarmEpisode {
    int sg = 0;   // 1..4
    int row = 0;  // 0, 1
    ReportQuantity quantity = ReportQuantity::Lateral;
    double onset = 0.0;  // second of the day
    double onsetValue = 0.0;
    std::string onsetText;     // the value as its file gives it
    bool registered = false;   // the onset is the service's registration
    double peak = 0.0;         // second of the farthest value past the limit
    double peakValue = 0.0;
    std::string peakText;
    double limit = 0.0;        // the limit the peak is past
    bool ended = false;        // false: still out of limits at the last value
    double end = 0.0;          // the first value back within the limits
    std::string code() const;  // the report's alarm code
};

// Inclusive span of plot moments or minutes, as seconds of the day.
struct Span {
    double first = 0.0;
    double last = 0.0;
    int count = 0;  // minutes or plot moments in it
};

struct ChartSample {
    int run = 0;
    int sg = 0;
    int row = 0;
    int32_t time = 0;
    std::vector<double> values;
};

struct Registration {
    int run = 0;
    int sg = 0;
    int row = 0;
    int32_t time = 0;
    ReportQuantity quantity = ReportQuantity::Lateral;
    double value = 0.0;
};

struct DayReview {
    std::string prefix;
    std::string date;
    std::vector<RunFiles> runs;
    std::string runLog;     // path of the day's run log, empty without one
    bool finished = false;  // the latest plot file has its END trailer
    bool live = false;      // not finished because the service is still writing it
    std::string liveHow;    // how that is known
    bool empty = false;     // no result in any file of the day

    std::vector<MinuteLine> minutes;
    std::vector<ChartSample> movementChart;     // data files of all runs
    std::vector<ChartSample> temperatureChart;  // (sg, row, time, {temperature})
    std::vector<Registration> registrations;
    std::vector<AlarmEpisode> episodes;
    std::array<std::vector<Span>, kReviewSteamgens> missing;  // minutes without the SG
    std::array<int, kReviewSteamgens> missingMinutes{};
    std::vector<Span> noPlot;                              // minutes without any block
    std::map<std::pair<int, int>, std::vector<Span>> flagged;  // (sg, row): flag 0
    std::map<ExtremeKey, ReportRowExtremes> extremes;
    std::map<ReportQuantity, Limits> limits;
    std::vector<std::string> reportAlarms;  // codes the reports list
    RunMarks runMarks;                      // lives of the service and warm-up spans

    std::vector<std::string> errors;    // a file unreadable or not the service's
    std::vector<std::string> warnings;  // usable, but not whole (interrupted day)
    std::vector<std::string> notes;     // lines of the files outside their layout
};

// live: the day is the one the service is still writing (LiveDay says so);
// it ends where its files end without being called interrupted. liveHow
// says how that is known.
// alarms: the episode rule, as the recorder is given it.
DayReview ReviewDay(const LoadedDay& day, bool live = false, const std::string& liveHow = "",
                    const CAlarmEpisodeSettings& alarms = kDefaultAlarmEpisodeSettings);

// The state of a day in one word for tables: "complete", "in progress",
// "interrupted", "no result".
const char* DayState(const DayReview& day);

#endif
