#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_INTERNAL_DEFINITIONS_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_INTERNAL_DEFINITIONS_H

#include <cstdint>
#include <vector>

// Per-steam-generator values handed from the selection stage to the
// computation. Steam generator index 0..3 is loop 1..4 of the plant.

// The readings of one steam generator at one time step, split from the input
// record. When isNaN is false the series hold 8 gauges, 2 pump gauges, 6 hot
// and 6 cold temperatures and 1 pressure; gauges and pressure are numbers,
// pump gauges and temperatures may be NaN. When isNaN is set the series stop
// where the missing value was found.
struct CSteamgenInput {
    int32_t index = 0;
    std::vector<double> displacement;
    std::vector<double> pump_displacement;
    std::vector<double> temperature_hot;
    std::vector<double> temperature_cold;
    std::vector<double> pressure_1;
    bool isNaN = false;
};

// One steam generator's input after preprocessing. selection_correctness has
// one entry per sensor row (row 0: gauges at even positions, row 1: odd);
// 1 means no net jump above 2 mm in that row. When isNaN is set the steam
// generator is skipped in this step.
struct CSteamgenPreprocessed {
    int32_t index = 0;
    std::vector<double> displacement;
    std::vector<double> pump_displacement;
    std::vector<double> movement;
    std::vector<double> pump_movement;
    double mean_temperature_hot = 0.0;
    double mean_temperature_cold = 0.0;
    double mean_pressure = 0.0;
    std::vector<uint32_t> selection_correctness;
    bool isNaN = false;
};

// Initial means per steam generator (one entry each after a successful
// preparation), passed from the selection's preparation to the computation's.
struct CSteamgenIinitialData {
    std::vector<double> mean_temperature_hot;
    std::vector<double> mean_temperature_cold;
    std::vector<double> mean_pressure;
};

#endif
