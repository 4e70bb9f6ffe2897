// The live page tells the story of an alarm, in headless Chromium against
// the real recorder fed on a queue of the test's own: while the alarm
// stands its line says ACTIVE with its onset and the peak so far; after its
// return the line stays with its return time; and a recorder restarted on
// the same folder shows the same line and the last hour's trend again, read
// back from its day files, before any new result comes.

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <regex>
#include <string>

#include "records/queue_definition.h"
#include "support/http_get.h"
#include "support/test_support.h"
#include "tools/output_recorder/live_server.h"
#include "tools/steamgen_review/page_browser.h"
#include "tools/tool_test_support.h"

namespace {

constexpr time_t kStart = 1710460800;  // 2024-03-15 00:00:00 UTC, 03:00:00 at the plant (MSK-3)
// Virtual time the page's script gets before the DOM is read: its first
// requests answered and drawn.
constexpr int kPageBudgetMs = 5000;

// SG 2 row 0's lateral displacement: beyond its limit from step 10 to 14,
// farthest at step 11, back from step 15.
double Lateral(int step)
{
    const double excursion[] = {10.5, 12.25, 11.0, 10.2, 10.8};
    return step >= 10 && step < 15 ? excursion[step - 10] : step < 10 ? 5.0 : 6.0;
}

CKelvoOutput Step(int step)
{
    CKelvoOutput record{};
    record.m_TimeStamp = {kStart + 10 * step, 0};
    for (int row = 0; row < kRowCount; ++row) {
        record.m_CorrectnessFlag[row] = 1;
        record.m_LateralDisplacement[row] = 0.5 * row;
        record.m_LongitudinalSqueezing[row] = 0.1;
        record.m_AngleOfRotation[row] = 0.0005;
        record.m_LongitudinalDisplacement[row] = 1.0;
    }
    record.m_LateralDisplacement[2] = Lateral(step);
    record.m_AlarmsFlag[1] = Lateral(step) > 10.0 ? 1 : 0;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        record.m_AbsTemperatureHot[sg] = 290.0;
        record.m_AbsTemperatureCold[sg] = 260.0;
    }
    return record;
}

class LiveStoryPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (InstalledProgram("chromium-headless-shell").empty()) {
            GTEST_SKIP() << "chromium-headless-shell missing: scripts/setup.sh installs it";
        }
        m_queue = OpenOutputQueue(O_WRONLY);
        ASSERT_NE(m_queue, static_cast<mqd_t>(-1)) << std::strerror(errno);
    }
    void TearDown() override
    {
        if (m_queue != static_cast<mqd_t>(-1)) {
            mq_close(m_queue);
        }
    }

    // Starts the recorder on the folder and returns its HTTP port (0: none).
    int startRecorder()
    {
        m_recorder = std::make_unique<ChildProcess>(
            ProgramPath("output_recorder"),
            // Each change on its own step: the story's records are minutes apart.
            std::vector<std::string>{"--listen", "127.0.0.1:0", "--alarm-deadband", "0", "--alarm-on-delay", "0",
                                     "--alarm-off-delay", "0", m_folder},
            std::vector<std::pair<std::string, std::string>>{{"TZ", "MSK-3"}});
        const std::regex serving("output_recorder: serving http://127\\.0\\.0\\.1:(\\d+)/");
        std::smatch match;
        std::string output;
        if (!WaitUntil([&] { return std::regex_search(output = m_recorder->output(), match, serving); },
                       kProcessTimeout)) {
            return 0;
        }
        return std::stoi(match[1].str());
    }
    void stopRecorder()
    {
        m_recorder->signal(SIGTERM);
        ASSERT_TRUE(m_recorder->wait(kProcessTimeout));
        ASSERT_EQ(m_recorder->exitStatus(), 0) << m_recorder->output();
    }
    void send(int first, int end)
    {
        for (int step = first; step < end; ++step) {
            const CKelvoOutput record = Step(step);
            const struct timespec deadline = DeadlineIn(kProcessTimeout);
            ASSERT_EQ(0, mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof record, 0, &deadline))
                << std::strerror(errno);
        }
    }
    // Waits until the recorder's story holds text.
    bool storyHas(int port, const std::string& text)
    {
        return WaitUntil([&] { return HttpGet(port, "/history.json").body.find(text) != std::string::npos; },
                         kProcessTimeout);
    }
    std::string page(int port, const std::string& name)
    {
        std::string dom;
        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
        EXPECT_TRUE(m_browser.dumpServedDom(url, kPageBudgetMs, dom)) << "the browser did not render the page";
        const std::string png = m_profile.file(name + ".png");
        if (std::getenv("STEAMGEN_SCREENSHOTS") != nullptr && m_browser.screenshotServed(url, kPageBudgetMs, png,
                                                                                         "1920,2200")) {
            page_browser::KeepScreenshot(png, "live_page_" + name + ".png");
        }
        return dom;
    }

    ScopedQueueNames m_queues;
    TempDir m_dir;
    std::string m_folder = m_dir.file("results");
    TempDir m_profile;
    page_browser::Browser m_browser{InstalledProgram("chromium-headless-shell"), m_profile.path()};
    mqd_t m_queue = static_cast<mqd_t>(-1);
    std::unique_ptr<ChildProcess> m_recorder;
};

// The start tag of the alarm list's line of SG 2 row 0 lateral, or empty.
std::string AlarmLine(const std::string& dom)
{
    const std::vector<std::string> lines = page_browser::Matches(
        dom, "(<tr data-sg=\"2\" data-row=\"0\" data-quantity=\"lateral\"[^>]*>)");
    return lines.size() == 1 ? lines[0] : "found " + std::to_string(lines.size()) + " lines";
}

TEST_F(LiveStoryPage, AnAlarmWhileItStandsAfterItsReturnAndAfterARestart)
{
    const int port = startRecorder();
    ASSERT_GT(port, 0) << m_recorder->output();
    const bool charts = FileExists(CLiveServer::kPlotLibraryPath);

    send(0, 14);
    ASSERT_TRUE(storyHas(port, "\"active\":true")) << m_recorder->output();
    auto results = [&](int p) { return HttpGet(p, "/state.json").body.find("\"results\":14,") != std::string::npos; };
    ASSERT_TRUE(WaitUntil([&] { return results(port); }, kProcessTimeout));
    const std::string during = page(port, "during_alarm");
    EXPECT_EQ(AlarmLine(during),
              "<tr data-sg=\"2\" data-row=\"0\" data-quantity=\"lateral\" data-state=\"active\" "
              "data-onset=\"2024-03-15T03:01:40+03:00\" data-peak=\"12.25\" "
              "data-peak-time=\"2024-03-15T03:01:50+03:00\" data-return=\"\">")
        << during;
    EXPECT_NE(during.find(">ACTIVE</span>"), std::string::npos);
    EXPECT_NE(during.find(">still active</td>"), std::string::npos);
    EXPECT_EQ(page_browser::Attribute(during, "trend-lateral", "data-points"), "14");
    if (charts) {
        EXPECT_EQ(page_browser::Attribute(during, "trend-lateral", "data-drawn"), "1") << during;
        EXPECT_NE(during.find("dygraph-axis-label"), std::string::npos) << "the chart has its axes";
    }

    send(14, 30);
    ASSERT_TRUE(storyHas(port, "\"return\":\"2024-03-15T03:02:30+03:00\"")) << m_recorder->output();
    const std::string returned = page(port, "after_return");
    const std::string line =
        "<tr data-sg=\"2\" data-row=\"0\" data-quantity=\"lateral\" data-state=\"returned\" "
        "data-onset=\"2024-03-15T03:01:40+03:00\" data-peak=\"12.25\" "
        "data-peak-time=\"2024-03-15T03:01:50+03:00\" data-return=\"2024-03-15T03:02:30+03:00\">";
    EXPECT_EQ(AlarmLine(returned), line) << returned;
    EXPECT_NE(returned.find("50 s"), std::string::npos) << "how long it lasted";
    EXPECT_EQ(returned.find(">ACTIVE</span>"), std::string::npos);
    EXPECT_TRUE(std::regex_search(returned, std::regex("id=\"sg2\"[^>]*data-state=\"normal\"")));

    stopRecorder();
    const int again = startRecorder();
    ASSERT_GT(again, 0) << m_recorder->output();
    const std::string restarted = page(again, "after_restart");
    EXPECT_EQ(AlarmLine(restarted), line) << restarted;
    EXPECT_EQ(page_browser::Attribute(restarted, "trend-lateral", "data-points"), "30");
    if (charts) {
        EXPECT_EQ(page_browser::Attribute(restarted, "trend-rotation", "data-drawn"), "1");
    }
    EXPECT_EQ(HttpGet(again, "/state.json").body.find("\"results\":0,"), 0u + std::string("{").size())
        << "nothing new came: the story is the files'";
    stopRecorder();
}

}  // namespace
