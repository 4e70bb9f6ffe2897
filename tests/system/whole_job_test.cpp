// The whole job with the real programs: input_player replays a small archive
// that crosses midnight into steamgen_service, whose output is drained, and
// process_watchdog ends the run with SIGTERM once the player is done.

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_output.h"
#include "records/queue_definition.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "support/test_support.h"

namespace {

// Generous: ctest runs the suites in parallel on a loaded two-core machine.
constexpr double kTimeout = 120.0;

// 2012-03-05 00:00:00 UTC; the service runs with TZ=UTC, so its days follow
// the archive's dates.
constexpr int64_t kDay5 = 1330905600;
constexpr int64_t kDay6 = kDay5 + 86400;

// One archived time step: every channel at steady hot conditions, with the
// listed gauges moved and the listed channels left out of the block.
struct ArchiveBlock {
    int second;                                 // from the start of the file's day
    std::vector<std::pair<int, double>> moved;  // channel, reading
    std::vector<int> missing;                   // channels without a line
};

double SteadyReading(int channel)
{
    if (channel < kHotLegChannelStart) {
        return 100.0;  // gauges, mm
    }
    if (channel < kPressureChannel) {
        return 280.0;  // hot legs, degC
    }
    if (channel == kPressureChannel) {
        return 160.0;
    }
    if (channel < kColdLegChannelStart) {
        return 0.0;  // pump gauges
    }
    return 250.0;  // cold legs
}

std::string ArchiveText(const std::vector<ArchiveBlock>& blocks)
{
    std::ostringstream text;
    for (const ArchiveBlock& block : blocks) {
        text << block.second << "\n";
        for (int channel = 0; channel < kChannelCount; ++channel) {
            bool missing = false;
            for (int m : block.missing) {
                missing = missing || m == channel;
            }
            if (missing) {
                continue;
            }
            double value = SteadyReading(channel);
            for (const auto& moved : block.moved) {
                if (moved.first == channel) {
                    value = moved.second;
                }
            }
            text << g_ChannelTags[channel] << ";" << value << "\n";
        }
    }
    return text.str();
}

int Gauge(int sg, int gauge)
{
    return kGaugeChannelStart + kGaugesPerSteamgen * sg + gauge;
}

// The small archive: the last minute of 5 March 2012 and the first two of
// 6 March, a record every 10 seconds (and one at 23:59:59).
//  - 23:59:50 lacks a gauge of SG 3: that SG is missing in its output;
//  - 23:59:30 moves row 1 of SG 4 by 5 mm: a cold-nozzle extreme of day 5
//    that the report of day 6 still shows;
//  - 00:01:00 to 00:01:30 move row 0 of SG 2 by 30 mm: alarms of all three
//    monitored quantities, registered at 00:01:00.
struct Archive {
    std::vector<ArchiveBlock> day5;
    std::vector<ArchiveBlock> day6;
};

Archive SmallArchive()
{
    Archive archive;
    for (int second : {86340, 86350, 86360, 86370, 86380, 86390, 86399}) {
        ArchiveBlock block{second, {}, {}};
        if (second == 86350) {
            block.missing.push_back(Gauge(2, 3));
        }
        if (second == 86370) {
            for (int gauge = 1; gauge < 8; gauge += 2) {
                block.moved.emplace_back(Gauge(3, gauge), 105.0);
            }
        }
        archive.day5.push_back(block);
    }
    for (int second = 0; second <= 120; second += 10) {
        ArchiveBlock block{second, {}, {}};
        if (second >= 60 && second <= 90) {
            for (int gauge = 0; gauge < 8; gauge += 2) {
                block.moved.emplace_back(Gauge(1, gauge), 130.0);
            }
        }
        archive.day6.push_back(block);
    }
    return archive;
}

// Folders of one run: the archive, the service's working directory (where it
// looks for "steamgen_init.dat", absent here) and its output folder.
class WholeJob : public ::testing::Test {
protected:
    WholeJob()
    {
        const Archive archive = SmallArchive();
        WriteFile(archiveDir.file("qrm2_2012_03_05"), ArchiveText(archive.day5));
        WriteFile(archiveDir.file("qrm2_2012_03_06"), ArchiveText(archive.day6));
        recordCount = archive.day5.size() + archive.day6.size();
        outDir = out.path() + "/output";
    }

    // The service in its working directory, in UTC.
    std::unique_ptr<ChildProcess> startService()
    {
        return std::unique_ptr<ChildProcess>(
            new ChildProcess("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", workDir.path(),
                                         ProgramPath("steamgen_service"), outDir},
                             {{"TZ", "UTC"}}));
    }

    std::string dayFile(const std::string& day, const std::string& suffix) const
    {
        return outDir + "/qrm2_2012_03/qrm2_2012_03_" + day + suffix;
    }
    std::string plotFile(const std::string& day) const { return outDir + "/qrm2_2012_03_" + day + ".sgplot"; }

    ScopedQueueNames queues;
    TempDir archiveDir;
    TempDir workDir;
    TempDir out;
    std::string outDir;
    std::size_t recordCount = 0;
};

std::string Pid(const ChildProcess& process)
{
    return std::to_string(process.pid());
}

// A record of the archive's steady conditions, sent by the test itself.
CKelvoInput SteadyRecord(int64_t seconds)
{
    CKelvoInput record{};
    record.m_TimeStamp.tv_sec = seconds;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        record.m_values[channel] = SteadyReading(channel);
    }
    return record;
}

// The times of the plot blocks of SG n in a plot file.
std::vector<std::string> PlotTimes(const std::string& plot, int n)
{
    std::vector<std::string> times;
    std::istringstream lines(plot);
    const std::string head = "t" + std::to_string(n) + ";";
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, head.size(), head) == 0) {
            times.push_back(line.substr(head.size()));
        }
    }
    return times;
}

std::string LastLines(const std::string& text, int count)
{
    std::size_t at = text.size();
    for (int i = 0; i <= count && at != std::string::npos && at > 0; ++i) {
        at = text.rfind('\n', at - 1);
    }
    return at == std::string::npos ? text : text.substr(at + 1);
}

TEST_F(WholeJob, EmulationRunUnderTheWatchdogLeavesBothDaysFilesFinished)
{
    ChildProcess drain(ProgramPath("output_drain"), {});
    std::unique_ptr<ChildProcess> service = startService();
    ChildProcess player(ProgramPath("input_player"), {archiveDir.path()});
    ChildProcess watchdog(ProgramPath("process_watchdog"),
                          {Pid(*service), "steamgen_service", Pid(player), "input_player", Pid(drain), "output_drain"});

    // The service has computed the last record once its plot block is there.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(plotFile("06")).find("t4;120\n") != std::string::npos; }))
        << service->output();
    ASSERT_TRUE(player.wait(kTimeout));
    EXPECT_EQ(player.exitStatus(), 0) << player.output();
    // Reaping each ended program lets the watchdog see it gone.
    ASSERT_TRUE(service->wait(kTimeout)) << watchdog.output();
    ASSERT_TRUE(drain.wait(kTimeout));
    ASSERT_TRUE(watchdog.wait(kTimeout));
    EXPECT_EQ(watchdog.exitStatus(), 0);
    EXPECT_EQ(service->exitStatus(), 1) << service->output();
    const std::string console = service->output();
    EXPECT_NE(console.find("Error open file steamgen_init.dat\n"), std::string::npos) << console;
    EXPECT_NE(console.find("Prepare steamgen_selection module\n"), std::string::npos);
    EXPECT_NE(console.find("\n\ninterrupt received\nwriting data to report before exiting, please wait\n"),
              std::string::npos);

    // Day 5, finished at the day change.
    const std::string plot5 = ReadFile(plotFile("05"));
    EXPECT_EQ(plot5.rfind("START\n", 0), 0u);
    EXPECT_EQ(PlotTimes(plot5, 1), (std::vector<std::string>{"86350", "86399"}));
    EXPECT_EQ(PlotTimes(plot5, 3), (std::vector<std::string>{"86399"}));
    EXPECT_EQ(LastLines(plot5, 2), "END\n" + outDir + "/qrm2_2012_03_06.sgplot\n");
    const std::string report5 = ReadFile(dayFile("05", "_KelvoM.kel"));
    EXPECT_EQ(report5.rfind("Отчет модуля перемещений:\n", 0), 0u);
    const DecodedDataFile data5 = DecodeDataFile(ReadFile(dayFile("05", "_KelvoM.dat")));
    EXPECT_EQ(data5.date, "05.03.2012");
    EXPECT_EQ(data5.blocks.size(), 16u);

    // Day 6, finished by the SIGTERM of the watchdog.
    const std::string plot6 = ReadFile(plotFile("06"));
    EXPECT_EQ(plot6.rfind("START\n", 0), 0u);
    EXPECT_EQ(PlotTimes(plot6, 2), (std::vector<std::string>{"0", "60", "120"}));
    EXPECT_NE(plot6.find("t2;60\n20JEC21FT901_XQ01;280\n"), std::string::npos);
    EXPECT_EQ(LastLines(plot6, 2), "END\n" + outDir + "/qrm2_2012_03_06.sgplot\n");

    const std::string report6 = ReadFile(dayFile("06", "_KelvoM.kel"));
    for (const char* alarm : {"20JEA20EK909_XQ01\tCигнализация превышения допустимого поперечного перемещения ПГ-2\n",
                              "20JEA20EK905_XQ01\tCигнализация превышения допустимого продольного перемещения ПГ-2\n",
                              "20JEA20EK903_XQ01\tСигнализация превышения допустимого угола поворота ПГ-2\n"}) {
        EXPECT_NE(report6.find(alarm), std::string::npos) << alarm;
    }
    EXPECT_EQ(CountOf(report6, "0EK9"), 3) << "only SG 2 row 0 was in alarm";
    // The cold-nozzle extremes of day 5 carry over into the report of day 6.
    EXPECT_NE(report6.find("20JEA40FG917_XQ01 (м"), std::string::npos);
    const std::size_t dxd = report6.find("\t2012.03.05_23:59:30\t\t");
    ASSERT_NE(dxd, std::string::npos) << report6;
    EXPECT_EQ(report6.rfind("20JEA40FG91", dxd), report6.rfind('\n', dxd) + 1);

    const DecodedDataFile data6 = DecodeDataFile(ReadFile(dayFile("06", "_KelvoM.dat")));
    EXPECT_EQ(data6.date, "06.03.2012");
    ASSERT_EQ(data6.blocks.size(), 16u);
    const DecodedBlock& movement3 = data6.blocks[2];  // SG 2 row 0
    EXPECT_EQ(movement3.type, 3);
    EXPECT_EQ(movement3.number, 3);
    ASSERT_EQ(movement3.residuals.size(), 1u);
    EXPECT_EQ(movement3.residuals[0].time, 60);
    EXPECT_EQ(movement3.residuals[0].pairs.size(), 3u) << "angle, lateral and squeezing left their limits";
    EXPECT_TRUE(data6.blocks[3].residuals.empty());
}

TEST_F(WholeJob, EveryRecordButThePreparationComesOutWithItsOwnTimeStamp)
{
    const mqd_t output = OpenOutputQueue(O_RDONLY | O_NONBLOCK);
    ASSERT_NE(output, static_cast<mqd_t>(-1)) << std::strerror(errno);
    std::unique_ptr<ChildProcess> service = startService();
    ChildProcess player(ProgramPath("input_player"), {archiveDir.path()});

    std::vector<CKelvoOutput> records;
    auto drainQueue = [&] {
        CKelvoOutput record;
        while (mq_receive(output, reinterpret_cast<char*>(&record), sizeof(record), nullptr) ==
               static_cast<ssize_t>(sizeof(record))) {
            records.push_back(record);
        }
    };
    ASSERT_TRUE(WaitUntil([&] {
        drainQueue();
        return records.size() >= recordCount - 1;
    })) << service->output();
    ASSERT_TRUE(player.wait(kTimeout));
    service->signal(SIGTERM);
    ASSERT_TRUE(service->wait(kTimeout));
    drainQueue();
    mq_close(output);
    EXPECT_EQ(service->exitStatus(), 1);

    const Archive archive = SmallArchive();
    std::vector<int64_t> expected;
    for (const ArchiveBlock& block : archive.day5) {
        expected.push_back(kDay5 + block.second);
    }
    for (const ArchiveBlock& block : archive.day6) {
        expected.push_back(kDay6 + block.second);
    }
    expected.erase(expected.begin());  // the preparation step sends nothing
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CKelvoOutput& record = records[i];
        const int64_t stamp = record.m_TimeStamp.tv_sec;
        SCOPED_TRACE("record at " + std::to_string(stamp));
        EXPECT_EQ(stamp, expected[i]);
        EXPECT_EQ(record.m_TimeStamp.tv_nsec, 0);
        const bool sg3Missing = stamp == kDay5 + 86350;
        EXPECT_EQ(std::isnan(record.m_LateralDisplacement[4]), sg3Missing);
        EXPECT_EQ(std::isnan(record.m_AbsTemperatureHot[2]), sg3Missing);
        EXPECT_EQ(record.m_MCPCorrectnessFlag[2], sg3Missing ? 0 : 1);
        const bool sg2Moved = stamp >= kDay6 + 60 && stamp <= kDay6 + 90;
        EXPECT_EQ(record.m_AlarmsFlag[1], sg2Moved ? 1 : 0);
        EXPECT_EQ(record.m_AlarmsFlag[0], 0);
        EXPECT_EQ(record.m_AbsTemperatureHot[0], 280.0);
        EXPECT_EQ(record.m_AbsTemperatureCold[3], 250.0);
        if (sg2Moved) {
            EXPECT_GT(std::fabs(record.m_LateralDisplacement[2]), 10.0);
        }
    }
}

// The service's other ways out finish the day's files as SIGTERM does.
struct WayOut {
    const char* name;
    bool fatalStep;  // else the input queue delivers a message of the wrong size
    int status;
};

class WholeJobEnd : public WholeJob, public ::testing::WithParamInterface<WayOut> {};

void PrintTo(const WayOut& wayOut, std::ostream* os)
{
    *os << wayOut.name;
}

TEST_P(WholeJobEnd, LeavesTheDaysFilesFinished)
{
    const mqd_t input = OpenInputQueue(O_WRONLY);
    ASSERT_NE(input, static_cast<mqd_t>(-1)) << std::strerror(errno);
    const mqd_t output = OpenOutputQueue(O_RDONLY | O_NONBLOCK);
    ASSERT_NE(output, static_cast<mqd_t>(-1)) << std::strerror(errno);
    std::unique_ptr<ChildProcess> service = startService();

    auto send = [&](const void* message, std::size_t size) {
        ASSERT_EQ(mq_send(input, static_cast<const char*>(message), size, 0), 0) << std::strerror(errno);
    };
    for (int64_t second : {36000, 36010, 36060}) {
        const CKelvoInput record = SteadyRecord(kDay5 + second);
        send(&record, sizeof(record));
    }
    if (GetParam().fatalStep) {
        CKelvoInput record = SteadyRecord(kDay5 + 36070);
        for (int leg = 0; leg < kTemperaturesPerLeg; ++leg) {
            record.m_values[kColdLegChannelStart + kTemperaturesPerLeg + leg] = 401.0;
        }
        send(&record, sizeof(record));
    } else {
        const CKelvoOutput wrongSize{};
        send(&wrongSize, sizeof(wrongSize));
    }
    ASSERT_TRUE(service->wait(kTimeout));
    mq_close(input);
    mq_close(output);
    EXPECT_EQ(service->exitStatus(), GetParam().status) << service->output();

    const std::string plot = ReadFile(plotFile("05"));
    EXPECT_EQ(PlotTimes(plot, 1), (std::vector<std::string>{"36010", "36060"}));
    EXPECT_EQ(LastLines(plot, 2), "END\n" + outDir + "/qrm2_2012_03_05.sgplot\n");
    const std::string report = ReadFile(dayFile("05", "_KelvoM.kel"));
    EXPECT_NE(report.find("20JEA40FG913_XQ01 (мин)\t2012.03.05_10:01:00\t\t"), std::string::npos) << report;
    const DecodedDataFile data = DecodeDataFile(ReadFile(dayFile("05", "_KelvoM.dat")));
    EXPECT_EQ(data.blocks.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, WholeJobEnd,
                         ::testing::Values(WayOut{"ReceiveFailure", false, 0}, WayOut{"FatalStep", true, 1}),
                         [](const ::testing::TestParamInfo<WayOut>& info) { return std::string(info.param.name); });

}  // namespace
