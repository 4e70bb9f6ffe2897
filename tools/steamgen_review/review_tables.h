#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_TABLES_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_TABLES_H

// The folder as plain CSV tables (comma-separated, one header line), one
// table per kind over all its days, so that a month is one read_csv:
//
//   minutes.csv            one line per plot minute: date, time, then per SG n
//                          and row r sgn_hot_temperature_degC,
//                          sgn_rowr_lateral_mm, _squeezing_mm, _rotation_rad,
//                          _correct (the plot file's digits)
//   movement_chart.csv     the data files' movement charts: date, time, run,
//                          sg, row, rotation_rad, squeezing_mm, lateral_mm
//   temperature_chart.csv  date, time, run, sg, row, hot_temperature_degC
//   registrations.csv      the alarm onsets the service registered
//   alarm_episodes.csv     the episodes of the summary
//   extremes.csv           the movement reports' extremes
//   runs.csv               lives of the service and warm-up spans
//   trend.csv              per day, SG, row and quantity: the long view
//
// Every line carries its plant day (date, YYYY-MM-DD) and its times as ISO
// 8601 with the offset of the zone (local_time.h). A column keeps one type
// whatever the data: doubles always with a decimal point or exponent (the
// chart's to the bit), flags and counts as integers, a missing value (NaN, no
// value registered) as an empty field. A day of a folder is a filter on the
// date column; one file per kind instead of six per day keeps a year at
// eight files.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/day_trend.h"

// A double as a CSV field that always reads back as a double, to the bit:
// the shortest of %.15g..%.17g that does, with ".0" where it would read as an
// integer; empty for NaN.
std::string CsvDouble(double value);
// A value text of the service's files as such a field: "280" -> "280.0",
// "nan" -> "".
std::string CsvNumberText(const std::string& text);

class ReviewTables {
public:
    // Creates the tables in folder (which must exist) with their header
    // lines. False with a reason when one cannot be made.
    bool open(const std::string& folder, std::string& error);
    // The day's lines of every table but the trend.
    void addDay(const DayReview& day);
    // The trend, then closes every table. False with the first table that
    // could not be written whole.
    bool finish(const std::vector<DayTrend>& trend, std::string& error);

    const std::vector<std::string>& paths() const { return m_paths; }

private:
    std::vector<std::string> m_paths;
    std::vector<std::unique_ptr<std::ofstream>> m_files;
};

#endif
