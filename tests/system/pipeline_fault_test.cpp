// Faults around the service's queues, with the real programs: a consumer of
// the results that stops for a while, a player killed in the middle of its
// archive. Nothing the service received may be lost, and nothing may hang.

#include <dirent.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "records/queue_definition.h"
#include "service/service_runtime.h"
#include "service/test_queues.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"

namespace {

const std::string kService = ProgramPath("steamgen_service");
constexpr double kTimeout = 120.0;
constexpr int64_t kStart = 1331000000;

// A consumer of the output queue in a process of its own, so that it can be
// stopped: it writes the time stamp of every result it receives to a file,
// and ends after count results.
class RecordingConsumer {
public:
    RecordingConsumer(const std::string& path, int count)
    {
        m_pid = fork();
        if (m_pid == 0) {
            const mqd_t queue = OpenOutputQueue(O_RDONLY);
            const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            CKelvoOutput record{};
            for (int i = 0; i < count; ++i) {
                const ssize_t size = mq_receive(queue, reinterpret_cast<char*>(&record), sizeof record, nullptr);
                if (size != static_cast<ssize_t>(sizeof record) ||
                    write(file, &record.m_TimeStamp.tv_sec, sizeof record.m_TimeStamp.tv_sec) < 0) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    ~RecordingConsumer()
    {
        if (!m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    void signal(int signo) const { kill(m_pid, signo); }
    // The exit status, or -1 when it did not end in time.
    int wait(double seconds)
    {
        int status = 0;
        if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, seconds)) {
            return -1;
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
};

std::vector<int64_t> TimeStamps(const std::string& path)
{
    const std::string bytes = ReadFile(path);
    std::vector<int64_t> stamps(bytes.size() / sizeof(int64_t));
    std::memcpy(stamps.data(), bytes.data(), stamps.size() * sizeof(int64_t));
    return stamps;
}

std::string PlotFile(const std::string& folder)
{
    std::string found;
    if (DIR* directory = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".sgplot") == 0) {
                found = folder + "/" + name;
            }
        }
        closedir(directory);
    }
    return found;
}

// SIGTERM ends the service at once, with status 1 and its plot file finished.
void StopAndExpectFinishedFiles(ChildProcess& service, const TempDir& folder)
{
    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(kTimeout)) << "the service hangs";
    EXPECT_EQ(service.exitStatus(), kExitInterrupted) << service.output();
    const std::string plot = PlotFile(folder.path());
    ASSERT_FALSE(plot.empty());
    const std::string contents = ReadFile(plot);
    EXPECT_EQ(CountOf(contents, "END\n"), 1) << contents;
    EXPECT_EQ(contents.substr(contents.size() - plot.size() - 1), plot + "\n");
}

}  // namespace

// The consumer of the results stops (SIGSTOP): the service holds at the full
// output queue, the producer at the full input queue. When the consumer goes
// on (SIGCONT), every result arrives, in order.
TEST(PipelineFault, ConsumerStoppedForAWhileLosesNoResult)
{
    TestQueues queues;
    TempDir dir;
    constexpr int kRecords = 100;
    RecordingConsumer consumer(dir.file("results"), kRecords - 1);
    consumer.signal(SIGSTOP);
    TempDir work;
    ChildProcess service(kService, {dir.path()}, {}, -1, work.path());
    std::thread producer([&] {
        for (int i = 0; i < kRecords; ++i) {
            queues.sendRecord(kStart + i);
        }
    });
    const bool held = WaitUntil(
        [&] { return queues.pendingOutputs() == kQueueMaxMessages && queues.pendingInputs() == kQueueMaxMessages; },
        kTimeout);
    consumer.signal(SIGCONT);
    producer.join();
    ASSERT_TRUE(held) << "the queues never filled up while the consumer was stopped";

    ASSERT_EQ(consumer.wait(kTimeout), 0);
    const std::vector<int64_t> received = TimeStamps(dir.file("results"));
    ASSERT_EQ(received.size(), static_cast<size_t>(kRecords - 1));
    for (int i = 0; i < kRecords - 1; ++i) {
        EXPECT_EQ(received[i], kStart + 1 + i) << "the first record prepares and is not sent";
    }
    StopAndExpectFinishedFiles(service, dir);
    EXPECT_EQ(service.output().find("fail"), std::string::npos) << service.output();
}

// The player is killed (SIGKILL) in the middle of its archive while it waits
// at the full input queue. The service computes and sends every record that
// reached it, then waits for more without hanging, and SIGTERM ends it.
TEST(PipelineFault, PlayerKilledMidFileLosesNothingTheServiceReceived)
{
    TestQueues queues;
    TempDir archive;
    TempDir out;
    const std::string file = archive.file("qrm2_2012_03_05");
    WriteFile(file, Blocks(500, 1));
    constexpr int64_t kDay = 1330905600;  // the file's date

    TempDir work;
    ChildProcess service(kService, {out.path()}, {}, -1, work.path());
    ChildProcess player(ProgramPath("input_player"), {file});
    // Nobody takes the results: ten wait in the output queue, the service
    // holds the twelfth record, ten more wait in the input queue, and the
    // player waits to send the twenty-third.
    ASSERT_TRUE(WaitUntil(
        [&] { return queues.pendingOutputs() == kQueueMaxMessages && queues.pendingInputs() == kQueueMaxMessages; },
        kTimeout))
        << service.output();
    player.signal(SIGKILL);
    ASSERT_TRUE(player.wait(kTimeout));

    constexpr int kReceived = 1 + 10 + 1 + 10;
    std::vector<CKelvoOutput> results;
    ASSERT_TRUE(WaitUntil([&] {
        for (const CKelvoOutput& record : queues.takeOutputs()) {
            results.push_back(record);
        }
        return results.size() >= kReceived - 1 && queues.pendingInputs() == 0;
    }, kTimeout)) << results.size() << " results";
    ASSERT_EQ(results.size(), static_cast<size_t>(kReceived - 1));
    for (int i = 0; i < kReceived - 1; ++i) {
        EXPECT_EQ(results[i].m_TimeStamp.tv_sec, kDay + 1 + i);
    }
    EXPECT_TRUE(service.running());
    StopAndExpectFinishedFiles(service, out);
    EXPECT_TRUE(queues.takeOutputs().empty()) << "nothing after the records received";
}
