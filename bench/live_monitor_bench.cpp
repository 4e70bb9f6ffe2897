#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <vector>

#include "records/result_day_files.h"
#include "tools/output_recorder/live_monitor.h"
#include "tools/output_recorder/live_page.h"
#include "tools/output_recorder/metrics_text.h"
#include "tools/output_recorder/result_csv.h"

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

// The story at its bound: an hour of 10-s steps in the trend and the alarm
// list full, SG 2 row 0 lateral crossing its limit every other step for a
// day. Per /history.json request: its text, made on an HTTP worker from the
// shared copy; per publish on the loop: one copy of the story. The counters
// state the bound in bytes.
CLiveStory FullStory()
{
    CAlarmTracker tracker;
    CLiveStory story;
    std::vector<CAlarmEvent> events;
    CKelvoOutput record = Records()[0];
    for (int step = 0; step < 8640; ++step) {
        record.m_TimeStamp.tv_sec = 1710460800 + 10 * step;
        record.m_LateralDisplacement[2] = step % 2 == 0 ? 5.0 : 12.0;
        events.clear();
        tracker.take(record, events);
        story.take(record, events);
    }
    return story;
}

void BM_PageHistory(benchmark::State& state)
{
    const CLiveStory story = FullStory();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string json = LiveStoryJson(story);
        bytes = json.size();
        benchmark::DoNotOptimize(json);
    }
    state.counters["json_bytes"] = static_cast<double>(bytes);
    state.counters["episodes"] = static_cast<double>(story.alarms.episodes().size());
    state.counters["trend_points"] = static_cast<double>(story.trend.size());
    state.counters["story_bytes"] = static_cast<double>(
        sizeof(CLiveStory) + story.alarms.episodes().capacity() * sizeof(CAlarmEpisode));
}
BENCHMARK(BM_PageHistory);

void BM_PublishStory(benchmark::State& state)
{
    const CLiveStory story = FullStory();
    CLiveState shared;
    for (auto _ : state) {
        shared.publishStory(std::make_shared<const CLiveStory>(story));
    }
}
BENCHMARK(BM_PublishStory);

// A restart: two full days of 10-s results read back from the day files
// (the newest plain, the day before gzip) through the tracker into the
// story, before the recorder takes its first record.
void BM_RestartReplay(benchmark::State& state)
{
    char folder[] = "/tmp/live_monitor_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    CKelvoOutput record = Records()[0];
    const std::string days[] = {"2024-03-14", "2024-03-15"};
    for (int day = 0; day < 2; ++day) {
        std::string text = ResultCsvHeader() + "\n";
        for (int step = 0; step < 8640; ++step) {
            record.m_TimeStamp.tv_sec = 1710374400 + 86400 * day + 10 * step;
            record.m_LateralDisplacement[2] = step % 100 < 50 ? 5.0 : 12.0;
            text += ResultCsvLine(record, ResultTimeOf(record.m_TimeStamp.tv_sec)) + "\n";
        }
        const std::string path = std::string(folder) + "/" + DayFileName(days[day], day == 0);
        if (day == 0) {
            gzFile file = gzopen(path.c_str(), "wb");
            gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
            gzclose(file);
        } else {
            std::ofstream(path) << text;
        }
    }
    NullBuffer nothing;
    std::ostream out(&nothing);
    for (auto _ : state) {
        CLiveMonitor monitor(out, false);
        monitor.replayDayFiles(folder);
    }
    state.SetItemsProcessed(state.iterations() * 2 * 8640);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RestartReplay)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
