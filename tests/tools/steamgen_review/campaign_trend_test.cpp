// A fuel campaign through the whole monitor: archive_synth's campaign (35
// days at its record a minute, SG 3's lateral displacement creeping 0.35 mm
// a day from day 2 until it crosses +10 mm on day 29) replayed by
// ./emulate.sh, then reviewed over all its days. The trend must name the
// creep of SG 3 weeks before its alarm, and nothing else: the outage, the
// trip and the heat-ups are no creep. The crossing itself, whose per-step
// flags chatter on the limit, is one alarm episode per row, told once by the
// recorder and at the same second by the review.
// Its trend page, opened offline in a headless browser, draws every chart and
// marks the day the creep was named on SG 3's lateral displacement.

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "page_browser.h"
#include "support/test_support.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/drift_finder.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/time_of_day.h"
#include "tools/tool_test_support.h"

namespace {

// 35 days at a record a minute: some 50,000 records through the chain;
// generous for a loaded machine and the sanitizer build.
constexpr double kCampaignTimeout = 900.0;
const char* const kFirstDay = "2024-03-14";
constexpr int kCreepCrossesOnDay = 29;

std::string BuildDir()
{
    const std::string bin = STEAMGEN_BIN_DIR;
    return bin.substr(0, bin.rfind('/'));
}

TEST(CampaignTrend, CreepOfSteamGenerator3IsNamedWeeksBeforeItsAlarm)
{
    TempDir dir;
    ChildProcess synth(ProgramPath("archive_synth"),
                       {"--scenario", "campaign", "--output", dir.file("archive")});
    ASSERT_TRUE(synth.wait(kProcessTimeout));
    ASSERT_EQ(synth.exitStatus(), 0) << synth.output();
    const std::string out = dir.file("out");
    ChildProcess emulation("/bin/bash", {std::string(STEAMGEN_SOURCE_DIR) + "/emulate.sh", dir.file("archive"), out},
                           {{"STEAMGEN_BUILD_DIR", BuildDir()}});
    ASSERT_TRUE(emulation.wait(kCampaignTimeout));
    ASSERT_EQ(emulation.exitStatus(), 0) << emulation.output();

    std::vector<std::string> args = {"steamgen_review", "--trend", "--csv", dir.file("tables"), "--html",
                                     dir.file("page"), out};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    std::ostringstream text;
    std::ostringstream err;
    ScopedTimeZone zone("UTC0");  // emulate.sh runs the service in UTC
    ASSERT_EQ(ReviewMain(static_cast<int>(argv.size()), argv.data(), text, err), kReviewSuccess) << err.str();
    const std::string trend = text.str();

    // Both rows of SG 3 and only they: "SG 3 row R lateral creeping toward
    // +10 mm: named DATE ... first alarm DATE".
    const std::regex creep(R"(  SG (\d) row (\d) (\S+) creeping toward ([-+][\d.]+) mm: named (\d{4}-\d{2}-\d{2}).*first alarm (\d{4}-\d{2}-\d{2})\n)");
    const std::string alarmDay = DateOfDayNumber(DayNumber(kFirstDay) + kCreepCrossesOnDay);
    std::vector<std::string> rows;
    for (std::sregex_iterator it(trend.begin(), trend.end(), creep), end; it != end; ++it) {
        const std::smatch& match = *it;
        EXPECT_EQ(match[1], "3") << match[0];
        EXPECT_EQ(match[3], "lateral") << match[0];
        EXPECT_EQ(match[4], "+10") << match[0];
        EXPECT_EQ(match[6], alarmDay) << match[0];
        EXPECT_GE(DayNumber(match[6]) - DayNumber(match[5]), 14) << "named two weeks or more before the alarm: " << match[0];
        rows.push_back(match[2]);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"0", "1"})) << trend;
    EXPECT_EQ(trend.find("creeping toward", trend.find("creeping toward", trend.find("creeping toward") + 1) + 1),
              std::string::npos)
        << "no other creep named:\n"
        << trend;

    // The table carries the creep day by day: SG 3 row 0's daily maximum of
    // the lateral displacement, in trend.csv, grows past the limit.
    std::istringstream csv(ReadFile(dir.file("tables/trend.csv")));
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line.rfind("date,state,sg,row,quantity,unit,lower_limit,upper_limit,max,max_time,", 0), 0u) << line;
    int days = 0;
    std::string firstPast;
    while (std::getline(csv, line)) {
        if (line.find(",3,0,lateral,mm,") == std::string::npos) {
            continue;
        }
        ++days;
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) {
            cells.push_back(cell);
        }
        if (firstPast.empty() && !cells[8].empty() && std::stod(cells[8]) > 10.0) {
            firstPast = cells[0];
        }
    }
    EXPECT_EQ(days, 35);
    EXPECT_EQ(firstPast, alarmDay);

    // The crossing on its day: the recorder's onset events of SG 3's lateral
    // displacement (its log: the events as lines), one per row and no return
    // while the creep stays beyond; the review's episodes at the same seconds.
    const std::regex event("^" + alarmDay + R"(T(\d\d:\d\d:\d\d)\+00:00 SG 3 row (\d) lateral displacement (.*))");
    std::map<int, std::vector<std::string>> onsets;
    int returns = 0;
    for (const std::string& logLine : SplitLines(ReadFile(out + "/logs/output_recorder.log"))) {
        std::smatch match;
        if (std::regex_match(logLine, match, event)) {
            if (match[3].str().find("beyond its limit") != std::string::npos) {
                onsets[std::stoi(match[2])].push_back(match[1]);
            } else {
                ++returns;
            }
        }
    }
    EXPECT_EQ(returns, 0);
    ASSERT_EQ(onsets.size(), 2u);
    OutputFolder folder;
    std::string scanError;
    ASSERT_TRUE(ScanOutputFolder(out, folder, scanError)) << scanError;
    for (const DayFiles& files : folder.days) {
        if (files.date != alarmDay) {
            continue;
        }
        const DayReview day = ReviewDay(LoadDay(files));
        int episodes = 0;
        for (const AlarmEpisode& episode : day.episodes) {
            if (episode.sg != 3 || episode.quantity != ReportQuantity::Lateral) {
                continue;
            }
            ++episodes;
            ASSERT_EQ(onsets[episode.row].size(), 1u) << "row " << episode.row;
            EXPECT_EQ(ClockTime(episode.onset), onsets[episode.row][0]) << "row " << episode.row;
            EXPECT_FALSE(episode.ended) << "row " << episode.row;
        }
        EXPECT_EQ(episodes, 2);
    }

    const std::string chromium = page_browser::FindOnPath("chromium-headless-shell");
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium-headless-shell missing: scripts/setup.sh installs it";
    }
    page_browser::Browser browser(chromium, dir.file("profile"));
    std::string dom;
    ASSERT_TRUE(browser.dumpDom(dir.file("page/trend.html"), "", dom));
    EXPECT_NE(dom.find("data-charts=\"12\""), std::string::npos);
    for (const char* chart : {"trend-sg1-lateral", "trend-sg3-lateral", "trend-sg4-rotation"}) {
        EXPECT_GT(std::atoi(page_browser::Attribute(dom, chart, "data-painted").c_str()), 2000) << chart;
    }
    EXPECT_NE(page_browser::Attribute(dom, "trend-sg3-lateral", "data-creeps").find("rows 0, 1 creep named"),
              std::string::npos);
    EXPECT_EQ(page_browser::Attribute(dom, "trend-sg1-lateral", "data-creeps"), "");
    const std::string png = dir.file("review_trend_campaign.png");
    ASSERT_TRUE(browser.screenshot(dir.file("page/trend.html"), "#sg=3", png, "1400,1500"));
    EXPECT_GT(ReadFile(png).size(), 100000u) << "a trend page with its charts";
    page_browser::KeepScreenshot(png, "review_trend_campaign.png");
}

}  // namespace
