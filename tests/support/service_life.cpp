/*
 * Runs a real steamgen_service as a child process and drives it over its two message queues the
 * way a producer and a consumer would. ReadArchiveRecords turns archive files into the input
 * records a test feeds. ServiceLife opens both queues without blocking, starts the service, and
 * then alternates between sending records and draining results until the result stamped with the
 * last record's time arrives. stop() signals the child, waits for it to end, and collects any
 * results that are still queued. Every received result accumulates in m_outputs.
 */
#include "support/service_life.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "records/channel_map.h"
#include "records/queue_definition.h"
#include "tools/input_provider/archive_file.h"
#include "tools/input_provider/archive_reader.h"

namespace {

// Serves as the deadline for one whole feed() and as the wait allowed in stop().
constexpr double kTimeout = 300.0;

// Uses the monotonic clock so that a change of the wall clock does not move a deadline.
double Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool SameTime(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

std::vector<CKelvoInput> ReadArchiveRecords(const std::string& folder, std::string& error)
{
    std::vector<std::string> files;
    // directory_iterator throws std::filesystem::error when the folder cannot be read.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("qrm2", 0) == 0) {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<CKelvoInput> records;
    std::ostringstream console;
    CArchiveReader reader(console);
    for (const std::string& path : files) {
        CArchiveFile file(path);
        // Each chunk starts with the seconds parsed from the file name in tv_sec before the reader
        // fills it.
        const int64_t date = get_DateFromFileName(path);
        for (;;) {
            emulation_input chunk{};
            chunk.m_TimeStamp.tv_sec = date;
            // A chunk with fewer than kChannelCount values ends this file and moves on to the next
            // one.
            if (reader.read_input_chunk(file, chunk) < kChannelCount) {
                break;
            }
            CKelvoInput record{};
            std::memcpy(&record, &chunk, sizeof chunk);
            // Only the very first record across all files asks for the initial values file; every
            // later record gets 0, whatever the chunk held.
            record.m_readInitValueFromFile = records.empty() ? 1 : 0;
            records.push_back(record);
        }
    }
    if (records.empty()) {
        error = "no record in " + folder;
    }
    return records;
}

// The queues are opened before the child starts and without blocking, so feed() never waits on a
// full input queue or an empty output queue. The service gets outDir as its only argument.
ServiceLife::ServiceLife(const std::string& program, const std::string& workDir, const std::string& outDir)
    : m_input(OpenInputQueue(O_WRONLY | O_NONBLOCK)), m_output(OpenOutputQueue(O_RDONLY | O_NONBLOCK))
{
    m_service.reset(new ChildProcess(program, {outDir}, {{"TZ", "UTC"}}, -1, workDir));
}

ServiceLife::~ServiceLife()
{
    mq_close(m_input);
    mq_close(m_output);
}

// Drains every result waiting now; the loop stops when mq_receive fails on an empty queue or
// returns a message of another size.
void ServiceLife::receive()
{
    CKelvoOutput result;
    while (mq_receive(m_output, reinterpret_cast<char*>(&result), sizeof result, nullptr) ==
           static_cast<ssize_t>(sizeof result)) {
        m_outputs.push_back(result);
    }
}

bool ServiceLife::feed(const std::vector<CKelvoInput>& records, std::size_t first, std::size_t last, bool initFlag)
{
    if (m_input == (mqd_t)-1 || m_output == (mqd_t)-1) {
        m_failure = std::string("cannot open the queues: ") + std::strerror(errno);
        return false;
    }
    const double deadline = Now() + kTimeout;
    std::size_t next = first;
    // at() throws std::out_of_range when last is 0 or beyond the vector.
    const struct timespec lastTime = records.at(last - 1).m_TimeStamp;
    // If the newest result already carries the last record's time, for example from an earlier
    // feed ending at that time, the loop does not run.
    while (m_outputs.empty() || !SameTime(m_outputs.back().m_TimeStamp, lastTime)) {
        if (!m_service->running()) {
            m_failure = "the service ended: " + m_service->output().substr(0, 4000);
            return false;
        }
        if (Now() > deadline) {
            m_failure = "the service stopped answering";
            return false;
        }
        bool sent = false;
        while (next < last) {
            CKelvoInput record = records[next];
            if (next == first && initFlag) {
                record.m_readInitValueFromFile = 1;
            }
            // A full queue makes the send fail; next stays put, and that record is tried again in
            // the following round.
            if (mq_send(m_input, reinterpret_cast<const char*>(&record), sizeof record, 0) != 0) {
                break;
            }
            ++next;
            sent = true;
        }
        const std::size_t before = m_outputs.size();
        receive();
        // The loop sleeps 200 µs only when a round neither sent nor received anything.
        if (!sent && m_outputs.size() == before) {
            struct timespec pause = {0, 200000};
            nanosleep(&pause, nullptr);
        }
    }
    return true;
}

bool ServiceLife::stop(int signal)
{
    m_service->signal(signal);
    const bool ended = m_service->wait(kTimeout);
    // Collects the results the service sent before it ended.
    receive();
    return ended;
}
