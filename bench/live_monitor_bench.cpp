#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "tools/output_recorder/live_monitor.h"
#include "tools/output_recorder/live_page.h"
#include "tools/output_recorder/metrics_text.h"

// What the recorder's live side costs. Per record (take): the alarm tracker,
// the events of that record and the state kept for the HTTP side, on the
// receive loop's thread; it must stay small beside the record's own CSV line
// (a few microseconds) so that a fast replay is drained as before. Per
// scrape and per page update: the text made on an HTTP worker's thread.
//
// The records alternate between rest and a lateral excursion of SG 2 every
// 100 records, so one record in fifty tells two events.

namespace {

class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::vector<CKelvoOutput> Records()
{
    std::vector<CKelvoOutput> records(200);
    for (std::size_t i = 0; i < records.size(); ++i) {
        CKelvoOutput& record = records[i];
        record.m_TimeStamp.tv_sec = 1710460800 + static_cast<time_t>(i);
        for (int row = 0; row < kRowCount; ++row) {
            record.m_CorrectnessFlag[row] = 1;
            record.m_LateralDisplacement[row] = 0.01 * row;
            record.m_LongitudinalSqueezing[row] = -0.02 * row;
            record.m_AngleOfRotation[row] = 1e-5 * row;
        }
        record.m_LateralDisplacement[2] = i < 100 ? 5.0 : 12.0;
    }
    return records;
}

void BM_TakeRecord(benchmark::State& state)
{
    NullBuffer nothing;
    std::ostream out(&nothing);
    CLiveMonitor monitor(out, false);
    const std::vector<CKelvoOutput> records = Records();
    std::size_t i = 0;
    for (auto _ : state) {
        monitor.take(records[i]);
        i = (i + 1) % records.size();
        if (i % 64 == 0) {
            monitor.publish(i, 0, 0);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakeRecord);

CLiveSnapshot Snapshot()
{
    CAlarmTracker tracker;
    CLiveSnapshot snapshot;
    std::vector<CAlarmEvent> events;
    for (const CKelvoOutput& record : Records()) {
        events.clear();
        tracker.take(record, events);
        snapshot.take(record, tracker, events, 1710460900.0);
    }
    return snapshot;
}

void BM_MetricsScrape(benchmark::State& state)
{
    const CLiveSnapshot snapshot = Snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MetricsText(snapshot));
    }
}
BENCHMARK(BM_MetricsScrape);

void BM_PageState(benchmark::State& state)
{
    const CLiveSnapshot snapshot = Snapshot();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LiveStateJson(snapshot, 1710460901.0));
    }
}
BENCHMARK(BM_PageState);

}  // namespace

BENCHMARK_MAIN();
