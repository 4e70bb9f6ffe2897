#include <mqueue.h>
#include <signal.h>

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "service/service_runtime.h"
#include "support/test_support.h"
#include "test_queues.h"

// The real steamgen_service with real queues and its steam-generator module.
// Records of zero readings are complete: the first prepares the module and is
// not sent, every later one is a computed step and is sent.

namespace {

const std::string kProgram = ProgramPath("steamgen_service");
const std::string kOpenLines = "Input_receiver: mq_open success\nOutput_provider: mq_open success\n";

void SleepMicroseconds(int microseconds)
{
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> PlotFiles(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* directory = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(directory)) {
            if (EndsWith(entry->d_name, ".sgplot")) {
                files.push_back(folder + "/" + entry->d_name);
            }
        }
        closedir(directory);
    }
    return files;
}

// What every interrupted run must show: the interrupt lines at the very end,
// no failure reported, status 1, and both queues left in place. When the
// module was prepared, its plot file was finished exactly once.
void ExpectInterruptedEnd(ChildProcess& service, const TestQueues& queues, const TempDir& folder, bool prepared)
{
    ASSERT_TRUE(service.wait(60)) << "the service hangs after the signal";
    const std::string output = service.output();
    EXPECT_EQ(service.exitStatus(), kExitInterrupted) << output;
    EXPECT_EQ(output.rfind(kOpenLines, 0), 0u) << output;
    EXPECT_TRUE(EndsWith(output, kInterruptLines)) << output;
    EXPECT_EQ(CountOf(output, "interrupt received"), 1) << output;
    EXPECT_EQ(output.find("fail"), std::string::npos) << output;
    EXPECT_TRUE(QueueExists(queues.names().input()));
    EXPECT_TRUE(QueueExists(queues.names().output()));
    if (prepared) {
        std::vector<std::string> plots = PlotFiles(folder.path());
        ASSERT_FALSE(plots.empty());
        for (const std::string& plot : plots) {
            const std::string contents = ReadFile(plot);
            EXPECT_EQ(CountOf(contents, "END\n"), 1) << plot << ":\n" << contents;
            EXPECT_TRUE(EndsWith(contents, ".sgplot\n")) << plot << ":\n" << contents;
        }
    }
}

}  // namespace

TEST(ServiceProgram, NoArgumentPrintsUsageAndCreatesNoQueue)
{
    ScopedQueueNames names;
    ChildProcess service(kProgram, {});
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitFailure);
    EXPECT_EQ(service.output(), "incorrect input parameters\nusage:\n" + kProgram + " [output_folders]\n");
    EXPECT_FALSE(QueueExists(names.input()));
    EXPECT_FALSE(QueueExists(names.output()));
}

TEST(ServiceProgram, OutputRecordOnTheInputQueueStopsTheServiceAtTheFirstReceive)
{
    TestQueues queues;
    TempDir dir;
    queues.sendWrongSizeMessage();
    ChildProcess service(kProgram, {dir.path()});
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitFailure);
    EXPECT_EQ(service.output(), kOpenLines +
                                    "Input_receiver: mq_receive failed, error: Bad message\n"
                                    "Output_provider: mq_close success\nOutput_provider: mq_unlink success\n"
                                    "Input_receiver: mq_close success\nInput_receiver: mq_unlink success\n");
    EXPECT_FALSE(QueueExists(queues.names().input()));
    EXPECT_FALSE(QueueExists(queues.names().output()));
}

TEST(ServiceProgram, SendsEveryCompletedStepButTheFirstWithItsTimeStamp)
{
    TestQueues queues;
    TempDir dir;
    ChildProcess service(kProgram, {dir.path()});
    for (int second = 1; second <= 4; ++second) {
        queues.sendRecord(1331000000 + second, second);
    }
    ASSERT_TRUE(WaitUntil([&] { return queues.pendingOutputs() == 3; })) << service.output();
    std::vector<CKelvoOutput> sent = queues.takeOutputs();
    ASSERT_EQ(sent.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[i].m_TimeStamp.tv_sec, 1331000000 + i + 2);
        EXPECT_EQ(sent[i].m_TimeStamp.tv_nsec, i + 2);
    }
    service.signal(SIGTERM);
    ExpectInterruptedEnd(service, queues, dir, true);
}

// The usual end of an emulation run. The signal comes at varied moments after
// the start: before the first receive, while blocked in it, or between steps.
TEST(ServiceProgram, SignalWhileWaitingForInputEndsWithTheInterruptLines)
{
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestQueues queues;
        TempDir dir;
        ChildProcess service(kProgram, {dir.path()});
        ASSERT_TRUE(service.waitForOutput(kOpenLines, 60)) << service.output();
        for (int record = 0; record < round % 4; ++record) {
            queues.sendRecord(record + 1);
        }
        const bool received = round % 2 == 1;  // one or three records sent
        if (received) {
            ASSERT_TRUE(WaitUntil([&] { return queues.pendingInputs() == 0; }));
        }
        SleepMicroseconds((round % 6) * 400);
        service.signal(round % 3 == 2 ? SIGINT : SIGTERM);
        ExpectInterruptedEnd(service, queues, dir, received);
    }
}

// A stopped consumer: ten records wait in the output queue and the service
// blocks in the send of the next one. The signal ends the wait; the blocked
// record is not sent.
TEST(ServiceProgram, SignalWhileBlockedOnAFullOutputQueue)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestQueues queues;
        TempDir dir;
        ChildProcess service(kProgram, {dir.path()});
        // The first record is not sent, the next ten fill the queue, the
        // twelfth blocks in the send; some rounds leave more waiting behind it.
        const int records = 12 + round % 3;
        for (int record = 1; record <= records; ++record) {
            queues.sendRecord(record);
        }
        ASSERT_TRUE(WaitUntil([&] {
            return queues.pendingOutputs() == kQueueMaxMessages && queues.pendingInputs() == records - 12;
        })) << service.output();
        SleepMicroseconds((round % 5) * 500);
        service.signal(round % 4 == 3 ? SIGINT : SIGTERM);
        ExpectInterruptedEnd(service, queues, dir, true);
        std::vector<CKelvoOutput> sent = queues.takeOutputs();
        ASSERT_EQ(sent.size(), static_cast<size_t>(kQueueMaxMessages));
        EXPECT_EQ(sent.back().m_TimeStamp.tv_sec, 11);
    }
}
