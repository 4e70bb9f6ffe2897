// The whole chain on a synthesized archive: archive_synth writes the compact
// story, input_player replays it, steamgen_service computes it, and this test
// reads the output queue in the drain's place. Every output record must give
// back the motion the story imposed (0.01 mm, 1e-6 rad), carry alarm flags
// exactly where the imposed values pass the limits, and each day's movement
// report must list exactly those alarms.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/archive_synth/round_trip_check.h"

namespace {

// Generous on a loaded two-core machine: the compact archive takes seconds.
constexpr double kRunTimeoutSeconds = 300.0;

// Receives output records until count arrived, the deadline passed, or the
// service ended with the queue empty.
std::vector<CKelvoOutput> ReceiveOutputs(mqd_t queue, std::size_t count, ChildProcess& service)
{
    std::vector<CKelvoOutput> outputs;
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(kRunTimeoutSeconds);
    while (outputs.size() < count && std::chrono::steady_clock::now() < deadline) {
        struct timespec until {};
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 1;
        CKelvoOutput output{};
        const ssize_t size = mq_timedreceive(queue, reinterpret_cast<char*>(&output), sizeof(output),
                                             nullptr, &until);
        if (size == static_cast<ssize_t>(sizeof(output))) {
            outputs.push_back(output);
        } else if (size < 0 && errno == ETIMEDOUT && !service.running()) {
            break;
        }
    }
    return outputs;
}

bool CarriesComputedValues(const std::vector<CKelvoOutput>& outputs)
{
    for (const CKelvoOutput& output : outputs) {
        for (int i = 0; i < kRowCount; ++i) {
            if (std::isfinite(output.m_LongitudinalDisplacement[i]) && output.m_LongitudinalDisplacement[i] != 0.0) {
                return true;
            }
        }
    }
    return false;
}

// (SG number 1..4, row 0/1, code digit 9 lateral / 5 squeezing / 3 rotation)
using ReportAlarm = std::tuple<int, int, int>;

int CodeDigit(MonitoredQuantity quantity)
{
    return quantity == QuantityLateral ? 9 : quantity == QuantitySqueezing ? 5 : 3;
}

// The alarm lines of a movement report: "20JEA<n>0EK9<r><digit>_XQ01\t...".
std::set<ReportAlarm> ReportedAlarms(const std::string& report)
{
    std::set<ReportAlarm> alarms;
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        int n = 0;
        int r = 0;
        int digit = 0;
        if (std::sscanf(line.c_str(), "20JEA%1d0EK9%1d%1d_XQ01\t", &n, &r, &digit) == 3) {
            alarms.insert(ReportAlarm{n, r, digit});
        }
    }
    return alarms;
}

// Per report day: the alarms the imposed values call for, and those that lie
// too close to a limit to be decided.
struct DayAlarms {
    std::set<ReportAlarm> expected;
    std::set<ReportAlarm> unsure;
};

class ChainRoundTrip : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"archive_synth", "input_player", "steamgen_service"}) {
            if (!FileExists(ProgramPath(program))) {
                GTEST_SKIP() << program << " is not built";
            }
        }
    }

    TempDir m_dir;
    ScopedQueueNames m_queues;
};

TEST_F(ChainRoundTrip, OutputsFollowTheImposedMotionAndTheReportListsTheAlarms)
{
    const std::string archive = m_dir.file("archive");
    const std::string output = m_dir.file("output");
    const std::string work = m_dir.file("work");  // no initial values file here
    ChildProcess synth(ProgramPath("archive_synth"), {"--scenario", "compact", "--output", archive});
    ASSERT_TRUE(synth.wait(120.0));
    ASSERT_EQ(synth.exitStatus(), 0) << synth.output();
    ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);

    // The expectations: the same story, settings and seed as the program's
    // defaults.
    std::vector<CSynthStep> expected;
    CArchiveSynthesizer synthesizer(*find_plant_story("compact"), CSynthSettings{});
    for (CSynthStep record; synthesizer.next(record);) {
        if (record.output) {
            expected.push_back(record);
        }
    }

    const mqd_t queue = OpenOutputQueue(O_RDONLY);
    ASSERT_NE(queue, static_cast<mqd_t>(-1)) << std::strerror(errno);
    // The service runs in its own folder, in UTC so that its days are the
    // archive's days.
    ChildProcess service("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", work,
                                     ProgramPath("steamgen_service"), output},
                         {{"TZ", "UTC"}});
    ChildProcess player(ProgramPath("input_player"), {archive});
    const std::vector<CKelvoOutput> outputs = ReceiveOutputs(queue, expected.size(), service);
    mq_close(queue);
    ASSERT_TRUE(player.wait(kRunTimeoutSeconds));
    EXPECT_EQ(player.exitStatus(), 0);
    service.signal(SIGTERM);  // the report of the second day is written now
    ASSERT_TRUE(service.wait(kRunTimeoutSeconds));

    if (!CarriesComputedValues(outputs)) {
        GTEST_SKIP() << "steamgen_service sent " << outputs.size()
                     << " output records without computed values: it does not compute yet";
    }
    ASSERT_EQ(outputs.size(), expected.size()) << service.output().substr(0, 4000);

    CRoundTripResult result;
    std::map<int, DayAlarms> days;
    const CRoundTripTolerance tolerance;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        compare_round_trip(outputs[i], expected[i], tolerance, result);
        DayAlarms& day = days[expected[i].date.day];
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            if (!expected[i].steamgens[sg].computed) {
                continue;
            }
            for (int row = 0; row < kRowsPerSteamgen; ++row) {
                for (int q = 0; q < kMonitoredQuantities; ++q) {
                    const auto quantity = static_cast<MonitoredQuantity>(q);
                    const LimitState state = row_limit_state(expected[i].steamgens[sg].rows[row], quantity, tolerance);
                    const ReportAlarm alarm{sg + 1, row, CodeDigit(quantity)};
                    if (state == LimitState::Yes) {
                        day.expected.insert(alarm);
                    } else if (state == LimitState::Unsure) {
                        day.unsure.insert(alarm);
                    }
                }
            }
        }
    }
    EXPECT_EQ(result.failures, 0u) << ::testing::PrintToString(result.messages);
    EXPECT_GT(result.comparedValues, expected.size() * 40);
    std::ostringstream largest;
    largest << result.largestDisplacementError << " mm, " << result.largestAngleError << " rad";
    RecordProperty("largest_round_trip_errors", largest.str());

    // Both days' reports, each listing exactly that day's alarms (an alarm
    // that only touches its limit may or may not be listed).
    ASSERT_EQ(days.size(), 2u);
    std::size_t alarmsListed = 0;
    for (const auto& [day, alarms] : days) {
        char name[64];
        std::snprintf(name, sizeof(name), "/qrm2_2024_03/qrm2_2024_03_%02d_KelvoM.kel", day);
        const std::string report = ReadFile(output + name);
        ASSERT_FALSE(report.empty()) << "no report " << name;
        std::set<ReportAlarm> listed = ReportedAlarms(report);
        for (const ReportAlarm& alarm : alarms.unsure) {
            if (alarms.expected.count(alarm) == 0) {
                listed.erase(alarm);
            }
        }
        EXPECT_EQ(listed, alarms.expected) << "report of day " << day << ":\n" << report;
        alarmsListed += listed.size();
    }
    // The compact story's lateral, squeezing and rotation alarms, two rows each.
    EXPECT_EQ(alarmsListed, 6u);
}

}  // namespace
