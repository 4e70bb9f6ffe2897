#ifndef STEAMGEN_FUZZ_PLANT_RECORD_H
#define STEAMGEN_FUZZ_PLANT_RECORD_H

#include <string>

#include "records/kelvo_input.h"

// A record of a plant at steady hot conditions, every channel a number the
// service computes from: gauges near 100 mm, hot legs near 290 degC, cold
// legs near 260 degC, the pressure 160, pump gauges near 0. Channels differ a
// little from each other (a fraction of the channel number), so that a value
// taken from the wrong channel shows.
CKelvoInput PlantRecord(int64_t seconds);

// The initial values file of a record, as a plant engineer writes it: the
// seconds, then one value per line with 17 significant digits ("nan" for a
// missing one).
std::string InitValuesText(const CKelvoInput& record);

#endif
