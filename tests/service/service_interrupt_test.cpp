#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "records/queue_definition.h"
#include "service/service_runtime.h"
#include "support/test_support.h"
#include "test_queues.h"

namespace {

// A module whose second step lasts until the test lets it finish, so that a
// signal can be sent while the step is certainly running. It reports its
// steps and its destruction on the console, and the start of the held step
// in a file too (the console is written in batches, not line by line).
class HeldModule : public CKelvoModule {
public:
    HeldModule(const std::vector<std::string>& folders, CReportManager* clock, std::string heldFile,
               std::string releaseFile)
        : CKelvoModule(folders, clock), m_heldFile(std::move(heldFile)), m_releaseFile(std::move(releaseFile))
    {
    }
    ~HeldModule() override { std::cout << "module destroyed" << std::endl; }

    int run(const CKelvoInput& input, CKelvoOutput*) override
    {
        const std::string step = "step " + std::to_string(input.m_TimeStamp.tv_sec);
        std::cout << step << " started" << std::endl;
        if (input.m_TimeStamp.tv_sec == 2) {
            WriteFile(m_heldFile, "");
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!FileExists(m_releaseFile) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        std::cout << step << " finished" << std::endl;
        return kModuleStepDone;
    }

private:
    std::string m_heldFile;
    std::string m_releaseFile;
};

// The service loop with a HeldModule in a forked child, its console in a file.
class ForkedService {
public:
    explicit ForkedService(const TempDir& dir) : m_outputPath(dir.file("console"))
    {
        const std::string folder = dir.path();
        const std::string held = dir.file("held");
        const std::string release = dir.file("release");
        std::cout.flush();
        std::fflush(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            int console = open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(console, STDOUT_FILENO);
            dup2(console, STDERR_FILENO);
            // Start as a freshly started program would.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // Its own working directory: the service locks it.
            if (chdir(dir.path().c_str()) != 0) {
                _exit(99);
            }
            std::string program = "steamgen_service";
            std::string folderArg = folder;
            char* argv[] = {&program[0], &folderArg[0], nullptr};
            int status = RunService(2, argv, [&](std::vector<CKelvoModule*>& modules,
                                                 const std::vector<std::string>& folders, CReportManager* clock) {
                modules.push_back(new HeldModule(folders, clock, held, release));
            });
            std::cout.flush();
            std::fflush(nullptr);
            _exit(status);
        }
    }
    ~ForkedService()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    void signal(int signo) const { kill(m_pid, signo); }
    std::string output() const { return ReadFile(m_outputPath); }

    // The exit status, or -1 when the child did not end in time.
    int wait(double timeoutSeconds)
    {
        int status = 0;
        bool ended = WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; }, timeoutSeconds);
        if (!ended) {
            return -1;
        }
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    std::string m_outputPath;
    pid_t m_pid = -1;
    bool m_reaped = false;
};

}  // namespace

// The signal comes while a module is in the middle of a step: the step runs
// to its end and its result is sent (a stop once cost the result of the step
// it finished), the module is destroyed once, and no further record is taken.
TEST(ServiceInterrupt, SignalDuringAModuleStepStillSendsThatStep)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TestQueues queues;
        TempDir dir;
        for (int second = 1; second <= 3; ++second) {
            queues.sendRecord(second);
        }
        ForkedService service(dir);
        ASSERT_TRUE(WaitUntil([&] { return FileExists(dir.file("held")); }));
        std::this_thread::sleep_for(std::chrono::microseconds((round % 5) * 300));
        service.signal(round % 2 == 0 ? SIGTERM : SIGINT);
        if (round % 3 == 2) {
            service.signal(SIGTERM);  // a second signal must not finish the modules twice
        }
        std::this_thread::sleep_for(std::chrono::microseconds((round % 4) * 300));
        WriteFile(dir.file("release"), "");

        EXPECT_EQ(service.wait(60), kExitInterrupted);
        EXPECT_EQ(service.output(), "Input_receiver: mq_open success\nOutput_provider: mq_open success\n"
                                    "step 1 started\nstep 1 finished\nstep 2 started\nstep 2 finished\n" +
                                        std::string(kInterruptLines) + "module destroyed\n");
        const std::vector<CKelvoOutput> sent = queues.takeOutputs();
        ASSERT_EQ(sent.size(), 1u) << "the finished step is sent, the preparation is not";
        EXPECT_EQ(sent[0].m_TimeStamp.tv_sec, 2);
        EXPECT_EQ(queues.pendingInputs(), 1) << "no record taken after the interrupt";
    }
}

// The consumer has stopped reading when the stop comes: the service waits a
// bounded time for room for the finished step's result, sends it if the
// consumer takes one meanwhile, and otherwise says which result is lost and
// ends all the same.
namespace {

struct FullQueueCase {
    const char* name;
    bool duringStep;        // the signal comes during the step; else while the service waits for room
    bool consumerTakesOne;  // half a second after the signal
};

void PrintTo(const FullQueueCase& c, std::ostream* os)
{
    *os << c.name;
}

class StopOnAFullQueue : public ::testing::TestWithParam<FullQueueCase> {};

}  // namespace

TEST_P(StopOnAFullQueue, SendsWithinTheBoundOrSaysSo)
{
    const FullQueueCase& c = GetParam();
    TestQueues queues;
    TempDir dir;
    queues.fillOutputs();
    // Step 1 prepares; step 2 is held until released; step 3 runs through.
    const int step = c.duringStep ? 2 : 3;
    queues.sendRecord(1);
    queues.sendRecord(step);
    ForkedService service(dir);
    const std::string finishedLine = "step " + std::to_string(step) + " finished\n";
    if (c.duringStep) {
        ASSERT_TRUE(WaitUntil([&] { return FileExists(dir.file("held")); }));
    } else {
        // The console is written before every wait: the step is done and the
        // service waits for room.
        ASSERT_TRUE(WaitUntil([&] { return service.output().find(finishedLine) != std::string::npos; }));
    }
    const auto signalled = std::chrono::steady_clock::now();
    service.signal(SIGTERM);
    WriteFile(dir.file("release"), "");
    if (c.consumerTakesOne) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(queues.takeOneOutput());
    }

    ASSERT_EQ(service.wait(kStopSendSeconds + 10), kExitInterrupted);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    std::string expected = "Input_receiver: mq_open success\nOutput_provider: mq_open success\n"
                           "step 1 started\nstep 1 finished\nstep " +
                           std::to_string(step) + " started\n" + finishedLine + kInterruptLines;
    const std::vector<CKelvoOutput> results = queues.takeOutputs();
    ASSERT_EQ(results.size(), static_cast<std::size_t>(kQueueMaxMessages));
    if (c.consumerTakesOne) {
        EXPECT_EQ(results.back().m_TimeStamp.tv_sec, step) << "the finished step's result went out";
    } else {
        EXPECT_EQ(results.back().m_TimeStamp.tv_sec, -1);
        CReportManager clock;
        clock.updateCurrentTime({step, 0});
        expected += "Output_provider: result of " + clock.getTime4Report() +
                    " not sent at the stop: the output queue stayed full for " + std::to_string(kStopSendSeconds) +
                    " s\n";
        EXPECT_GE(seconds, kStopSendSeconds - 0.1) << "it waited for room";
    }
    EXPECT_EQ(service.output(), expected + "module destroyed\n");
}

const FullQueueCase kFullQueueCases[] = {
    {"SignalDuringTheStepConsumerTakesOne", true, true},
    {"SignalDuringTheStepQueueStaysFull", true, false},
    {"SignalWhileWaitingForRoomConsumerTakesOne", false, true},
    {"SignalWhileWaitingForRoomQueueStaysFull", false, false},
};

INSTANTIATE_TEST_SUITE_P(ServiceInterrupt, StopOnAFullQueue, ::testing::ValuesIn(kFullQueueCases),
                         [](const ::testing::TestParamInfo<FullQueueCase>& info) {
                             return std::string(info.param.name);
                         });
