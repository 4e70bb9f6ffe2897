#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_METRICS_TEXT_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_METRICS_TEXT_H

// The live state in the Prometheus text exposition format (version 0.0.4),
// made by prometheus-cpp's registry and text serializer. Base units (meters,
// radians, degrees Celsius, seconds), labels sg="1".."4" (the plant's loop
// numbers, as in the CSV columns), row="0"/"1", quantity="lateral",
// "squeezing", "rotation". A value the last result does not carry is NaN.
//
//   steamgen_build_info{version}                        1
//   steamgen_results_received_total                     result records received
//   steamgen_last_result_timestamp_seconds              plant time of the last result
//   steamgen_last_result_received_timestamp_seconds     wall clock when it came
//   steamgen_result_present{sg}                         1 the SG has a result
//   steamgen_alarm_flag{sg}                             the monitor's own alarm flag
//   steamgen_longitudinal_displacement_meters{sg,row}
//   steamgen_lateral_displacement_meters{sg,row}
//   steamgen_squeezing_meters{sg,row}
//   steamgen_rotation_radians{sg,row}
//   steamgen_cold_nozzle_lateral_displacement_meters{sg,row}
//   steamgen_cold_nozzle_longitudinal_displacement_meters{sg,row}
//   steamgen_hot_leg_temperature_celsius{sg}
//   steamgen_cold_leg_temperature_celsius{sg}
//   steamgen_row_correct{sg,row}                        1 valid, 0 flagged incorrect
//   steamgen_alarm{sg,row,quantity}                     1 beyond its permissible value
//   steamgen_limit_ratio{sg,row,quantity}               the value over the limit on its side
//                                                       (1 = at the limit); the pre-alarm's measure
//   steamgen_monitored_value{sg,row,quantity}           the quantity, m or rad (the alerts' value)
//   steamgen_monitored_limit{sg,row,quantity}           the permissible value on the side the
//                                                       quantity is on (the ratio's denominator),
//                                                       m or rad (the alerts' limit)
//   steamgen_limit_meters{quantity,bound}               the permissible values, bound="upper"/"lower"
//   steamgen_limit_radians{quantity,bound}
//   steamgen_events_total{sg,event}                     alarm events (alarm_events.h names)
//   steamgen_recorder_start_time_seconds
//   steamgen_recorder_lines_written_total               result lines written to the file
//   steamgen_recorder_duplicate_results_total           results whose time stamp the file already held
//                                                       (sent again by a restarted monitor): not written
//   steamgen_recorder_queue_messages                    results waiting in the queue
//
// With a plant unit named (--unit), every series also carries unit="NAME",
// so that one Prometheus tells a fleet's units apart whatever its scrape
// configuration; without one there is no unit label at all (not an empty
// one).

#include <string>

#include "tools/output_recorder/live_state.h"

std::string MetricsText(const CLiveSnapshot& snapshot);

// value / upper for a value at or above 0, value / lower below: how much of
// its permissible value a quantity uses, whichever side it is on. NaN stays
// NaN.
double LimitRatio(double value, const CPermissibleRange& range);
// The permissible value LimitRatio divides by: the upper one for a value at
// or above 0 (or none), the lower one below.
double SideLimit(double value, const CPermissibleRange& range);

#endif
