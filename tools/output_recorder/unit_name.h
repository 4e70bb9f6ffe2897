#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_UNIT_NAME_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_UNIT_NAME_H

// The plant unit a recorder watches (output_recorder --unit NAME), one of a
// fleet scraped by one Prometheus: the value of the label unit="NAME" on
// every series of /metrics, the name on the live page, and the field
// STEAMGEN_PLANT_UNIT of every alarm event. It travels into PromQL, YAML,
// HTML, JSON and journal fields unquoted, so it is kept to a charset none of
// them reads specially: 1 to 64 ASCII letters, digits, '.', '_' and '-',
// beginning with a letter or a digit ("unit2", "kola-3", "NPP1.U4").

#include <string>

constexpr std::size_t kLongestUnitName = 64;

bool IsValidUnitName(const std::string& name);

#endif
