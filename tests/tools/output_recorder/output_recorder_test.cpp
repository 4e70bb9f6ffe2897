// output_recorder with the real program on a queue of the test's own: what
// goes in as records comes out as CSV lines in the file of the plant day,
// nothing queued is lost at SIGTERM, and a write error ends it; alarm events
// reach its console as they come, and HTTP clients that hold their
// connections never hold up the recording.

#include <arpa/inet.h>
#include <fcntl.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "records/queue_definition.h"
#include "steamgen_version.h"
#include "support/http_get.h"
#include "support/test_support.h"
#include "tools/output_recorder/live_server.h"
#include "tools/output_recorder/output_recorder.h"
#include "tools/tool_test_support.h"

namespace {

// A record whose every field tells where it came from; SG 3 is missing on
// odd records, as the service marks an SG whose input was incomplete.
CKelvoOutput NumberedRecord(int i)
{
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = 1710460800 + 10 * i;  // 2024-03-15 00:00:00 UTC
    record.m_TimeStamp.tv_nsec = 250000000;
    for (int row = 0; row < kRowCount; ++row) {
        record.m_LongitudinalDisplacement[row] = 0.1 * i + row;
        record.m_LateralDisplacement[row] = 1.0 / 3.0 + i + row;
        record.m_LongitudinalSqueezing[row] = -2.5e-7 * (i + 1);
        record.m_AngleOfRotation[row] = 0.0021 + 1e-9 * row;
        record.m_Dxd[row] = row;
        record.m_Dyd[row] = -row;
        record.m_CorrectnessFlag[row] = (i + row) % 2;
    }
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        record.m_AbsTemperatureHot[sg] = 280.0 + sg + 0.1 * i;
        record.m_AbsTemperatureCold[sg] = 250.0;
        record.m_MCPCorrectnessFlag[sg] = 1;
        record.m_AlarmsFlag[sg] = sg == 0 ? 1 : 0;
    }
    if (i % 2 == 1) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int row : {4, 5}) {
            record.m_LateralDisplacement[row] = nan;
            record.m_LongitudinalSqueezing[row] = nan;
            record.m_CorrectnessFlag[row] = 0;
        }
        record.m_AbsTemperatureHot[2] = nan;
        record.m_AlarmsFlag[2] = 0;
    }
    return record;
}

class OutputRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_queue = OpenOutputQueue(O_WRONLY);
        ASSERT_NE(m_queue, static_cast<mqd_t>(-1)) << std::strerror(errno);
    }
    void TearDown() override { mq_close(m_queue); }

    void send(int first, int count)
    {
        for (int i = first; i < first + count; ++i) {
            const CKelvoOutput record = NumberedRecord(i);
            const struct timespec deadline = DeadlineIn(kProcessTimeout);
            ASSERT_EQ(0, mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof(record), 0, &deadline))
                << std::strerror(errno);
        }
    }
    bool waitForLines(std::size_t count)
    {
        return WaitUntil([&] { return SplitLines(ReadFile(m_csv)).size() >= count; }, kProcessTimeout);
    }

    ScopedQueueNames m_queues;
    TempDir m_dir;
    std::string m_folder = m_dir.file("results");
    // The plant day of the numbered records, three hours east of UTC.
    std::string m_csv = m_folder + "/results_2024-03-15.csv";
    std::vector<std::pair<std::string, std::string>> m_zone = {{"TZ", "MSK-3"}};
    mqd_t m_queue = static_cast<mqd_t>(-1);
};

TEST_F(OutputRecorder, EveryRecordBecomesOneCsvLineWithNamedColumns)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    send(0, 25);  // more than the queue holds: the recorder must keep receiving
    // The lines reach the file while the recorder runs: it writes whenever
    // the queue is empty.
    ASSERT_TRUE(waitForLines(26)) << ReadFile(m_csv);
    EXPECT_TRUE(recorder.running());
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess);
    EXPECT_NE(recorder.output().find("output_recorder: 25 records written to " + m_folder + "\n"), std::string::npos)
        << recorder.output();

    const std::vector<std::string> lines = SplitLines(ReadFile(m_csv));
    ASSERT_EQ(lines.size(), 26u);
    const std::vector<std::string> header = CsvCells(lines[0]);
    ASSERT_EQ(header.size(), 4u + 80u) << "the time stamp, its two texts and every field of the record";
    auto column = [&](const std::string& name) {
        for (std::size_t c = 0; c < header.size(); ++c) {
            if (header[c] == name) {
                return c;
            }
        }
        ADD_FAILURE() << "no column " << name;
        return std::size_t{0};
    };
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        const CKelvoOutput record = NumberedRecord(i);
        const std::vector<std::string> cells = CsvCells(lines[1 + i]);
        ASSERT_EQ(cells.size(), header.size());
        EXPECT_EQ(cells[column("time_sec")], std::to_string(record.m_TimeStamp.tv_sec));
        EXPECT_EQ(cells[column("time_nsec")], "250000000");
        char utc[40];
        std::snprintf(utc, sizeof(utc), "2024-03-15T00:%02d:%02dZ", 10 * i / 60, 10 * i % 60);
        EXPECT_EQ(cells[column("time_utc")], utc);
        char local[40];
        std::snprintf(local, sizeof(local), "2024-03-15T03:%02d:%02d+03:00", 10 * i / 60, 10 * i % 60);
        EXPECT_EQ(cells[column("time_local")], local);
        // Doubles to the bit; a missing value is an empty field.
        const double lateral = std::strtod(cells[column("sg2_row1_lateral_mm")].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&lateral, &record.m_LateralDisplacement[3], sizeof(double)), 0);
        const double squeezing = std::strtod(cells[column("sg1_row0_squeezing_mm")].c_str(), nullptr);
        EXPECT_EQ(std::memcmp(&squeezing, &record.m_LongitudinalSqueezing[0], sizeof(double)), 0);
        EXPECT_EQ(cells[column("sg3_row0_lateral_mm")].empty(), i % 2 == 1);
        EXPECT_EQ(cells[column("sg3_hot_temperature_degC")].empty(), i % 2 == 1);
        EXPECT_EQ(cells[column("sg4_row1_correct")], std::to_string((i + 7) % 2));
        EXPECT_EQ(cells[column("sg1_alarm")], "1");
        EXPECT_EQ(cells[column("sg4_mcp_longitudinal_mm")], "0.0");
        EXPECT_EQ(cells[column("sg2_row0_dxd_mm")], "2.0");
    }
}

// Records that wait in the queue when SIGTERM comes are taken and written
// before the recorder ends: stopped (SIGSTOP) while ten records queue up,
// it gets SIGTERM and then SIGCONT.
TEST_F(OutputRecorder, RecordsQueuedAtSigtermAreWrittenBeforeItEnds)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    send(0, 1);
    ASSERT_TRUE(waitForLines(2));
    recorder.signal(SIGSTOP);
    send(1, static_cast<int>(kQueueMaxMessages));
    recorder.signal(SIGTERM);
    recorder.signal(SIGCONT);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess) << recorder.output();
    EXPECT_EQ(SplitLines(ReadFile(m_csv)).size(), 2u + kQueueMaxMessages);
    EXPECT_EQ(QueuedMessages(m_queue), 0);
}

// The service's queue is removed and made anew (a restarted service, an
// emptied run): the recorder once went on reading the removed queue and
// recorded nothing more, without a word. It notices within seconds, says so
// and records what comes on the queue that has the name now.
TEST_F(OutputRecorder, FollowsAQueueNameMadeAnew)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    send(0, 2);
    ASSERT_TRUE(waitForLines(3)) << ReadFile(m_csv);
    ASSERT_EQ(mq_unlink(m_queues.output().c_str()), 0);
    mq_close(m_queue);
    m_queue = OpenOutputQueue(O_WRONLY);
    ASSERT_NE(m_queue, static_cast<mqd_t>(-1));
    send(2, 3);
    ASSERT_TRUE(waitForLines(6)) << recorder.output();
    EXPECT_EQ(CountOf(recorder.output(), "output_recorder: queue " + m_queues.output() +
                                             " now leads to another queue, opening the name again\n"),
              1)
        << recorder.output();
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess);
}

// Whether the process is stopped (state T in /proc/PID/stat).
bool Stopped(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

// A recorder killed (SIGKILL, the OOM killer) while records come as fast as
// the queue takes them: every row it took is in its file but at most the one
// in hand. Lines waited in memory while the queue had more, up to a second.
// Each round lets it run while the queue is kept full, then stops it: what
// its file holds then is what a SIGKILL at that moment would leave.
TEST_F(OutputRecorder, ASigkillLosesNoRowTaken)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    ASSERT_TRUE(recorder.waitForOutput("output_recorder: recording ", kProcessTimeout)) << recorder.output();
    int sent = 0;
    long worstLoss = 0;
    for (int round = 0; round < 25; ++round) {
        recorder.signal(SIGCONT);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20 + round);
        // One second apart from 03:00 local: every record in one day file,
        // however fast the machine (a later day would finish this one).
        while (std::chrono::steady_clock::now() < end && sent < 20 * 3600) {
            CKelvoOutput record = NumberedRecord(0);
            record.m_TimeStamp.tv_sec += sent;
            const struct timespec deadline = DeadlineIn(0.01);
            if (mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof(record), 0, &deadline) == 0) {
                ++sent;
            }
        }
        recorder.signal(SIGSTOP);
        ASSERT_TRUE(WaitUntil([&] { return Stopped(recorder.pid()); }, kProcessTimeout));
        const long taken = sent - QueuedMessages(m_queue);
        const std::string file = ReadFile(m_csv);
        const long rows = static_cast<long>(std::count(file.begin(), file.end(), '\n')) - 1;
        worstLoss = std::max(worstLoss, taken - rows);
    }
    recorder.signal(SIGCONT);
    EXPECT_LE(worstLoss, 1) << "rows taken and not in the file when the recorder was stopped";
    EXPECT_TRUE(waitForLines(static_cast<std::size_t>(sent) + 1)) << "all of them once it runs on";
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess);
}

// Results waiting to confirm another date were only in memory, and a
// restarted recorder began its day rule afresh, so that a glitch result as
// its first record made a day file of its own and held the real days out.
// Now a held result is in its side file before the next is taken, and the
// next life goes on with the day its last one wrote.
TEST_F(OutputRecorder, ASigkillLosesNoHeldResultAndARestartKeepsTheDayRule)
{
    const auto sendAt = [&](int64_t second) {
        CKelvoOutput record = NumberedRecord(0);
        record.m_TimeStamp.tv_sec = second;
        const struct timespec deadline = DeadlineIn(kProcessTimeout);
        ASSERT_EQ(0, mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof(record), 0, &deadline));
    };
    const int64_t day = NumberedRecord(0).m_TimeStamp.tv_sec;
    const int64_t ahead = day + 30 * 86400;
    const int64_t glitch = day + 3652 * 86400;  // 2034
    const std::string aheadFile = m_folder + "/held_results_" + std::to_string(ahead) + ".csv";
    {
        ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
        send(0, 5);
        sendAt(ahead);
        sendAt(ahead + 10);
        EXPECT_TRUE(WaitUntil([&] { return SplitLines(ReadFile(aheadFile)).size() == 3; }, kProcessTimeout))
            << ReadFile(aheadFile);
        recorder.signal(SIGKILL);
        ASSERT_TRUE(recorder.wait(kProcessTimeout));
    }
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    sendAt(glitch);
    send(5, 3);
    ASSERT_TRUE(waitForLines(9)) << recorder.output();
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess) << recorder.output();
    EXPECT_NE(recorder.output().find("output_recorder: going on with the day 2024-03-15 of " + m_csv + "\n"),
              std::string::npos)
        << recorder.output();
    EXPECT_EQ(SplitLines(ReadFile(aheadFile)).size(), 3u) << "both held results, after the header";
    EXPECT_EQ(SplitLines(ReadFile(m_folder + "/held_results_" + std::to_string(glitch) + ".csv")).size(), 2u);
    for (const auto& entry : std::filesystem::directory_iterator(m_folder)) {
        EXPECT_NE(entry.path().filename().string().substr(0, 12), "results_2034") << "the glitch made a day file";
    }
}

// A full disk ended the recorder with status 1 (and a restarted one again):
// 38,378 of a day's 43,200 rows were not recorded. On a real full file
// system (a small tmpfs in a mount namespace of its own) it now holds the
// rows, says so once (and in /metrics), and writes every one once space
// returns.
TEST_F(OutputRecorder, AFullFileSystemCostsNoRow)
{
    if (geteuid() != 0 || InstalledProgram("unshare").empty()) {
        GTEST_SKIP() << "a small file system of its own needs root for a mount namespace";
    }
    ASSERT_EQ(::mkdir(m_folder.c_str(), 0755), 0);
    ChildProcess recorder("/usr/bin/unshare",
                          {"-m", "/bin/sh", "-c",
                           "mount -t tmpfs -o size=128k tmpfs \"$1\" && "
                           "{ head -c 1000000 /dev/zero > \"$1/filler\"; exec \"$0\" --listen 127.0.0.1:0 \"$1\"; }",
                           ProgramPath("output_recorder"), m_folder},
                          m_zone);
    ASSERT_TRUE(recorder.waitForOutput("/\n", kProcessTimeout)) << recorder.output();
    const std::string serving = "output_recorder: serving http://127.0.0.1:";
    const std::size_t at = recorder.output().find(serving);
    ASSERT_NE(at, std::string::npos) << recorder.output();
    const int port = std::stoi(recorder.output().substr(at + serving.size()));
    // The folder as the recorder sees it, in its own namespace.
    const std::string seen = "/proc/" + std::to_string(recorder.pid()) + "/root" + m_folder;
    send(0, 20);
    ASSERT_TRUE(recorder.waitForOutput("records in memory until the disk takes them", kProcessTimeout))
        << recorder.output();
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(m_queue) == 0; }, kProcessTimeout));
    EXPECT_TRUE(WaitUntil([&] {
        return HttpGet(port, "/metrics").body.find("\nsteamgen_recorder_held_records 20\n") != std::string::npos;
    }, kProcessTimeout));
    EXPECT_TRUE(recorder.running());
    ASSERT_EQ(::unlink((seen + "/filler").c_str()), 0) << std::strerror(errno);
    const std::string csv = seen + "/results_2024-03-15.csv";
    EXPECT_TRUE(WaitUntil([&] { return SplitLines(ReadFile(csv)).size() == 21; }, kProcessTimeout))
        << recorder.output();
    send(20, 5);
    EXPECT_TRUE(WaitUntil([&] { return SplitLines(ReadFile(csv)).size() == 26; }, kProcessTimeout));
    const std::vector<std::string> lines = SplitLines(ReadFile(csv));
    for (int i = 0; i < 25 && static_cast<std::size_t>(i + 1) < lines.size(); ++i) {
        EXPECT_EQ(lines[static_cast<std::size_t>(i + 1)].substr(0, 10), std::to_string(NumberedRecord(i).m_TimeStamp.tv_sec));
    }
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess) << recorder.output();
    EXPECT_EQ(CountOf(recorder.output(), "holding the records in memory"), 1) << recorder.output();
    EXPECT_NE(recorder.output().find("output_recorder: the disk takes lines again: the 20 records held in memory are "
                                     "written\n"),
              std::string::npos)
        << recorder.output();
}

// The queue is made writable by any user after the recorder opened it: the
// periodic check once trusted it still. Now one line says so, the queue is
// closed and the name opened again, which refuses it as any open would.
TEST_F(OutputRecorder, LeavesAQueueThatIsNoLongerTrusted)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {m_folder}, m_zone);
    send(0, 2);
    ASSERT_TRUE(waitForLines(3)) << ReadFile(m_csv);
    ASSERT_EQ(fchmod(m_queue, 0666), 0);
    ASSERT_TRUE(recorder.wait(kProcessTimeout)) << recorder.output();
    EXPECT_EQ(recorder.exitStatus(), kRecorderFailure);
    const std::string name = m_queues.output();
    EXPECT_NE(recorder.output().find("output_recorder: queue " + name +
                                     " is no longer trusted, opening the name again\n"
                                     "Queue " + name + " refused (owner " + std::to_string(geteuid()) +
                                     ", mode 0666): any user may write to it\n"),
              std::string::npos)
        << recorder.output();
    EXPECT_EQ(SplitLines(ReadFile(m_csv)).size(), 3u) << "the records taken before are in the file";
}

// A write that fails (here the file size limit an administrator may set)
// ends the recorder with status 1 and one line that says why. The limit
// holds for the captured console too: the alarm events of the numbered
// records (standard output) go elsewhere, the line (standard error) stays.
TEST_F(OutputRecorder, WriteErrorEndsItWithTheReason)
{
    const int events = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ChildProcess recorder("/bin/sh", {"-c", "ulimit -f 8 && exec \"$0\" \"$1\"", ProgramPath("output_recorder"), m_folder},
                          m_zone, events);
    close(events);
    // More than the limit holds, but no more than the queue: the sends never
    // wait for a recorder that has ended.
    send(0, static_cast<int>(kQueueMaxMessages));
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderFailure);
    EXPECT_NE(recorder.output().find("output_recorder: cannot write to " + m_csv + ": File too large ("),
              std::string::npos)
        << recorder.output();
}

// A record at rest with SG 2 row 0's lateral displacement at lateral mm.
CKelvoOutput LateralRecord(int i, double lateral)
{
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = 1710460800 + i;
    for (int row = 0; row < kRowCount; ++row) {
        record.m_CorrectnessFlag[row] = 1;
    }
    record.m_LateralDisplacement[2] = lateral;
    return record;
}

// The alarm options reach the events: beyond for the on-delay (2 s) before
// the onset is told, back inside by the deadband (1 %: 9.9 mm) for the
// off-delay (1 s) before the return is; each line names the plant time of
// the episode's first step beyond and first step back, and is out at the
// step that confirms it, without any later record.
TEST_F(OutputRecorder, AlarmEventsReachItsConsoleAsPlainLinesOnceTheDelaysHeld)
{
    ChildProcess recorder(ProgramPath("output_recorder"),
                          {"--alarm-on-delay", "2", "--alarm-off-delay=1", "--alarm-deadband", "1", m_folder}, m_zone);
    ASSERT_TRUE(recorder.waitForOutput("output_recorder: recording ", kProcessTimeout)) << recorder.output();
    const std::string onset = "2024-03-15T03:00:01+03:00 SG 2 row 0 lateral displacement 10.5 mm beyond its limit 10 mm\n";
    const std::string end = "2024-03-15T03:00:05+03:00 SG 2 row 0 lateral displacement back within its limit 10 mm: 9.8 mm\n";
    const double values[] = {9.5, 10.5, 12.0, 11.0, 9.95, 9.8, 9.7};
    for (int i = 0; i < 7; ++i) {
        const CKelvoOutput record = LateralRecord(i, values[i]);
        ASSERT_EQ(0, mq_send(m_queue, reinterpret_cast<const char*>(&record), sizeof(record), 0));
        if (i == 2) {
            // Beyond for one second of the two: nothing told yet.
            ASSERT_TRUE(waitForLines(4)) << ReadFile(m_csv);
            EXPECT_EQ(CountOf(recorder.output(), " SG "), 0) << recorder.output();
        }
        if (i == 3) {
            ASSERT_TRUE(recorder.waitForOutput(onset, kProcessTimeout)) << recorder.output();
        }
    }
    ASSERT_TRUE(recorder.waitForOutput(end, kProcessTimeout)) << recorder.output();
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(CountOf(recorder.output(), " SG "), 2) << recorder.output();
}

// Connections that never send a request, more than the server has workers:
// the records keep being taken and written meanwhile, and once the idle
// connections time out the live state is served with every record in it.
TEST_F(OutputRecorder, HttpClientsThatHoldTheirConnectionsNeverHoldUpTheRecording)
{
    ChildProcess recorder(ProgramPath("output_recorder"), {"--listen", "127.0.0.1:0", m_folder}, m_zone);
    ASSERT_TRUE(recorder.waitForOutput("/\n", kProcessTimeout)) << recorder.output();
    const std::string output = recorder.output();
    const std::size_t at = output.find("output_recorder: serving http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << output;
    const int port = std::stoi(output.substr(at + std::string("output_recorder: serving http://127.0.0.1:").size()));
    std::vector<int> idle;
    for (int i = 0; i < CLiveServer::kWorkerThreads + 8; ++i) {
        const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(connection, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
        const char partial[] = "GET /metr";
        ASSERT_EQ(write(connection, partial, sizeof partial - 1), static_cast<ssize_t>(sizeof partial - 1));
        idle.push_back(connection);
    }
    send(0, 25);
    EXPECT_TRUE(waitForLines(26)) << ReadFile(m_csv);
    for (int connection : idle) {
        close(connection);
    }
    EXPECT_TRUE(WaitUntil([&] {
        return HttpGet(port, "/metrics").body.find("\nsteamgen_results_received_total 25\n") != std::string::npos;
    }, kProcessTimeout));
    recorder.signal(SIGTERM);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), kRecorderSuccess) << recorder.output();
}

TEST(OutputRecorderListen, APortInUseEndsItWithOneLine)
{
    ScopedQueueNames queues;
    TempDir dir;
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(taken, reinterpret_cast<struct sockaddr*>(&address), size), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ASSERT_EQ(getsockname(taken, reinterpret_cast<struct sockaddr*>(&address), &size), 0);
    const std::string listenAt = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    ChildProcess recorder(ProgramPath("output_recorder"), {"--listen", listenAt, dir.file("results")});
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    close(taken);
    EXPECT_EQ(recorder.exitStatus(), kRecorderFailure);
    const std::vector<std::string> lines = SplitLines(recorder.output());
    ASSERT_EQ(lines.size(), 1u) << recorder.output();
    EXPECT_EQ(lines[0].rfind("output_recorder: cannot serve on " + listenAt + ": ", 0), 0u) << lines[0];
    EXPECT_FALSE(QueueExists(queues.output())) << "it fails before it opens the queue";
    EXPECT_FALSE(FileExists(dir.file("results"))) << "the folder it made goes with the refusal";
}

// A refused recorder removes only a folder it made itself: one that was
// there stays, empty or not.
TEST(OutputRecorderRefused, LeavesAFolderItDidNotMake)
{
    ScopedQueueNames queues;
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("empty").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("full").c_str(), 0755), 0);
    WriteFile(dir.file("full/notes"), "kept");
    for (const char* folder : {"empty", "full"}) {
        ChildProcess recorder(ProgramPath("output_recorder"), {dir.file(folder)},
                              {{kOutputQueueEnvironment, "no_leading_slash"}});
        ASSERT_TRUE(recorder.wait(kProcessTimeout));
        EXPECT_EQ(recorder.exitStatus(), kRecorderFailure) << recorder.output();
        EXPECT_TRUE(FileExists(dir.file(folder))) << folder;
    }
    EXPECT_EQ(ReadFile(dir.file("full/notes")), "kept");
}

struct Failure {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    const char* existing;  // contents of a file "results.csv" before, or nullptr
    int status;
    const char* output;    // part of what it prints
};

void PrintTo(const Failure& failure, std::ostream* os)
{
    *os << failure.name;
}

class OutputRecorderEnds : public ::testing::TestWithParam<Failure> {};

TEST_P(OutputRecorderEnds, WithItsStatusAndOneLineSayingWhy)
{
    const Failure& failure = GetParam();
    ScopedQueueNames queues;
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string& arg : failure.args) {
        args.push_back(arg == "CSV" ? dir.file("results.csv") : arg == "DIR" ? dir.file("results") : arg);
    }
    if (failure.existing != nullptr) {
        WriteFile(dir.file("results.csv"), failure.existing);
    }
    ChildProcess recorder(ProgramPath("output_recorder"), args, failure.env);
    ASSERT_TRUE(recorder.wait(kProcessTimeout));
    EXPECT_EQ(recorder.exitStatus(), failure.status);
    EXPECT_NE(recorder.output().find(failure.output), std::string::npos) << recorder.output();
    if (failure.existing != nullptr) {
        EXPECT_EQ(ReadFile(dir.file("results.csv")), failure.existing) << "a file named stays untouched";
    }
    if (failure.status != kRecorderSuccess) {
        EXPECT_FALSE(FileExists(dir.file("results"))) << "a refusal leaves no folder behind";
    }
}

const Failure kFailures[] = {
    {"SingleFileOfEarlierVersions", {"CSV"}, {}, "time_sec,time_nsec,time_utc\n", kRecorderUsage,
     "/results.csv names a file: results are kept one file per plant day in a folder (output_recorder FOLDER)\n"
     "Try 'output_recorder --help'"},
    {"NewCsvFile", {"CSV"}, {}, nullptr, kRecorderUsage, "/results.csv names a file"},
    {"ParentNotThere", {"/nonexistent-folder/results"}, {}, nullptr, kRecorderFailure,
     "output_recorder: cannot create the folder /nonexistent-folder/results: No such file or directory"},
    {"QueueNameNotValid", {"DIR"}, {{kOutputQueueEnvironment, "no_leading_slash"}}, nullptr, kRecorderFailure,
     "output_recorder: cannot open the output queue no_leading_slash: Invalid argument"},
    {"NoFolder", {}, {}, nullptr, kRecorderUsage, "output_recorder: no folder given\nTry 'output_recorder --help'"},
    {"TwoFolders", {"DIR", "other"}, {}, nullptr, kRecorderUsage, "one folder only"},
    {"UnknownOption", {"--flush=0", "DIR"}, {}, nullptr, kRecorderUsage, "unknown option --flush=0"},
    {"NoDaysToKeep", {"--keep-days", "0", "DIR"}, {}, nullptr, kRecorderUsage, "bad number of days 0 (want 1..100000)"},
    {"KeepDaysWithoutValue", {"--keep-days"}, {}, nullptr, kRecorderUsage, "missing value for --keep-days"},
    {"ListenNotAnAddress", {"--listen", "localhost:9471", "DIR"}, {}, nullptr, kRecorderUsage,
     "output_recorder: --listen: 'localhost' is no IPv4 address nor an IPv6 address in brackets\n"},
    {"ListenWithoutAddress", {"--listen"}, {}, nullptr, kRecorderUsage, "missing value for --listen"},
    {"UnitNameThatWouldInjectALabel", {"--unit", "u1\",job=\"x", "DIR"}, {}, nullptr, kRecorderUsage,
     "output_recorder: bad unit name 'u1\",job=\"x' (want 1 to 64 letters, digits, '.', '_' or '-', beginning with "
     "a letter or a digit)\nTry 'output_recorder --help'"},
    {"UnitNameStartingWithADot", {"--unit=.u", "DIR"}, {}, nullptr, kRecorderUsage, "bad unit name '.u'"},
    {"UnitWithoutName", {"--unit"}, {}, nullptr, kRecorderUsage, "missing value for --unit"},
    {"NegativeOnDelay", {"--alarm-on-delay=-1", "DIR"}, {}, nullptr, kRecorderUsage,
     "output_recorder: bad --alarm-on-delay '-1' (want seconds, 0 or more)\n"},
    {"DeadbandOfTheWholeLimit", {"--alarm-deadband", "100", "DIR"}, {}, nullptr, kRecorderUsage,
     "bad --alarm-deadband '100' (want a percentage of the limit, 0 to below 100)"},
    {"OffDelayWithoutValue", {"--alarm-off-delay"}, {}, nullptr, kRecorderUsage, "missing value for --alarm-off-delay"},
    {"Help", {"--help"}, {}, nullptr, kRecorderSuccess,
     "Usage: output_recorder [--keep-days N] [--listen ADDR:PORT] [--unit NAME] [--alarm-OPTION VALUE]... FOLDER\n"},
    {"Version", {"--version"}, {}, nullptr, kRecorderSuccess, "output_recorder (steamgen) " STEAMGEN_VERSION "\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputRecorderEnds, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
