#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tools/input_provider/archive_reader.h"

// Cost of turning archive text into chunks. The reader looks for every unfound
// tag in every value line, so a block of 89 lines costs up to 89 * 90 / 2
// substring searches. A plant day at one block a second is about 86400 blocks
// of some 2.3 kB; the counters show the bytes and blocks per second, to set
// against a 30 MB archive (about 13000 blocks) and against the service, which
// the player can never outrun anyway (ten places in the queue).
//
// Value lines come in channel order, as the plant exports them (each line
// matches the first unfound tag it meets), or in reverse order, the worst
// case (each line is searched for every tag still unfound).

namespace {

constexpr int kBlocksPerRun = 1000;

std::string ArchiveText(bool reverse)
{
    std::string text;
    char line[64];
    for (int block = 0; block < kBlocksPerRun; ++block) {
        text += std::to_string(block) + "\n";
        for (int i = 0; i < kChannelCount; ++i) {
            const int channel = reverse ? kChannelCount - 1 - i : i;
            std::snprintf(line, sizeof(line), "%s;%.4f\n", g_ChannelTags[channel], 280.0 + channel * 0.0125 + block);
            text += line;
        }
    }
    return text;
}

void ReadArchive(benchmark::State& state, bool reverse)
{
    const std::string text = ArchiveText(reverse);
    std::ostringstream console;
    int64_t blocks = 0;
    for (auto _ : state) {
        CArchiveReader reader(console);
        std::istringstream in(text);
        emulation_input chunk {};
        while (reader.read_input_chunk(in, chunk) == kChannelCount) {
            benchmark::DoNotOptimize(chunk);
            ++blocks;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["blocks/s"] = benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
}

void BM_ReadArchiveChannelOrder(benchmark::State& state)
{
    ReadArchive(state, false);
}

void BM_ReadArchiveReverseOrder(benchmark::State& state)
{
    ReadArchive(state, true);
}

}  // namespace

BENCHMARK(BM_ReadArchiveChannelOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArchiveReverseOrder)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
