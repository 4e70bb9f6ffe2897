#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_TABLES_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REVIEW_TABLES_H

// The day as plain CSV tables (comma-separated, one header line, a value
// missing is an empty field), readable by pandas, gnuplot and a spreadsheet.
// Per day, with prefix P = qrm2_YYYY_MM_DD:
//
//   P_minutes.csv          one line per plot minute: plot_time (the file's
//                          text), time, then per SG n and row r
//                          sgn_hot_temperature_degC, sgn_rowr_lateral_mm,
//                          sgn_rowr_squeezing_mm, sgn_rowr_rotation_rad,
//                          sgn_rowr_correct; the plot file's digits as they
//                          stand, empty where the SG has no block
//   P_movement_chart.csv   the data files' movement charts: run, sg, row,
//                          second_of_day, time, rotation_rad, squeezing_mm,
//                          lateral_mm (doubles with 17 significant digits,
//                          which give back the file's bits)
//   P_temperature_chart.csv  run, sg, row, second_of_day, time,
//                          hot_temperature_degC
//   P_registrations.csv    the alarm onsets the service registered: run, sg,
//                          row, second_of_day, time, parameter, quantity, value
//   P_alarm_episodes.csv   the episodes of the summary
//   P_extremes.csv         the movement report's extremes, as its text holds them

#include <string>
#include <vector>

#include "tools/steamgen_review/day_review.h"

// Writes the tables of one day into folder (which must exist). False with a
// reason when a file cannot be written.
bool WriteDayTables(const DayReview& day, const std::string& folder, std::vector<std::string>& written,
                    std::string& error);

#endif
