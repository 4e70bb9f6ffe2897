#ifndef STEAMGEN_BENCH_PLANT_STREAM_H
#define STEAMGEN_BENCH_PLANT_STREAM_H

// Plant-like input streams of the benchmarks, the same on every run: per step
// the mean leg temperatures, the gauge movements of a known plate motion and
// whole input records built from them.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_internal_definitions.h"
#include "tools/archive_synth/gauge_forward_model.h"

namespace bench {

enum class Pattern { Steady, HeatUp, Swinging, Drift, NaNGaps, Alarms };

const char* const kTime = "2024.06.11_10:00:00";
constexpr double kReferenceHot = 280.0;
constexpr double kReferenceCold = 250.0;
constexpr double kReferencePressure = 160.0;

// Deterministic noise in [-1, 1) for a step and a channel.
inline double Noise(std::uint64_t step, std::uint64_t channel)
{
    std::uint64_t x = step * 0x9E3779B97F4A7C15ull + (channel + 1) * 0xC2B2AE3D27D4EB4Full;
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    return static_cast<double>(x >> 11) * 0x1.0p-52 - 1.0;
}

inline bool InNaNGap(Pattern pattern, std::size_t step, int sg)
{
    return pattern == Pattern::NaNGaps && (step + 37 * static_cast<std::size_t>(sg)) % 300 < 10;
}

// Mean hot-leg temperature of a steam generator at a step; NaN in a gap.
inline double HotAt(Pattern pattern, std::size_t step, int sg)
{
    const double s = static_cast<double>(step);
    switch (pattern) {
    case Pattern::HeatUp:
        return 200.0 + 0.01 * static_cast<double>(step % 10000);
    case Pattern::Swinging:
        return step % 2 == 0 ? 280.0 : 283.0;
    case Pattern::Drift:
        return 280.0 + 30.0 * std::sin(s * 2.0 * 3.141592653589793 / 6000.0) + 0.2 * Noise(step, sg);
    case Pattern::NaNGaps:
        if (InNaNGap(pattern, step, sg)) {
            return g_MissingValue;
        }
        return 280.0 + 0.3 * Noise(step, sg);
    case Pattern::Steady:
    case Pattern::Alarms:
    default:
        return 280.0 + 0.3 * Noise(step, sg);
    }
}

// Lateral displacement of the hot nozzle (mm): near 1 mm, or across the 10 mm
// limit and back every few steps.
inline double LateralAt(Pattern pattern, std::size_t step)
{
    if (pattern == Pattern::Alarms) {
        return step % 8 < 3 ? 10.5 + 0.2 * Noise(step, 99) : 9.0 + 0.2 * Noise(step, 99);
    }
    return 1.0 + 0.05 * Noise(step, 99);
}

// The eight gauge movements of a steam generator for a plate motion with the
// given lateral displacement, as the gauges of the plant geometry read it.
inline std::array<double, 8> GaugesAt(Pattern pattern, std::size_t step, int sg)
{
    static const std::vector<CSensor> sensors = MakeSensors(g_SensorsConfigurations.at(0));
    const CPlateMotion motion =
        plate_motion_for_hot_nozzle(LateralAt(pattern, step), 0.5 + 0.01 * Noise(step, sg), 0.0001, 0.00001);
    const std::array<double, 4> row = row_gauge_movements(motion, sensors);
    std::array<double, 8> gauges{};
    for (int k = 0; k < 4; ++k) {
        gauges[2 * k] = row[k] + 0.002 * Noise(step, 10 + k);
        gauges[2 * k + 1] = row[k] - 0.002 * Noise(step, 20 + k);
    }
    return gauges;
}

inline CSteamgenIinitialData References()
{
    CSteamgenIinitialData references;
    references.mean_temperature_hot.assign(4, kReferenceHot);
    references.mean_temperature_cold.assign(4, kReferenceCold);
    references.mean_pressure.assign(4, kReferencePressure);
    return references;
}

// Temperatures repeat after this many steps (a multiple of the ramp, drift
// and gap periods), gauge readings after kGaugeCycle (a multiple of the
// alarm period); both tables stay small enough to sit in the cache, as a
// record fresh from the queue does.
constexpr std::size_t kTemperatureCycle = 30000;
constexpr std::size_t kGaugeCycle = 64;

// Per step and steam generator, the leg means and the pressure.
struct CLegMeans {
    double hot;
    double cold;
    double pressure;
};

inline std::vector<std::array<CLegMeans, 4>> MakeLegMeans(Pattern pattern)
{
    std::vector<std::array<CLegMeans, 4>> means(kTemperatureCycle);
    for (std::size_t step = 0; step < kTemperatureCycle; ++step) {
        for (int sg = 0; sg < 4; ++sg) {
            means[step][sg] = {HotAt(pattern, step, sg), kReferenceCold + 0.3 * Noise(step, 50 + sg),
                               kReferencePressure + 0.1 * Noise(step, 60)};
        }
    }
    return means;
}

// Preprocessed inputs of the gauge cycle; the step's means are set on use.
inline std::vector<std::array<CSteamgenPreprocessed, 4>> MakeGaugeInputs(Pattern pattern)
{
    std::vector<std::array<CSteamgenPreprocessed, 4>> inputs(kGaugeCycle);
    for (std::size_t step = 0; step < kGaugeCycle; ++step) {
        for (int sg = 0; sg < 4; ++sg) {
            const std::array<double, 8> gauges = GaugesAt(pattern, step, sg);
            CSteamgenPreprocessed& input = inputs[step][sg];
            input.index = sg;
            input.movement.assign(gauges.begin(), gauges.end());
            input.displacement.assign(gauges.begin(), gauges.end());
            input.selection_correctness.assign(2, 1);
        }
    }
    return inputs;
}

// Records of the gauge cycle: gauges from the motion, pump gauges; the
// step's temperatures and pressure are written by SetLegMeans.
inline std::vector<CKelvoInput> MakeGaugeRecords(Pattern pattern)
{
    std::vector<CKelvoInput> records(kGaugeCycle);
    for (std::size_t step = 0; step < kGaugeCycle; ++step) {
        CKelvoInput& input = records[step];
        input = CKelvoInput{};
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            const std::array<double, 8> gauges = GaugesAt(pattern, step, sg);
            for (int j = 0; j < kGaugesPerSteamgen; ++j) {
                input.m_values[kGaugeChannelStart + kGaugesPerSteamgen * sg + j] = 100.0 + gauges[j];
            }
            for (int j = 0; j < kGaugesPerPump; ++j) {
                input.m_values[kPumpGaugeChannelStart + kGaugesPerPump * sg + j] =
                    50.0 + 0.01 * Noise(step, 70 + j);
            }
        }
    }
    return records;
}

// Six hot-leg and six cold-leg temperatures around the means (a gap leaves
// all six hot ones missing, so the step skips that steam generator) and the
// pressure.
inline void SetLegMeans(const std::array<CLegMeans, 4>& means, CKelvoInput& input)
{
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const double hot = means[sg].hot;
        for (int j = 0; j < kTemperaturesPerLeg; ++j) {
            const double spread = 0.05 * (j - 2.5);
            input.m_values[kHotLegChannelStart + kTemperaturesPerLeg * sg + j] =
                std::isnan(hot) ? g_MissingValue : hot + spread;
            input.m_values[kColdLegChannelStart + kTemperaturesPerLeg * sg + j] = means[sg].cold + spread;
        }
    }
    input.m_values[kPressureChannel] = means[0].pressure;
}

}  // namespace bench

#endif
