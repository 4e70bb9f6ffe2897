#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_H

// One output record as one CSV line. Columns, comma-separated:
//
//   time_sec, time_nsec     the record's time stamp as sent (seconds since
//                           the epoch, nanoseconds)
//   time_utc                the same in UTC, "YYYY-MM-DD HH:MM:SS.nnnnnnnnn"
//                           (the plant's local day is the service's time zone;
//                           UTC is the one reading that never jumps)
//   then per steam generator n = 1..4:
//     for row r = 0, 1: sgn_rowr_longitudinal_mm, sgn_rowr_lateral_mm,
//       sgn_rowr_squeezing_mm, sgn_rowr_rotation_rad, sgn_rowr_dxd_mm,
//       sgn_rowr_dyd_mm, sgn_rowr_correct
//     sgn_mcp_longitudinal_mm, sgn_mcp_lateral_mm, sgn_mcp_correct,
//     sgn_hot_temperature_degC, sgn_cold_temperature_degC, sgn_alarm
//
// Doubles carry 17 significant digits (they read back to the same bits); a
// missing value (NaN) is an empty field; flags are integers.

#include <string>

#include "records/kelvo_output.h"

// The header line, without its line end.
std::string ResultCsvHeader();
// The line of one record, without its line end.
std::string ResultCsvLine(const CKelvoOutput& record);

#endif
