#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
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

// What every interrupted run must show: the interrupt lines at the very end
// (followed only by lastLines), no failure reported, status 1, and both
// queues left in place. When the module was prepared, its plot file was
// finished exactly once.
void ExpectInterruptedEnd(ChildProcess& service, const TestQueues& queues, const TempDir& folder, bool prepared,
                          const std::string& lastLines = "")
{
    ASSERT_TRUE(service.wait(60)) << "the service hangs after the signal";
    const std::string output = service.output();
    EXPECT_EQ(service.exitStatus(), kExitInterrupted) << output;
    EXPECT_EQ(output.rfind(kOpenLines, 0), 0u) << output;
    EXPECT_TRUE(EndsWith(output, kInterruptLines + lastLines)) << output;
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

// The far end of NOTIFY_SOCKET, as systemd holds it for a Type=notify unit.
class NotifySocket {
public:
    explicit NotifySocket(const TempDir& dir) : m_path(dir.file("notify"))
    {
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
    }
    ~NotifySocket() { close(m_socket); }
    const std::string& path() const { return m_path; }

    // The next message, or "" when none came within the time.
    std::string receive(int seconds)
    {
        struct pollfd entry {};
        entry.fd = m_socket;
        entry.events = POLLIN;
        if (poll(&entry, 1, seconds * 1000) <= 0) {
            return "";
        }
        char message[256] = {};
        const ssize_t size = recv(m_socket, message, sizeof message - 1, 0);
        return size > 0 ? std::string(message, static_cast<size_t>(size)) : "";
    }

private:
    std::string m_path;
    int m_socket = -1;
};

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
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {}, -1, work.path());
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitFailure);
    EXPECT_EQ(service.output(), kOpenLines +
                                    "Input_receiver: mq_receive failed, error: Bad message\n"
                                    "Output_provider: mq_close success\nInput_receiver: mq_close success\n");
    // A message that is not a record once cost both queue names: the next
    // service made new queues that the producer and the consumer never saw.
    EXPECT_TRUE(QueueExists(queues.names().input()));
    EXPECT_TRUE(QueueExists(queues.names().output()));
}

TEST(ServiceProgram, SendsEveryCompletedStepButTheFirstWithItsTimeStamp)
{
    TestQueues queues;
    TempDir dir;
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {}, -1, work.path());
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
        TempDir work;
        ChildProcess service(kProgram, {dir.path()}, {}, -1, work.path());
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
// blocks in the send of the next one. The signal ends the wait for the
// consumer, not the record: it is sent when the consumer reads one within
// kStopSendSeconds (odd rounds), else one line says it is not.
TEST(ServiceProgram, SignalWhileBlockedOnAFullOutputQueue)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool consumerReads = round % 2 == 1;
        TestQueues queues;
        TempDir dir;
        TempDir work;
        ChildProcess service(kProgram, {dir.path()}, {}, -1, work.path());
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
        int64_t last = 11;
        std::string lastLines;
        if (consumerReads) {
            SleepMicroseconds(200000);
            ASSERT_TRUE(queues.takeOneOutput());
            last = 12;
        } else {
            CReportManager clock;
            clock.updateCurrentTime({12, 0});
            lastLines = "Output_provider: result of " + clock.getTime4Report() +
                        " not sent at the stop: the output queue stayed full for " +
                        std::to_string(kStopSendSeconds) + " s\n";
        }
        ExpectInterruptedEnd(service, queues, dir, true, lastLines);
        std::vector<CKelvoOutput> sent = queues.takeOutputs();
        ASSERT_EQ(sent.size(), static_cast<size_t>(kQueueMaxMessages));
        EXPECT_EQ(sent.back().m_TimeStamp.tv_sec, last);
        EXPECT_EQ(queues.pendingInputs(), records - 12) << "no record taken after the signal";
    }
}

// Readiness for systemd: sent once both queues are open, never before.
TEST(ServiceProgram, TellsSystemdItIsReadyOnceBothQueuesAreOpen)
{
    ScopedQueueNames names;
    TempDir dir;
    NotifySocket notify(dir);
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {{"NOTIFY_SOCKET", notify.path()}}, -1, work.path());
    EXPECT_EQ(notify.receive(60), "READY=1") << service.output();
    EXPECT_TRUE(QueueExists(names.input()));
    EXPECT_TRUE(QueueExists(names.output()));
    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitInterrupted);
}

// Queues that somebody else prepared wrongly end the service at once with
// lines that say why, through the designed shutdown: a queue whose messages
// are not one record long (larger, or smaller: that one would take no record
// while the service waited for ever), an untrusted queue (another user's
// outside the service's groups, or one any user may write to) is refused at
// its open, and the service never reports itself ready. Nothing is removed.
TEST(ServiceProgram, MisconfiguredQueueEndsItAtOnceWithItsLines)
{
    struct Case {
        const char* name;
        bool input;  // which queue is prepared beforehand
        uid_t owner;
        mode_t mode;
        long messageSize;
        std::string console;  // with IN and OUT for the queue names
        const char* notified;
    };
    const std::string me = std::to_string(geteuid());
    const std::string tooLong = std::strerror(EMSGSIZE);
    const Case cases[] = {
        {"input messages larger than a record", true, geteuid(), 0660, 1000,
         "Queue IN refused (messages of 1000 bytes): it carries records of 736 bytes\n"
         "Input_receiver: mq_open failed, error: " + tooLong + "\n",
         ""},
        {"input messages smaller than a record", true, geteuid(), 0660, 100,
         "Queue IN refused (messages of 100 bytes): it carries records of 736 bytes\n"
         "Input_receiver: mq_open failed, error: " + tooLong + "\n",
         ""},
        {"input queue any user may write", true, geteuid(), 0666, kInputMessageSize,
         "Queue IN refused (owner " + me + ", mode 0666): any user may write to it\n"
         "Input_receiver: mq_open failed, error: Operation not permitted\n",
         ""},
        {"output queue of another user", false, kNobodyUser, 0660, kOutputMessageSize,
         "Input_receiver: mq_open success\n"
         "Queue OUT refused (owner " + std::to_string(kNobodyUser) +
             ", mode 0660): it belongs to another user, neither this program's user nor root, and to a group "
             "this program is not in\n"
             "Output_provider: mq_open failed, error: Operation not permitted\n"
             "Input_receiver: mq_close success\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != geteuid() && geteuid() != 0) {
            std::cout << "skipped (needs root to make another user's queue): " << c.name << std::endl;
            continue;
        }
        ScopedQueueNames names;
        TempDir dir;
        NotifySocket notify(dir);
        ASSERT_TRUE(CreateQueueAs(c.owner, c.input ? names.input() : names.output(), c.mode, c.messageSize));
        TempDir work;
        ChildProcess service(kProgram, {dir.path()}, {{"NOTIFY_SOCKET", notify.path()}}, -1, work.path());
        ASSERT_TRUE(service.wait(60)) << "the service waits instead of failing";
        EXPECT_EQ(service.exitStatus(), kExitFailure);
        std::string console = c.console;
        for (const auto& name : {std::make_pair("IN", names.input()), std::make_pair("OUT", names.output())}) {
            const size_t at = console.find(name.first);
            if (at != std::string::npos) {
                console.replace(at, std::strlen(name.first), name.second);
            }
        }
        EXPECT_EQ(service.output(), console);
        EXPECT_EQ(notify.receive(0), c.notified);
    }
}

// A queue name removed (or made anew) while the service waits: a producer
// that opens the name afterwards once reached nobody, and a consumer that
// opened it anew got no result, for ever and without a word. The service
// notices within seconds, says so once and opens the name again, so the next
// producer is heard and the next consumer gets the results.
TEST(ServiceProgram, RemovedQueueNamesAreOpenedAgainWhileWaiting)
{
    ScopedQueueNames names;
    TempDir dir;
    ChildProcess service(kProgram, {dir.path()}, {}, -1, dir.path());
    ASSERT_TRUE(service.waitForOutput(kOpenLines, 60)) << service.output();
    ASSERT_EQ(mq_unlink(names.input().c_str()), 0);
    ASSERT_EQ(mq_unlink(names.output().c_str()), 0);
    const std::string reopened = "Input_receiver: queue " + names.input() +
                                 " was removed, opening the name again\nInput_receiver: mq_open success\n"
                                 "Output_provider: queue " + names.output() +
                                 " was removed, opening the name again\nOutput_provider: mq_open success\n";
    ASSERT_TRUE(service.waitForOutput(reopened, 60)) << service.output();
    // The next producer and consumer open the names as usual.
    const mqd_t producer = OpenInputQueue(O_WRONLY);
    const mqd_t consumer = OpenOutputQueue(O_RDONLY);
    ASSERT_NE(producer, (mqd_t)-1);
    ASSERT_NE(consumer, (mqd_t)-1);
    for (int second = 1; second <= 3; ++second) {
        CKelvoInput record{};
        record.m_TimeStamp.tv_sec = 1331000000 + second;
        ASSERT_EQ(mq_send(producer, reinterpret_cast<const char*>(&record), sizeof record, 0), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(consumer) == 2; })) << service.output();
    EXPECT_EQ(CountOf(service.output(), "opening the name again"), 2) << "said once per queue";
    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitInterrupted);
    mq_close(producer);
    mq_close(consumer);
}

// A consumer that went away while the output queue was full, and a new one
// that made the queue anew: the service, waiting for room, moves to the new
// queue and the blocked result reaches the new consumer.
TEST(ServiceProgram, WaitForRoomMovesToAnOutputQueueMadeAnew)
{
    TestQueues queues;
    TempDir dir;
    ChildProcess service(kProgram, {dir.path()}, {}, -1, dir.path());
    for (int record = 1; record <= 12; ++record) {
        queues.sendRecord(record);
    }
    ASSERT_TRUE(WaitUntil([&] { return queues.pendingOutputs() == kQueueMaxMessages; })) << service.output();
    ASSERT_EQ(mq_unlink(queues.names().output().c_str()), 0);
    const mqd_t fresh = OpenOutputQueue(O_RDONLY | O_NONBLOCK);
    ASSERT_NE(fresh, (mqd_t)-1);
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(fresh) == 1; })) << service.output();
    CKelvoOutput record{};
    ASSERT_EQ(mq_receive(fresh, reinterpret_cast<char*>(&record), sizeof record, nullptr),
              static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record.m_TimeStamp.tv_sec, 12) << "the result that waited for room";
    EXPECT_EQ(CountOf(service.output(), "Output_provider: queue " + queues.names().output() +
                                            " now leads to another queue, opening the name again\n"),
              1);
    mq_close(fresh);
    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitInterrupted);
}
