#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_H

// One output record as one CSV line. Columns, comma-separated:
//
//   time_sec, time_nsec     the record's time stamp as sent (seconds since
//                           the epoch, nanoseconds)
//   time_utc                the same in UTC, ISO 8601: "2024-03-15T11:38:30Z"
//   time_local              the plant's local time with its UTC offset, ISO
//                           8601: "2024-03-15T14:38:30+03:00" (the zone of
//                           the service's days, TZ); both to whole seconds
//   then per steam generator n = 1..4:
//     for row r = 0, 1: sgn_rowr_longitudinal_mm, sgn_rowr_lateral_mm,
//       sgn_rowr_squeezing_mm, sgn_rowr_rotation_rad, sgn_rowr_dxd_mm,
//       sgn_rowr_dyd_mm, sgn_rowr_correct
//     sgn_mcp_longitudinal_mm, sgn_mcp_lateral_mm, sgn_mcp_correct,
//     sgn_hot_temperature_degC, sgn_cold_temperature_degC, sgn_alarm
//
// Every column keeps one type whatever the data, so that a reader (pandas)
// gives a column the same type on every day: a double is always written as
// a double ("0.0", never "0"), in the shortest form that reads back to the
// same bits; a missing value (NaN) is an empty field; flags and the time
// stamp are integers and never empty.

#include <string>

#include "records/kelvo_output.h"
#include "tools/output_recorder/result_time.h"

// The header line, without its line end.
std::string ResultCsvHeader();
// The line of one record, without its line end; time is its ResultTimeOf.
std::string ResultCsvLine(const CKelvoOutput& record, const CResultTime& time);

#endif
