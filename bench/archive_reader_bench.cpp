#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/input_provider/archive_file.h"
#include "tools/input_provider/archive_reader.h"

// Cost of turning archive text into chunks, per record (one block of 89 value
// lines, about 1.8 kB, like archive_synth's plant days). The player's budget is
// 3 us per record in channel order and 5 us with shuffled lines, sending
// included; the reader's share is the figure "time/record".
//
// Value lines come in channel order, as the plant exports them, or shuffled
// within each block (a fixed seed), which the reader must handle the same.
// Reading starts from the text in memory: the file's own reads are a few
// 1 MiB system calls per plant day.

namespace {

constexpr int kBlocksPerRun = 1000;

std::string ArchiveText(bool shuffled)
{
    std::mt19937 random(14);
    std::string text;
    char line[64];
    std::vector<int> order(kChannelCount);
    for (int block = 0; block < kBlocksPerRun; ++block) {
        text += std::to_string(block) + "\n";
        for (int i = 0; i < kChannelCount; ++i) {
            order[i] = i;
        }
        if (shuffled) {
            std::shuffle(order.begin(), order.end(), random);
        }
        for (int channel : order) {
            const int decimals = channel < kHotLegChannelStart ? 4 : 2;
            std::snprintf(line, sizeof(line), "%s;%.*f\n", g_ChannelTags[channel], decimals,
                          280.0 + channel * 0.0125 + block * 0.37);
            text += line;
        }
    }
    return text;
}

void ReadArchive(benchmark::State& state, bool shuffled)
{
    const std::string text = ArchiveText(shuffled);
    std::ostringstream console;
    int64_t blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CArchiveFile in = CArchiveFile::fromText(text);
        state.ResumeTiming();
        CArchiveReader reader(console);
        emulation_input chunk {};
        while (reader.read_input_chunk(in, chunk) == kChannelCount) {
            benchmark::DoNotOptimize(chunk);
            ++blocks;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["time/record"] =
        benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ReadArchiveChannelOrder(benchmark::State& state)
{
    ReadArchive(state, false);
}

void BM_ReadArchiveShuffledLines(benchmark::State& state)
{
    ReadArchive(state, true);
}

}  // namespace

BENCHMARK(BM_ReadArchiveChannelOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArchiveShuffledLines)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
