#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_time.h"

// What a result line costs the recorder, against the least any writer of the
// same bytes can cost: std::to_chars of every field into one buffer, the
// commas, the ".0" of a whole double and nothing else. The recorder's line
// should stay within 1.5 times that floor (a replay's records come at tens
// of thousands a second, one line each).
//
// BM_ResultLine against BM_MinimalToCharsLine is that ratio; BM_ResultRow
// adds the time columns' texts (BM_ResultTime), which the floor is given.
//
// The values are computed ones (17 significant digits, as the monitor's
// results are), a missing steam generator among them.

namespace {

std::vector<CKelvoOutput> Records()
{
    std::vector<CKelvoOutput> records(64);
    for (std::size_t i = 0; i < records.size(); ++i) {
        CKelvoOutput& record = records[i];
        std::memset(&record, 0, sizeof record);
        record.m_TimeStamp = {1710460800 + static_cast<time_t>(i), 500000000};
        const double x = 0.37 * static_cast<double>(i + 1);
        for (int row = 0; row < kRowCount; ++row) {
            const bool missing = row == 4 || row == 5;
            const double value = missing ? g_MissingValue : std::sin(x + row);
            record.m_LongitudinalDisplacement[row] = 3.0 * value;
            record.m_LateralDisplacement[row] = 12.0 * value;
            record.m_LongitudinalSqueezing[row] = -0.4 * value;
            record.m_AngleOfRotation[row] = 1e-4 * value;
            record.m_Dxd[row] = missing ? value : 2.0;
            record.m_Dyd[row] = std::cos(x * row);
            record.m_CorrectnessFlag[row] = missing ? 0 : 1;
        }
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            record.m_MCPLongitudalDisplacement[sg] = std::sin(x * sg);
            record.m_MCPLateralDisplacement[sg] = std::cos(x + sg);
            record.m_MCPCorrectnessFlag[sg] = 1;
            record.m_AbsTemperatureHot[sg] = 280.0 + std::sin(x);
            record.m_AbsTemperatureCold[sg] = 260.0 + std::cos(x);
            record.m_AlarmsFlag[sg] = sg == 1 ? 1 : 0;
        }
    }
    return records;
}

char* Field(char* at, double value)
{
    *at++ = ',';
    if (std::isnan(value)) {
        return at;
    }
    char* const start = at;
    at = std::to_chars(at, at + 32, value).ptr;
    const std::size_t size = static_cast<std::size_t>(at - start);
    if (std::memchr(start, '.', size) == nullptr && std::memchr(start, 'e', size) == nullptr &&
        std::memchr(start, 'i', size) == nullptr) {
        *at++ = '.';
        *at++ = '0';
    }
    return at;
}

char* Field(char* at, long long value)
{
    *at++ = ',';
    return std::to_chars(at, at + 24, value).ptr;
}

char* Text(char* at, const std::string& text)
{
    *at++ = ',';
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// The floor: the same bytes, written straight into a buffer.
std::size_t MinimalLine(const CKelvoOutput& record, const CResultTime& time, char* line)
{
    char* at = std::to_chars(line, line + 24, static_cast<long long>(record.m_TimeStamp.tv_sec)).ptr;
    at = Field(at, static_cast<long long>(record.m_TimeStamp.tv_nsec));
    at = Text(at, time.utc);
    at = Text(at, time.local);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            at = Field(at, record.m_LongitudinalDisplacement[i]);
            at = Field(at, record.m_LateralDisplacement[i]);
            at = Field(at, record.m_LongitudinalSqueezing[i]);
            at = Field(at, record.m_AngleOfRotation[i]);
            at = Field(at, record.m_Dxd[i]);
            at = Field(at, record.m_Dyd[i]);
            at = Field(at, static_cast<long long>(record.m_CorrectnessFlag[i]));
        }
        at = Field(at, record.m_MCPLongitudalDisplacement[sg]);
        at = Field(at, record.m_MCPLateralDisplacement[sg]);
        at = Field(at, static_cast<long long>(record.m_MCPCorrectnessFlag[sg]));
        at = Field(at, record.m_AbsTemperatureHot[sg]);
        at = Field(at, record.m_AbsTemperatureCold[sg]);
        at = Field(at, static_cast<long long>(record.m_AlarmsFlag[sg]));
    }
    return static_cast<std::size_t>(at - line);
}

struct Lines {
    std::vector<CKelvoOutput> records = Records();
    std::vector<CResultTime> times;
    Lines()
    {
        for (const CKelvoOutput& record : records) {
            times.push_back(ResultTimeOf(record.m_TimeStamp.tv_sec));
        }
    }
};

void BM_ResultLine(benchmark::State& state)
{
    const Lines lines;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResultCsvLine(lines.records[i], lines.times[i]));
        i = (i + 1) % lines.records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResultLine);

// The whole of a record's line as the recorder makes it, its times included
// (localtime_r and gmtime_r, which no writer can skip).
void BM_ResultRow(benchmark::State& state)
{
    const Lines lines;
    std::size_t i = 0;
    for (auto _ : state) {
        const CKelvoOutput& record = lines.records[i];
        benchmark::DoNotOptimize(ResultCsvLine(record, ResultTimeOf(record.m_TimeStamp.tv_sec)));
        i = (i + 1) % lines.records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResultRow);

void BM_MinimalToCharsLine(benchmark::State& state)
{
    const Lines lines;
    char line[4096];
    for (std::size_t i = 0; i < lines.records.size(); ++i) {
        const std::size_t size = MinimalLine(lines.records[i], lines.times[i], line);
        if (std::string(line, size) != ResultCsvLine(lines.records[i], lines.times[i])) {
            state.SkipWithError("the floor writes other bytes than the recorder");
            return;
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(MinimalLine(lines.records[i], lines.times[i], line));
        benchmark::ClobberMemory();
        i = (i + 1) % lines.records.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MinimalToCharsLine);

void BM_ResultTime(benchmark::State& state)
{
    long long seconds = 1710460800;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ResultTimeOf(seconds++));
    }
}
BENCHMARK(BM_ResultTime);

}  // namespace

BENCHMARK_MAIN();
