#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <utility>
#include <string>
#include <vector>

#include "bench/plant_stream.h"
#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_output.h"
#include "service/steamgen/steamgen_selection.h"

// One time step of the four steam generators once every hot-leg history is
// full, so that each step also evaluates the thermal-history integral over
// 3000 samples. Two levels:
//   ComputeStep: CSGComputation::compute of the four steam generators, fed
//                preprocessed inputs;
//   RecordStep:  what the module does with a record besides its files and
//                clock texts: preprocess, then compute and fill the output
//                record for every steam generator with usable input.
// The history's shape decides the polyline of the integral:
//   Steady    plant noise of +-0.3 degC around 280: breakpoints at both ends
//             only;
//   HeatUp    a clean ramp of 0.01 degC per step: a breakpoint every 200
//             samples, shifted by one sample on every step;
//   Swinging  280 and 283 degC on alternate steps: a breakpoint on every
//             sample, 3000 polyline segments (the worst case);
//   Drift     a slow swing of +-30 degC over 6000 steps: a breakpoint every
//             2 degC (about every 60 samples);
//   NaNGaps   steady, but 10 of every 300 steps lack the hot-leg mean (the
//             computation keeps the gaps in its history and fails those
//             steps); at the record level the six hot-leg temperatures of the
//             steam generator are missing then, so the step skips it;
//   Alarms    steady temperatures, the lateral displacement swinging across
//             its 10 mm limit every few steps (an alarm onset every 8 steps).

namespace {

using namespace bench;

// Console lines of the steps (missing temperatures in the gaps) are formed
// but not written while a benchmark runs; the results are printed after.
class CSilentConsole {
public:
    CSilentConsole() : m_saved(std::cout.rdbuf(&m_discard)) {}
    ~CSilentConsole() { std::cout.rdbuf(m_saved); }

private:
    struct CDiscard : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
    };
    CDiscard m_discard;
    std::streambuf* m_saved;
};

void BM_ComputeStep(benchmark::State& state, Pattern pattern)
{
    const CSilentConsole silent;
    const std::vector<std::array<CLegMeans, 4>> means = MakeLegMeans(pattern);
    std::vector<std::array<CSteamgenPreprocessed, 4>> inputs = MakeGaugeInputs(pattern);
    CSGComputation computation;
    if (computation.prepare(References(), false, true) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::string time = kTime;
    std::size_t step = 0;
    auto runStep = [&] {
        for (int sg = 0; sg < 4; ++sg) {
            CSteamgenPreprocessed& input = inputs[step % kGaugeCycle][sg];
            const CLegMeans& now = means[step % kTemperatureCycle][sg];
            input.mean_temperature_hot = now.hot;
            input.mean_temperature_cold = now.cold;
            input.mean_pressure = now.pressure;
            benchmark::DoNotOptimize(computation.compute(input, time, 0));
        }
        ++step;
    };
    while (step < kTempHistoryLength) {
        runStep();
    }
    for (auto _ : state) {
        runStep();
    }
}

void BM_RecordStep(benchmark::State& state, Pattern pattern)
{
    const CSilentConsole silent;
    const std::vector<std::array<CLegMeans, 4>> means = MakeLegMeans(pattern);
    std::vector<CKelvoInput> records = MakeGaugeRecords(pattern);

    CKelvoInput reference = records[0];
    std::array<CLegMeans, 4> referenceMeans;
    referenceMeans.fill({kReferenceHot, kReferenceCold, kReferencePressure});
    SetLegMeans(referenceMeans, reference);
    CSGSelection selection;
    CSGComputation computation;
    CSteamgenIinitialData initial;
    if (selection.prepare(reference, initial) != 0 || computation.prepare(initial, false, true) != 0) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::string time = kTime;
    CKelvoOutput output{};
    std::size_t step = 0;
    auto runStep = [&] {
        const int secondOfDay = static_cast<int>(step % 86400);
        if (secondOfDay == 0) {
            ClearSteamgenDayData(computation);  // the day's data file was written
        }
        CKelvoInput& record = records[step % kGaugeCycle];
        SetLegMeans(means[step % kTemperatureCycle], record);
        const auto& preprocessed = selection.preprocess(record);
        for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
            if (preprocessed[sg].isNaN) {
                continue;
            }
            if (computation.compute(preprocessed[sg], time, secondOfDay) == 0) {
                computation.fillOutputData(sg, &output, secondOfDay);
            }
        }
        ++step;
    };
    while (step < kTempHistoryLength + 10) {
        runStep();
    }
    for (auto _ : state) {
        runStep();
        benchmark::DoNotOptimize(output);
    }
}

}  // namespace

// STEAMGEN_BENCH_ITERATIONS=N runs every benchmark exactly N iterations, so
// that two runs under callgrind with different N give the instructions of a
// step by their difference.
int main(int argc, char** argv)
{
    const struct {
        const char* name;
        Pattern pattern;
    } patterns[] = {
        {"Steady", Pattern::Steady}, {"HeatUp", Pattern::HeatUp},   {"Swinging", Pattern::Swinging},
        {"Drift", Pattern::Drift},   {"NaNGaps", Pattern::NaNGaps}, {"Alarms", Pattern::Alarms},
    };
    const char* iterations = std::getenv("STEAMGEN_BENCH_ITERATIONS");
    for (const auto& level : {std::make_pair("BM_ComputeStep/", &BM_ComputeStep),
                              std::make_pair("BM_RecordStep/", &BM_RecordStep)}) {
        for (const auto& p : patterns) {
            benchmark::internal::Benchmark* registered = benchmark::RegisterBenchmark(
                (std::string(level.first) + p.name).c_str(), level.second, p.pattern);
            if (iterations != nullptr) {
                registered->Iterations(std::atol(iterations));
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
