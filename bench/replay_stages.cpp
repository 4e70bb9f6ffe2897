// The stand-ins bench/replay_throughput.sh puts around the real programs, so
// that each stage of a replay can be measured on its own. All of them use the
// queues named by STEAMGEN_INPUT_MQ / STEAMGEN_OUTPUT_MQ with the system's
// attributes (ten records, blocking).
//
//   replay_stages send COUNT        COUNT zero input records, as fast as the
//                                   input queue takes them
//   replay_stages relay COUNT       COUNT times: receive an input record, send
//                                   an output record; no work in between
//   replay_stages receive COUNT     receives COUNT output records
//   replay_stages count ARCHIVE     prints the number of records the player
//                                   makes of ARCHIVE (folder or file)
//   replay_stages feed ARCHIVE      reads ARCHIVE into memory as the player
//                                   would, then sends every record as fast as
//                                   the input queue takes them; prints
//                                   "records N first T" (T: realtime seconds
//                                   just before the first send)
//   replay_stages sink QUEUE        receives and discards records of the input
//                                   or output QUEUE until it is stopped (a
//                                   null reader that ends only when told)
//   replay_stages sink QUEUE idle   the same until, once records flow, none
//                                   came for a second; then prints "records N
//                                   last T" (T: realtime seconds after the last
//                                   receive)
//   replay_stages remove            removes both queue names
//
// Exit status 0, or 1 with a line on standard error.
#include <fcntl.h>
#include <mqueue.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "records/queue_definition.h"
#include "tools/input_provider/archive_file.h"
#include "tools/input_provider/archive_reader.h"
#include "tools/input_provider/input_player.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kIdleSeconds = 1;
constexpr int kFirstRecordSeconds = 600;
constexpr int kForeverSeconds = 1000000000;

int Fail(const std::string& what)
{
    std::fprintf(stderr, "replay_stages: %s: %s\n", what.c_str(), std::strerror(errno));
    return kExitFailure;
}

struct timespec Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

void PrintStamp(const char* label, long records, const struct timespec& stamp)
{
    std::printf("records %ld %s %lld.%09ld\n", records, label, static_cast<long long>(stamp.tv_sec),
                static_cast<long>(stamp.tv_nsec));
}

long ParseCount(const char* text)
{
    char* end = nullptr;
    const long count = std::strtol(text, &end, 10);
    return (end != text && *end == '\0' && count >= 0) ? count : -1;
}

// The archive files the player would replay, in its order.
std::vector<std::string> ArchiveFiles(const std::string& path)
{
    namespace fs = std::filesystem;
    if (!fs::is_directory(path)) {
        return {path};
    }
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, std::strlen(szMask), szMask) == 0 && entry.is_regular_file()) {
            files.push_back(path + "/" + name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Every record the player would send for the archive, flagged as it would.
std::vector<CKelvoInput> BuildRecords(const std::string& archive)
{
    std::vector<CKelvoInput> records;
    std::ostringstream console;
    CArchiveReader reader(console);
    for (const std::string& path : ArchiveFiles(archive)) {
        CArchiveFile file(path);
        const int64_t date = get_DateFromFileName(path);
        emulation_input chunk {};
        for (;;) {
            chunk.m_TimeStamp.tv_sec = date;
            chunk.m_TimeStamp.tv_nsec = 0;
            if (reader.read_input_chunk(file, chunk) < kChannelCount) {
                break;
            }
            CKelvoInput record {};
            std::memcpy(&record, &chunk, sizeof(chunk));
            record.m_readInitValueFromFile = records.empty() ? 1 : 0;
            records.push_back(record);
        }
    }
    return records;
}

int SendAll(const std::vector<CKelvoInput>& records)
{
    const mqd_t mq = OpenInputQueue(O_WRONLY);
    if (mq == static_cast<mqd_t>(-1)) {
        return Fail("input queue");
    }
    const struct timespec first = Now();
    for (const CKelvoInput& record : records) {
        if (mq_send(mq, reinterpret_cast<const char*>(&record), sizeof(record), 0) != 0) {
            return Fail("send");
        }
    }
    mq_close(mq);
    PrintStamp("first", static_cast<long>(records.size()), first);
    return kExitSuccess;
}

int Send(long count)
{
    const CKelvoInput record {};
    const mqd_t mq = OpenInputQueue(O_WRONLY);
    if (mq == static_cast<mqd_t>(-1)) {
        return Fail("input queue");
    }
    for (long i = 0; i < count; ++i) {
        if (mq_send(mq, reinterpret_cast<const char*>(&record), sizeof(record), 0) != 0) {
            return Fail("send");
        }
    }
    mq_close(mq);
    return kExitSuccess;
}

int Relay(long count)
{
    const mqd_t in = OpenInputQueue(O_RDONLY);
    const mqd_t out = OpenOutputQueue(O_WRONLY);
    if (in == static_cast<mqd_t>(-1) || out == static_cast<mqd_t>(-1)) {
        return Fail("queues");
    }
    CKelvoInput input {};
    const CKelvoOutput output {};
    for (long i = 0; i < count; ++i) {
        if (mq_receive(in, reinterpret_cast<char*>(&input), sizeof(input), nullptr) != sizeof(input)) {
            return Fail("receive");
        }
        if (mq_send(out, reinterpret_cast<const char*>(&output), sizeof(output), 0) != 0) {
            return Fail("send");
        }
    }
    mq_close(in);
    mq_close(out);
    return kExitSuccess;
}

int Receive(long count)
{
    const mqd_t mq = OpenOutputQueue(O_RDONLY);
    if (mq == static_cast<mqd_t>(-1)) {
        return Fail("output queue");
    }
    CKelvoOutput output {};
    for (long i = 0; i < count; ++i) {
        if (mq_receive(mq, reinterpret_cast<char*>(&output), sizeof(output), nullptr) != sizeof(output)) {
            return Fail("receive");
        }
    }
    mq_close(mq);
    return kExitSuccess;
}

int Sink(bool inputQueue, bool untilIdle)
{
    const mqd_t mq = inputQueue ? OpenInputQueue(O_RDONLY) : OpenOutputQueue(O_RDONLY);
    if (mq == static_cast<mqd_t>(-1)) {
        return Fail("queue");
    }
    std::vector<char> message(static_cast<std::size_t>(inputQueue ? kInputMessageSize : kOutputMessageSize));
    long received = 0;
    struct timespec last = Now();
    for (;;) {
        // The first record may take long (the feed builds its records first).
        struct timespec deadline = last;
        deadline.tv_sec += !untilIdle ? kForeverSeconds : received == 0 ? kFirstRecordSeconds : kIdleSeconds;
        if (mq_timedreceive(mq, message.data(), message.size(), nullptr, &deadline) < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == ETIMEDOUT) {
                break;
            }
            return Fail("receive");
        }
        last = Now();
        ++received;
    }
    mq_close(mq);
    PrintStamp("last", received, last);
    return kExitSuccess;
}

int Usage()
{
    std::fprintf(stderr,
                 "usage: replay_stages send|relay|receive COUNT | count|feed ARCHIVE | sink input|output [idle]"
                 " | remove\n");
    return kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "remove" && argc == 2) {
        mq_unlink(InputQueueName().c_str());
        mq_unlink(OutputQueueName().c_str());
        return kExitSuccess;
    }
    if ((mode == "count" || mode == "feed") && argc == 3) {
        const std::vector<CKelvoInput> records = BuildRecords(argv[2]);
        if (mode == "count") {
            std::printf("%zu\n", records.size());
            return kExitSuccess;
        }
        return SendAll(records);
    }
    if (mode == "sink" && (argc == 3 || argc == 4)) {
        const std::string queue = argv[2];
        if ((queue != "input" && queue != "output") || (argc == 4 && std::string(argv[3]) != "idle")) {
            return Usage();
        }
        return Sink(queue == "input", argc == 4);
    }
    if (argc != 3) {
        return Usage();
    }
    const long count = ParseCount(argv[2]);
    if (count < 0) {
        return Usage();
    }
    if (mode == "send") {
        return Send(count);
    }
    if (mode == "relay") {
        return Relay(count);
    }
    if (mode == "receive") {
        return Receive(count);
    }
    return Usage();
}
