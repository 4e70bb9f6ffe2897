#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>

#include "service/steamgen/steamgen_computation.h"

// One time step of the four steam generators once every hot-leg history is
// full, so that each step also evaluates the thermal-history integral over
// 3000 samples. The history's shape decides the number of polyline segments:
// steady (3), a heat-up ramp of 0.01 degC per step (about 30) and a
// temperature swinging by 3 degC every step (a breakpoint on every sample,
// the worst case).

namespace {

CSteamgenPreprocessed Step(int sg, double hot, double gauge)
{
    CSteamgenPreprocessed input;
    input.index = sg;
    input.movement = {gauge, gauge, gauge, gauge, -gauge, gauge, gauge, -gauge};
    input.displacement.assign(8, gauge);
    input.mean_temperature_hot = hot;
    input.mean_temperature_cold = 250.0;
    input.mean_pressure = 160.0;
    input.selection_correctness = {1, 1};
    return input;
}

void FullStep(benchmark::State& state, const std::function<double(std::size_t)>& hotAtStep)
{
    CSGComputation computation;
    CSteamgenIinitialData references;
    references.mean_temperature_hot.assign(4, 280.0);
    references.mean_temperature_cold.assign(4, 250.0);
    references.mean_pressure.assign(4, 160.0);
    if (computation.prepare(references, false, true) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    std::size_t step = 0;
    for (; step < kTempHistoryLength; ++step) {
        for (int sg = 0; sg < 4; ++sg) {
            computation.compute(Step(sg, hotAtStep(step), 1.0), "2024.06.11_10:00:00", 0);
        }
    }
    CSteamgenPreprocessed inputs[4] = {Step(0, 280.0, 1.0), Step(1, 280.0, 1.0), Step(2, 280.0, 1.0),
                                       Step(3, 280.0, 1.0)};
    const std::string time = "2024.06.11_10:00:00";
    for (auto _ : state) {
        // A slightly different reading each step keeps the iteration honest.
        for (CSteamgenPreprocessed& input : inputs) {
            input.mean_temperature_hot = hotAtStep(step);
            input.movement[0] = 1.0 + 0.001 * static_cast<double>(step % 7);
        }
        for (int sg = 0; sg < 4; ++sg) {
            benchmark::DoNotOptimize(computation.compute(inputs[sg], time, 0));
        }
        ++step;
    }
}

void BM_FullStepSteady(benchmark::State& state)
{
    FullStep(state, [](std::size_t) { return 280.0; });
}

void BM_FullStepHeatUp(benchmark::State& state)
{
    FullStep(state, [](std::size_t step) { return 200.0 + 0.01 * static_cast<double>(step % 10000); });
}

void BM_FullStepSwinging(benchmark::State& state)
{
    FullStep(state, [](std::size_t step) { return step % 2 == 0 ? 280.0 : 283.0; });
}

void BM_DuhamelIntegralSwinging(benchmark::State& state)
{
    CSGComputation computation;
    CSteamgen& steamgen = computation.get_Steamgens()[0];
    steamgen.m_HotTempInitial = 280.0;
    for (std::size_t i = 0; i < kTempHistoryLength; ++i) {
        steamgen.m_HotTempHistory.push_back(i % 2 == 0 ? 280.0 : 283.0);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(computation.computeDuhamelIntegral(0, true));
    }
}

}  // namespace

BENCHMARK(BM_FullStepSteady);
BENCHMARK(BM_FullStepHeatUp);
BENCHMARK(BM_FullStepSwinging);
BENCHMARK(BM_DuhamelIntegralSwinging);

BENCHMARK_MAIN();
