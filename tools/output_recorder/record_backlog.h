#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RECORD_BACKLOG_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RECORD_BACKLOG_H

// The records taken while the disk refuses the recorder's lines (full, over
// quota, failing), kept in memory in the order they came until it takes
// them again; then they go through the day rule as if they came just then,
// so that each lands in the file of its plant day (results_folder.h).
//
// Memory is bounded: a record is kept as its 592-byte image, and at most
// kMostHeldRecords of them are, 24 h of results at 2-s steps (five days at
// 10-s steps), 25.6 MB. Records beyond the bound are lost; the backlog
// counts them with the time stamps of the first and the last, so that the
// loss can be told exactly once space returns.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "records/kelvo_output.h"

constexpr std::size_t kMostHeldRecords = 43200;

// One run of records lost beyond the bound.
struct CRecordLoss {
    unsigned long long count = 0;
    int64_t firstSecond = 0;
    int64_t lastSecond = 0;
};

class CRecordBacklog {
public:
    explicit CRecordBacklog(std::size_t most) : m_most(most) {}

    // Keeps the record at the end, unless alsoHeld (records held elsewhere,
    // such as lines waiting in a file's buffer) and the backlog together
    // reach the bound: then it is counted lost. Returns whether it was the
    // first record lost since the last takeLoss().
    bool keep(const CKelvoOutput& record, std::size_t alsoHeld);

    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    const CKelvoOutput& front() const { return m_records.front(); }
    void pop() { m_records.pop_front(); }

    std::size_t most() const { return m_most; }
    static std::size_t BytesOf(std::size_t records) { return records * sizeof(CKelvoOutput); }

    // The records lost since the last call, and a fresh count.
    CRecordLoss takeLoss();
    const CRecordLoss& loss() const { return m_loss; }
    // Every record lost in this life.
    unsigned long long lostTotal() const { return m_lostTotal; }

private:
    std::size_t m_most;
    std::deque<CKelvoOutput> m_records;
    CRecordLoss m_loss;
    unsigned long long m_lostTotal = 0;
};

#endif
