#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/tool_test_support.h"

namespace {

constexpr int64_t kDay = 1330905600;  // 2012-03-05

const char* const kLayoutLines =
    "sizeof(struct CKelvoInput): 736\n"
    "sizeof(struct CKelvoOutput): 592\n"
    "  offsetof(CKelvoOutput,m_LongitudinalDisplacement): 16\n"
    "  offsetof(CKelvoOutput,m_LateralDisplacement): 80\n"
    "  offsetof(CKelvoOutput,m_LongitudinalSqueezing): 144\n"
    "  offsetof(CKelvoOutput,m_AngleOfRotation): 208\n"
    "  offsetof(CKelvoOutput,m_Dxd): 272\n"
    "  offsetof(CKelvoOutput,m_Dyd): 336\n"
    "  offsetof(CKelvoOutput,m_MCPLongitudalDisplacement): 400\n"
    "  offsetof(CKelvoOutput,m_MCPLateralDisplacement): 432\n"
    "  offsetof(CKelvoOutput,m_CorrectnessFlag): 464\n"
    "  offsetof(CKelvoOutput,m_MCPCorrectnessFlag): 496\n"
    "  offsetof(CKelvoOutput,m_AbsTemperatureHot): 512\n"
    "  offsetof(CKelvoOutput,m_AbsTemperatureCold): 544\n"
    "  offsetof(CKelvoOutput,m_AlarmsFlag): 576\n";

std::string StartLines(const std::string& path)
{
    return "input_folder = " + path + "\nparameters count = 2\nProcess dir (file) " + path + "\n" + kLayoutLines;
}

// The test's end of the input queue, opened before the player starts.
class InputQueueReader {
public:
    InputQueueReader() : m_mq(OpenInputQueue(O_RDONLY)) {}
    ~InputQueueReader() { mq_close(m_mq); }
    mqd_t descriptor() const { return m_mq; }

    // Receives one record, failing the test after a generous wait.
    CKelvoInput receive()
    {
        CKelvoInput record {};
        const struct timespec deadline = DeadlineIn(kProcessTimeout);
        const ssize_t size = mq_timedreceive(m_mq, reinterpret_cast<char*>(&record), sizeof(record), nullptr, &deadline);
        EXPECT_EQ(static_cast<ssize_t>(sizeof(record)), size) << std::strerror(errno);
        return record;
    }

private:
    mqd_t m_mq;
};

void ExpectStandardValues(const CKelvoInput& record, const std::set<int>& missing = {})
{
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (missing.count(channel) != 0) {
            EXPECT_TRUE(std::isnan(record.m_values[channel])) << "channel " << channel;
        } else {
            EXPECT_EQ(StandardValue(channel), record.m_values[channel]) << "channel " << channel;
        }
    }
}

TEST(InputPlayer, ReplaysMatchingFilesInNameOrderAndFlagsOnlyTheFirstRecord)
{
    ScopedQueueNames queues;
    TempDir dir;
    WriteFile(dir.file("qrm2_2012_03_06"), Block("3600", {kPressureChannel}));
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(2, 60));
    WriteFile(dir.file("other_2012_03_05"), Blocks(1, 60));
    ASSERT_EQ(0, mkdir(dir.file("qrm2_subdir").c_str(), 0755));
    InputQueueReader queue;

    ChildProcess player(ProgramPath("input_player"), {dir.path()});
    const CKelvoInput first = queue.receive();
    const CKelvoInput second = queue.receive();
    const CKelvoInput third = queue.receive();
    ASSERT_TRUE(player.wait(kProcessTimeout));

    EXPECT_EQ(kDay, first.m_TimeStamp.tv_sec);
    EXPECT_EQ(kDay + 60, second.m_TimeStamp.tv_sec);
    EXPECT_EQ(kDay + 86400 + 3600, third.m_TimeStamp.tv_sec);
    EXPECT_EQ(0, third.m_TimeStamp.tv_nsec);
    EXPECT_EQ(1, first.m_readInitValueFromFile);
    EXPECT_EQ(0, second.m_readInitValueFromFile);
    EXPECT_EQ(0, third.m_readInitValueFromFile);
    ExpectStandardValues(first);
    ExpectStandardValues(third, {kPressureChannel});

    const std::string d = dir.path();
    EXPECT_EQ(StartLines(d) +
                  "GetFileList start\n"
                  "qrm2_2012_03_05 is file\n"
                  "qrm2_2012_03_06 is file\n"
                  "qrm2_subdir is directory\n"
                  "\n\n" +
                  d + "/qrm2_2012_03_05\n" + d + "/qrm2_2012_03_06\n"
                  "Process file " + d + "/qrm2_2012_03_05\n"
                  "lCurDate =  1330905600\n"
                  "Time from day start 0\n"
                  "rInputData.m_readInitValueFromFile = 1\n"
                  "rInputData.m_readInitValueFromFile = 0\n"
                  "Input file ended prematurely\n"
                  "Process file " + d + "/qrm2_2012_03_06\n"
                  "lCurDate =  1330992000\n"
                  "20JAA10CP701 is NaN\n"
                  "Time from day start 1\n"
                  "rInputData.m_readInitValueFromFile = 0\n"
                  "Input file ended prematurely\n",
              player.output());
    EXPECT_EQ(0, player.exitStatus());
    // The queue was there before the player: it is not the player's to
    // remove (a second producer run must still reach the same service).
    EXPECT_TRUE(QueueExists(queues.input()));
}

TEST(InputPlayer, FolderWithoutMatchingFileSendsNothing)
{
    ScopedQueueNames queues;
    TempDir dir;
    WriteFile(dir.file("archive_2012_03_05"), Blocks(1, 60));

    ChildProcess player(ProgramPath("input_player"), {dir.path()});
    ASSERT_TRUE(player.wait(kProcessTimeout));
    EXPECT_EQ(0, player.exitStatus());
    EXPECT_EQ(StartLines(dir.path()) + "GetFileList start\n\n\n", player.output());
    EXPECT_FALSE(QueueExists(queues.input())) << "the queue the player made is removed at its end";
}

// Plant archives are read-only; the player must read them through a read-only
// descriptor. The file is held open while the player blocks on the full queue,
// so its open mode can be read from /proc (as root, a write open of a 0444 file
// would succeed and hide the fault).
int AccessModeOfOpenFile(pid_t pid, const std::string& path)
{
    for (int fd = 0; fd < 64; ++fd) {
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        char target[4096] = {};
        if (readlink(link.c_str(), target, sizeof(target) - 1) < 0 || path != target) {
            continue;
        }
        const std::string info = ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
        const size_t at = info.find("flags:");
        return static_cast<int>(std::stol(info.substr(at + 6), nullptr, 8)) & O_ACCMODE;
    }
    return -1;
}

TEST(InputPlayer, BlocksOnAFullQueueAndReadsTheArchiveReadOnly)
{
    ScopedQueueNames queues;
    TempDir dir;
    const std::string archive = dir.file("qrm2_2012_03_05");
    WriteFile(archive, Blocks(12, 1));
    ASSERT_EQ(0, chmod(archive.c_str(), 0444));
    InputQueueReader queue;

    ChildProcess player(ProgramPath("input_player"), {archive});
    // Ten records fill the queue; the eleventh send blocks.
    ASSERT_TRUE(WaitUntil([&] { return CountOf(player.output(), "m_readInitValueFromFile = ") == 11; }));
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(queue.descriptor()) == 10; }));
    EXPECT_EQ(O_RDONLY, AccessModeOfOpenFile(player.pid(), archive));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(player.running());
    EXPECT_EQ(10, QueuedMessages(queue.descriptor()));
    EXPECT_EQ(11, CountOf(player.output(), "m_readInitValueFromFile = "));

    for (int i = 0; i < 12; ++i) {
        const CKelvoInput record = queue.receive();
        EXPECT_EQ(kDay + i, record.m_TimeStamp.tv_sec);
        EXPECT_EQ(i == 0 ? 1 : 0, record.m_readInitValueFromFile);
        ExpectStandardValues(record);
    }
    ASSERT_TRUE(player.wait(kProcessTimeout));
    EXPECT_EQ(0, player.exitStatus());
}

// A queue whose messages are too small for an input record once made every
// send fail while the monitor on it waited for ever: it is refused at the
// open now, with the line that says why, and left as it was.
TEST(InputPlayer, QueueTooSmallForARecordIsRefusedAtTheOpen)
{
    ScopedQueueNames queues;
    TempDir dir;
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(2, 60));
    WriteFile(dir.file("qrm2_2012_03_06"), Blocks(2, 60));
    struct mq_attr small = QueueAttributes(kOutputMessageSize);
    const mqd_t existing = mq_open(queues.input().c_str(), O_RDONLY | O_CREAT, kQueuePermissions, &small);
    ASSERT_NE(static_cast<mqd_t>(-1), existing);

    ChildProcess player(ProgramPath("input_player"), {dir.path()});
    ASSERT_TRUE(player.wait(kProcessTimeout));
    mq_close(existing);
    EXPECT_EQ(1, player.exitStatus());
    const std::string output = player.output();
    EXPECT_NE(std::string::npos, output.find("Queue " + queues.input() + " refused (messages of " +
                                             std::to_string(kOutputMessageSize) +
                                             " bytes): it carries records of 736 bytes\n"
                                             "failed to open mq, error: " +
                                             std::strerror(EMSGSIZE) + "\n"))
        << output;
    EXPECT_EQ(0, CountOf(output, "m_readInitValueFromFile")) << output;
    EXPECT_TRUE(QueueExists(queues.input()));
}

// Records still waiting in the queue, taken without waiting.
int DrainWaiting(mqd_t mq)
{
    int drained = 0;
    CKelvoInput record {};
    const struct timespec now = DeadlineIn(0.0);
    while (mq_timedreceive(mq, reinterpret_cast<char*>(&record), sizeof(record), nullptr, &now) ==
           static_cast<ssize_t>(sizeof(record))) {
        ++drained;
    }
    return drained;
}

// The watchdog stops the player with SIGTERM in the middle of a replay. Its
// log (a file, so the per-record lines are buffered) must still show a line
// for every record that reached the queue, and at most one more: the line of
// the record whose send the signal cut short. The player still ends by the
// signal, as before.
TEST(InputPlayer, StopBySigtermKeepsTheLineOfEveryRecordSent)
{
    ScopedQueueNames queues;
    TempDir dir;
    const std::string archive = dir.file("qrm2_2012_03_05");
    WriteFile(archive, Blocks(3000, 1));
    InputQueueReader queue;

    ChildProcess player(ProgramPath("input_player"), {archive});
    int received = 0;
    for (; received < 300; ++received) {
        queue.receive();
    }
    player.signal(SIGTERM);
    // Keep taking records as fast as they come, so that the player is busy
    // reading and sending (not waiting) when the signal arrives.
    while (player.running()) {
        received += DrainWaiting(queue.descriptor());
    }
    received += DrainWaiting(queue.descriptor());
    ASSERT_TRUE(player.wait(kProcessTimeout));

    EXPECT_EQ(128 + SIGTERM, player.exitStatus());
    const int lines = CountOf(player.output(), "rInputData.m_readInitValueFromFile = ");
    EXPECT_GE(lines, received);
    EXPECT_LE(lines, received + 1);
    EXPECT_LT(received, 3000) << "the signal came after the end; the test proved nothing";
}

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    std::string inputQueue;  // empty: the scope's unique name
    int status;
    std::string outputEnd;
};

TEST(InputPlayer, FailuresAndTheirExitStatuses)
{
    const std::string program = ProgramPath("input_player");
    const ExitCase cases[] = {
        {"no argument", {}, "", 1, "incorrect input parameters\nusage:\n" + program + " input_file_path\n"},
        {"queue cannot be opened", {"/tmp"}, "no_leading_slash", 1, "failed to open mq, error: Invalid argument\n"},
        {"path does not exist",
         {"/nonexistent/qrm2"},
         "",
         1,
         std::string(kLayoutLines) + "input_player: /nonexistent/qrm2: No such file or directory\n"},
        // A character device: its file-type bits are 0x2000; nothing is replayed.
        {"path neither folder nor file", {"/dev/null"}, "", 0, "/dev/null no file and no dir. mode = 8192\n\n\n"},
        {"pace not a number", {"--pace", "fast", "/tmp"}, "", 1,
         "input_player: bad pace 'fast' (want a finite number >= 0)\n"},
        {"pace below zero", {"--pace=-1", "/tmp"}, "", 1, "input_player: bad pace '-1' (want a finite number >= 0)\n"},
    };
    for (const ExitCase& c : cases) {
        ScopedQueueNames queues;
        ScopedEnv queue(kInputQueueEnvironment, c.inputQueue.empty() ? queues.input() : c.inputQueue);
        ChildProcess player(program, c.args);
        ASSERT_TRUE(player.wait(kProcessTimeout)) << c.name;
        EXPECT_EQ(c.status, player.exitStatus()) << c.name;
        const std::string output = player.output();
        ASSERT_GE(output.size(), c.outputEnd.size()) << c.name;
        EXPECT_EQ(c.outputEnd, output.substr(output.size() - c.outputEnd.size())) << c.name;
    }
}

}  // namespace
