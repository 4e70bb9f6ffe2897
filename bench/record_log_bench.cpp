#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "records/kelvo_input.h"
#include "service/report/file_system.h"
#include "service/report/state_store.h"

// The one window in which a record taken from the input queue can still be
// lost to a kill: from the return of mq_receive until the record is in a
// file. For a life's first record that is CStateStore::received() (a small
// file appended to before the state is read); for every later one it is
// CStateStore::append() into the mapped record log. Both are measured here
// on a folder of $TMPDIR, the append over logs started afresh (so that the
// first touch of each page of the mapping is counted, as it is after every
// state write).

namespace {

namespace fs = std::filesystem;

// A folder of its own, removed at the end.
class Folder {
public:
    Folder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/record_log_bench_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        m_path = pattern;
    }
    ~Folder() { fs::remove_all(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

CKelvoInput Record(int64_t second)
{
    CKelvoInput record{};
    record.m_TimeStamp.tv_sec = second;
    for (int i = 0; i < kChannelCount; ++i) {
        record.m_values[i] = 100.0 + i;
    }
    return record;
}

void BM_FirstRecordKept(benchmark::State& state)
{
    Folder folder;
    const CKelvoInput record = Record(1330905600);
    for (auto _ : state) {
        state.PauseTiming();
        CStateStore store(PosixFileSystem(), folder.path() + "/s.bin", folder.path() + "/s.log", 1, sizeof record);
        fs::remove(folder.path() + "/s.log.received");
        state.ResumeTiming();
        store.received(&record);
    }
}
BENCHMARK(BM_FirstRecordKept)->Unit(benchmark::kMicrosecond);

// Records appended per log: a state write's worth at the plant's pace.
constexpr int kRecordsPerLog = 360;

void BM_RecordLogged(benchmark::State& state)
{
    Folder folder;
    CStateStore store(PosixFileSystem(), folder.path() + "/s.bin", folder.path() + "/s.log", 1, sizeof(CKelvoInput));
    store.load();
    store.beginLife();
    CKelvoInput record = Record(1330905600);
    int inLog = 0;
    for (auto _ : state) {
        if (inLog == kRecordsPerLog) {
            state.PauseTiming();
            store.writeState(std::string(30000, 's'));
            inLog = 0;
            state.ResumeTiming();
        }
        store.append(&record, record.m_TimeStamp);
        record.m_TimeStamp.tv_sec += 10;
        ++inLog;
    }
}
BENCHMARK(BM_RecordLogged)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
