#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_RECORDER_STEPS_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_RECORDER_STEPS_H

// Every step of a day as output_recorder kept it (results_YYYY-MM-DD.csv, or
// .csv.gz once the day is finished; columns in result_csv.h): the monitored
// quantities of every row at every step, where the service's own files hold
// a value a minute and a thinned chart. Given them (--results), the review
// finds an episode's end, and its peak, at the step itself, as the recorder
// does from the same values.

#include <array>
#include <string>
#include <vector>

constexpr int kRecorderStepSteamgens = 4;
constexpr int kRecorderStepRows = 2;

struct RecorderStep {
    double second = 0.0;  // of the plant's local day (time_local), as the plot file counts
    // [sg - 1][row][quantity]: lateral, squeezing, rotation; NaN where empty.
    std::array<std::array<std::array<double, 3>, kRecorderStepRows>, kRecorderStepSteamgens> values{};
};

// The path of the day's file in folder: the finished .csv.gz, else the
// day's growing .csv; empty when neither is there.
std::string RecorderDayFile(const std::string& folder, const std::string& date);

// Reads the steps of date (YYYY-MM-DD) from path; lines of another date (a
// day file holds only its own) are left out. False with error when the file
// cannot be read or is no recorder day file (its header lacks a column).
bool ReadRecorderSteps(const std::string& path, const std::string& date, std::vector<RecorderStep>& steps,
                       std::string& error);

#endif
