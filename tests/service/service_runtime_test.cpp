#include "service/service_runtime.h"

#include "service/instance_lock.h"

#include <mqueue.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scripted_module.h"
#include "support/test_support.h"
#include "test_queues.h"

namespace {

// Drives the whole service loop in this process against real queues with
// scripted modules. Records are queued before the run and a wrong-size
// message ends it, so every run here ends through the shutdown.
class ServiceLoop : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string output;
    };

    // The service blocks SIGINT/SIGTERM and installs its handler; the test
    // process gets its own state back afterwards.
    // The service locks its working directory and its folders: each test
    // runs in a scratch working directory of its own (ctest runs the tests
    // of this file side by side).
    void SetUp() override
    {
        m_home = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(m_work.path().c_str()), 0);
        pthread_sigmask(SIG_BLOCK, nullptr, &m_mask);
        sigaction(SIGINT, nullptr, &m_intAction);
        sigaction(SIGTERM, nullptr, &m_termAction);
    }
    void TearDown() override
    {
        sigaction(SIGINT, &m_intAction, nullptr);
        sigaction(SIGTERM, &m_termAction, nullptr);
        pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
        if (m_home != nullptr) {
            EXPECT_EQ(chdir(m_home), 0);
            std::free(m_home);
        }
    }

    // Modules named A, B, ... with the given result scripts.
    ModuleFactory scripted(const std::vector<std::vector<int>>& scripts)
    {
        return [this, scripts](std::vector<CKelvoModule*>& modules, const std::vector<std::string>& folders,
                               CReportManager* clock) {
            for (std::size_t i = 0; i < scripts.size(); ++i) {
                auto* module = new ScriptedModule(std::string(1, char('A' + i)), scripts[i], &m_log, folders, clock);
                m_folders = module->folders();
                modules.push_back(module);
            }
        };
    }

    // Records stamped 1..count seconds (and seconds * 1000 ns), then the end.
    void queueRecords(int count)
    {
        for (int second = 1; second <= count; ++second) {
            m_queues.sendRecord(second, second * 1000);
        }
        m_queues.sendWrongSizeMessage();
    }

    Result run(const ModuleFactory& factory, std::vector<std::string> args = {"folder_a"})
    {
        args.insert(args.begin(), "steamgen_service");
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(&arg[0]);
        }
        argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        int status = RunService(static_cast<int>(args.size()), argv.data(), factory);
        return {status, ::testing::internal::GetCapturedStdout()};
    }

    std::vector<int64_t> sentSeconds()
    {
        std::vector<int64_t> seconds;
        for (const CKelvoOutput& record : m_queues.takeOutputs()) {
            EXPECT_EQ(record.m_TimeStamp.tv_nsec, record.m_TimeStamp.tv_sec * 1000) << "time stamp copied whole";
            EXPECT_EQ(record.m_CorrectnessFlag[0], record.m_TimeStamp.tv_sec) << "sent with its own step's output";
            seconds.push_back(record.m_TimeStamp.tv_sec);
        }
        return seconds;
    }

    TestQueues m_queues;
    std::vector<std::string> m_log;
    std::vector<std::string> m_folders;

    TempDir m_work;

private:
    char* m_home = nullptr;
    sigset_t m_mask;
    struct sigaction m_intAction {};
    struct sigaction m_termAction {};
};

const std::string kOpenLines = "Input_receiver: mq_open success\nOutput_provider: mq_open success\n";
const std::string kCloseLines = "Output_provider: mq_close success\nInput_receiver: mq_close success\n";

struct LoopCase {
    const char* name;
    std::vector<int> results;  // of the one module, per step
    int records;
    int status;
    std::vector<int64_t> sent;  // seconds of the records that reached the output queue
};

class ServiceLoopTable : public ServiceLoop, public ::testing::WithParamInterface<LoopCase> {};

}  // namespace

TEST_P(ServiceLoopTable, SendsAndEndsAsTheStepResultsSay)
{
    const LoopCase& c = GetParam();
    queueRecords(c.records);
    Result result = run(scripted({c.results}));

    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(sentSeconds(), c.sent);
    int steps = 0;
    for (const std::string& entry : m_log) {
        if (entry != "A destroyed") {
            const std::string second = std::to_string(++steps);
            EXPECT_EQ(entry, "A " + second + " at clock " + second)
                << "the clock has the record's time before the module runs";
        }
    }
    EXPECT_EQ(CountOf(result.output, "A destroyed"), 1);
    EXPECT_EQ(m_log.back(), "A destroyed");
    // The shutdown closes both queues, then destroys the modules. Whatever
    // ended the run, the names stay: the producer and the consumer hold
    // these queues and must be heard by the service systemd starts next.
    EXPECT_NE(result.output.find(kCloseLines + "A destroyed\n"), std::string::npos) << result.output;
    EXPECT_TRUE(QueueExists(m_queues.names().input()));
    EXPECT_TRUE(QueueExists(m_queues.names().output()));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ServiceLoopTable,
    ::testing::Values(
        LoopCase{"FirstCompletedStepIsNotSent", {kModuleStepDone}, 4, kExitSuccess, {2, 3, 4}},
        LoopCase{"NoOutputStepDoesNotUseUpTheSkip", {kModuleNoOutput, kModuleNoOutput, 0}, 4, kExitSuccess, {4}},
        // 65535 leaves the process as its low byte, 255.
        LoopCase{"ReceiveFailureAfterANoOutputStep", {0, 0, kModuleNoOutput}, 3, kModuleNoOutput, {2}},
        LoopCase{"FatalResultBecomesTheStatus", {0, 0, 7}, 5, 7, {2}},
        LoopCase{"FatalResultInTheFirstStep", {1}, 2, 1, {}},
        LoopCase{"FirstReceiveFails", {0}, 0, kExitFailure, {}}),
    [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceLoop, ModulesRunInListOrderUntilTheFirstNonZeroResult)
{
    queueRecords(4);
    Result result = run(scripted({{kModuleNoOutput, 0, 0}, {0, 5}}), {"first", "second"});
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(m_log, (std::vector<std::string>{"A 1 at clock 1", "A 2 at clock 2", "B 2 at clock 2",
                                               "A 3 at clock 3", "B 3 at clock 3", "A destroyed",
                                               "B destroyed"}));
    EXPECT_EQ(m_folders, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(m_queues.takeOutputs().size(), 0u);
}

TEST_F(ServiceLoop, ConsoleOfARunEndedByAWrongSizeMessage)
{
    queueRecords(2);
    Result result = run(scripted({{0}}));
    EXPECT_EQ(result.status, kExitSuccess);
    EXPECT_EQ(result.output, kOpenLines + "Input_receiver: mq_receive failed, error: Bad message\n" + kCloseLines +
                                 "A destroyed\n");
}

// An existing output queue whose messages are too small for a record once
// ended the service at its first send, after a step had been computed; it is
// refused at the start now, before any record is taken.
TEST_F(ServiceLoop, OutputQueueTooSmallForARecordIsRefusedAtTheStart)
{
    ScopedEnv smallOutput(kOutputQueueEnvironment, UniqueQueueName("small"));
    struct mq_attr attributes = QueueAttributes(100);
    mqd_t small = mq_open(OutputQueueName().c_str(), O_RDONLY | O_CREAT, 0600, &attributes);
    ASSERT_NE(small, (mqd_t)-1) << std::strerror(errno);
    queueRecords(3);

    Result result = run(scripted({{0}}));
    mq_close(small);
    mq_unlink(OutputQueueName().c_str());

    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.output, "Input_receiver: mq_open success\nQueue " + OutputQueueName() +
                                 " refused (messages of 100 bytes): it carries records of 592 bytes\n"
                                 "Output_provider: mq_open failed, error: " +
                                 std::strerror(EMSGSIZE) + "\nInput_receiver: mq_close success\nA destroyed\n");
    EXPECT_EQ(m_log.size(), 1u) << "no record taken";
}

// A queue that cannot be opened removes nothing: the name belongs to
// whoever made it.
TEST_F(ServiceLoop, FailedOpenStillRunsTheWholeShutdown)
{
    const std::string tooLong = "/" + std::string(300, 'q');
    const std::string nameError = std::strerror(ENAMETOOLONG);
    {
        ScopedEnv input(kInputQueueEnvironment, tooLong);
        Result result = run(scripted({{0}}));
        EXPECT_EQ(result.status, kExitFailure);
        EXPECT_EQ(result.output, "Input_receiver: mq_open failed, error: " + nameError + "\nA destroyed\n");
    }
    {
        ScopedEnv output(kOutputQueueEnvironment, tooLong);
        Result result = run(scripted({{0}}));
        EXPECT_EQ(result.status, kExitFailure);
        EXPECT_EQ(result.output, "Input_receiver: mq_open success\n"
                                 "Output_provider: mq_open failed, error: " +
                                     nameError +
                                     "\n"
                                     "Input_receiver: mq_close success\n"
                                     "A destroyed\n");
    }
    EXPECT_EQ(m_log, (std::vector<std::string>{"A destroyed", "A destroyed"})) << "no step ran";
}

// A second monitor on the same folder once started without a word: the two
// split the records and the second renamed the first's files aside while
// they were written. It refuses now, before it opens a queue, and the first
// is untouched.
TEST_F(ServiceLoop, ASecondServiceOnTheSameFolderRefusesToStart)
{
    const std::string here = m_work.path();
    TempDir elsewhere;
    ASSERT_EQ(chdir(elsewhere.path().c_str()), 0);
    CInstanceLocks first;
    ASSERT_EQ(first.take({here + "/folder_a"}), 0);
    ASSERT_EQ(chdir(here.c_str()), 0);

    Result result = run(scripted({{0}}), {"folder_b", "folder_a/"});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.output,
              "Folder folder_a/ is in use by another steamgen_service (the folder is locked); this one does not start\n");
    EXPECT_TRUE(m_log.empty()) << "no module was made";

    // The other folder and this working directory were let go again: a
    // service on them starts.
    queueRecords(1);
    result = run(scripted({{0}}), {"folder_b"});
    EXPECT_EQ(result.status, kExitSuccess) << result.output;
}

// Also in its working directory, which is where the monitor keeps what it
// must find after a restart. A second monitor once ran beside the first when
// the first's lock file was removed or replaced by a link: the folder itself
// is locked now, and nothing put into it changes that.
TEST_F(ServiceLoop, ASecondServiceInTheSameWorkingDirectoryRefusesToStart)
{
    const std::string refused =
        "Folder . is in use by another steamgen_service (the folder is locked); this one does not start\n";
    CInstanceLocks first;
    ASSERT_EQ(first.take({}), 0);
    EXPECT_TRUE(std::filesystem::is_empty(m_work.path())) << "no lock file to remove or to swap";
    Result result = run(scripted({{0}}), {"folder_b"});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.output, refused);

    // What the earlier version's lock file was replaced by.
    TempDir elsewhere;
    WriteFile(elsewhere.file("victim"), "kept");
    ASSERT_EQ(symlink(elsewhere.file("victim").c_str(), m_work.file("steamgen_service.lock").c_str()), 0);
    result = run(scripted({{0}}), {"folder_b"});
    EXPECT_EQ(result.status, kExitFailure);
    EXPECT_EQ(result.output, refused);
    EXPECT_EQ(ReadFile(elsewhere.file("victim")), "kept");
    EXPECT_TRUE(m_log.empty()) << "no module was made";
}

// The same folder under two spellings is one lock, taken once; the lock is
// on the folders themselves, which gain no file.
TEST_F(ServiceLoop, LocksAreTakenOncePerFolder)
{
    TempDir dir;
    CInstanceLocks locks;
    testing::internal::CaptureStdout();
    EXPECT_EQ(locks.take({dir.path(), dir.path() + "/.", dir.path() + "/new/folder"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("new/folder")));
    CFolderLock other;
    EXPECT_EQ(other.take(dir.file("new/folder")), EWOULDBLOCK);
    EXPECT_EQ(other.take(dir.path()), EWOULDBLOCK);
}

// The working directory holds the monitor's state: a monitor that cannot
// exclude a second one there does not start. An output folder that cannot be
// locked is said and the service runs on (its files there fail and say so).
TEST_F(ServiceLoop, AWorkingDirectoryThatCannotBeLockedRefusesToStart)
{
    // Open to enter and to write, not to read: no descriptor to lock.
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string closed = dir.file("closed");
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0333), 0);
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    const auto take = [&](const std::vector<std::string>& folders) {
        testing::internal::CaptureStdout();
        int status = 0;
        {
            CInstanceLocks locks;
            status = locks.take(folders);
        }
        const std::string text = testing::internal::GetCapturedStdout();
        return status + (write(said[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 10);
    };
    const auto inClosed = [&] { return chdir(closed.c_str()) == 0 ? take({}) : 20; };
    const auto outputInClosed = [&] { return chdir(dir.path().c_str()) == 0 ? take({closed}) : 20; };
    // Root reads every folder: the monitor's own user is played by nobody.
    const auto run = [](const std::function<int()>& body) {
        return geteuid() == 0 ? RunAsUser(kNobodyUser, kNobodyUser, {kNobodyUser}, body) : body();
    };
    EXPECT_EQ(run(inClosed), 1);
    EXPECT_EQ(run(outputInClosed), 0);
    close(said[1]);
    std::string text;
    char buffer[512];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(said[0]);
    const std::string reason = std::strerror(EACCES);
    EXPECT_EQ(text, "Cannot lock folder ., error: " + reason + "; this one does not start\n"
                    "Cannot lock folder " + closed + ", error: " + reason + "; running without its lock\n");
}
