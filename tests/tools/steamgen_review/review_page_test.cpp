// The offline pages in a real browser, as an engineer uses them: headless
// Chromium opens the pages of the plant scenario's two days from disk, from a
// copy of the page folder in another place, with its network switched off.
// The charts must draw; a link zooms them to the SG 3 squeezing onset, which
// is found to its second; the cursor put on that onset reads its value; and
// screenshots of a day, of the zoom and of the trend must not be blank.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "page_browser.h"
#include "support/emulation_run.h"
#include "support/test_support.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

using page_browser::Attribute;
using page_browser::Browser;
using page_browser::Matches;

constexpr double kEmulationTimeout = 600.0;
// Coloured pixels of a chart that drew its curves (its axes and grid are
// grey and count for nothing).
constexpr int kLeastPainted = 2000;
const char* const kCharts[] = {"lateral", "squeezing", "rotation"};

int Painted(const std::string& dom, const std::string& id)
{
    return std::atoi(Attribute(dom, id, "data-painted").c_str());
}

// Every chart of a page drew.
void ExpectChartsDrawn(const std::string& dom, const std::string& idPrefix)
{
    EXPECT_NE(dom.find("data-charts=\"12\""), std::string::npos);
    for (int sg = 1; sg <= 4; ++sg) {
        for (const char* quantity : kCharts) {
            const std::string id = idPrefix + "sg" + std::to_string(sg) + "-" + quantity;
            EXPECT_GT(Painted(dom, id), kLeastPainted) << id;
        }
    }
}

// A screenshot far from blank: a page with its charts compresses far worse
// than an empty one of the same size.
void ExpectScreenshot(Browser& browser, const TempDir& dir, const std::string& page, const std::string& hash,
                      const std::string& name, const std::string& size)
{
    const std::string blankPage = dir.file("blank.html");
    WriteFile(blankPage, "<!DOCTYPE html><html><body></body></html>\n");
    ASSERT_TRUE(browser.screenshot(blankPage, "", dir.file("blank.png"), size));
    const std::size_t blank = ReadFile(dir.file("blank.png")).size();
    const std::string png = dir.file(name);
    ASSERT_TRUE(browser.screenshot(page, hash, png, size)) << name;
    const std::string shown = ReadFile(png);
    EXPECT_EQ(shown.compare(1, 3, "PNG"), 0) << name;
    EXPECT_GT(shown.size(), 10 * blank) << name << ": " << shown.size() << " bytes against " << blank;
    page_browser::KeepScreenshot(png, name);
}

TEST(ReviewPage, PlantDaysDrawOfflineAndZoomToTheSecondOfAnOnset)
{
    const std::string chromium = page_browser::FindOnPath("chromium-headless-shell");
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium-headless-shell missing: scripts/setup.sh installs it";
    }
    TempDir dir;
    ScopedQueueNames queues;
    const EmulationRun run = RunSynthesizedEmulation(dir.path(), "plant", 0, kEmulationTimeout);
    ASSERT_TRUE(run.ok) << run.failure;
    const std::string output = dir.file("output");
    const std::string written = dir.file("page");

    ScopedTimeZone zone("UTC0");  // the emulation runs the service in UTC
    std::vector<std::string> args = {"steamgen_review", "--html", written, output};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(ReviewMain(static_cast<int>(argv.size()), argv.data(), out, err), kReviewSuccess) << err.str();
    EXPECT_NE(out.str().find("page: " + written + "/index.html\n"), std::string::npos) << out.str();

    // The folder as mailed: copied elsewhere, the original gone.
    const std::string pages = dir.file("moved/review");
    std::filesystem::create_directories(dir.file("moved"));
    std::filesystem::copy(written, pages, std::filesystem::copy_options::recursive);
    std::filesystem::remove_all(written);

    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(output, folder, error)) << error;
    ASSERT_EQ(folder.days.size(), 2u);
    Browser browser(chromium, dir.file("profile"));

    std::string index;
    ASSERT_TRUE(browser.dumpDom(pages + "/index.html", "", index));
    for (const DayFiles& files : folder.days) {
        SCOPED_TRACE(files.date);
        const DayReview day = ReviewDay(LoadDay(files));
        EXPECT_NE(index.find("<tr class=\"day\" data-date=\"" + day.date + "\">"), std::string::npos) << index;
        const std::string source = ReadFile(pages + "/" + day.prefix + ".html");
        EXPECT_EQ(source.find("://"), std::string::npos) << "the page needs nothing from a network";
        std::string dom;
        ASSERT_TRUE(browser.dumpDom(pages + "/" + day.prefix + ".html", "", dom));
        EXPECT_EQ(dom.find("plots-missing"), std::string::npos);
        EXPECT_EQ(Matches(dom, "<tr class=\"episode\"").size(), day.episodes.size());
        for (const AlarmEpisode& episode : day.episodes) {
            EXPECT_NE(dom.find(episode.code()), std::string::npos);
        }
        ExpectChartsDrawn(dom, "");
    }

    // Day 2: the squeezing of SG 3 leaves its range at 10:06:20.
    const DayReview day2 = ReviewDay(LoadDay(folder.days[1]));
    const AlarmEpisode* onset = nullptr;
    for (const AlarmEpisode& episode : day2.episodes) {
        if (episode.sg == 3 && episode.row == 0 && episode.quantity == ReportQuantity::Squeezing) {
            onset = &episode;
        }
    }
    ASSERT_NE(onset, nullptr);
    ASSERT_EQ(ClockTime(onset->onset), "10:06:20");
    const std::string page = pages + "/" + day2.prefix + ".html";
    const std::string chart = "sg3-squeezing";

    // Zoomed in step by step: the quarter hour shows the onset, and a window
    // of one second holds it only where that second is 10:06:20.
    struct Zoom {
        const char* from;
        const char* to;
        bool holdsOnset;
    } const zooms[] = {
        {"10:00:00", "10:15:00", true},
        {"10:06:15", "10:06:25", true},
        {"10:06:19.5", "10:06:20.5", true},
        {"10:06:18.5", "10:06:19.5", false},
        {"10:06:20.5", "10:06:21.5", false},
    };
    for (const Zoom& zoom : zooms) {
        SCOPED_TRACE(std::string(zoom.from) + " to " + zoom.to);
        std::string dom;
        ASSERT_TRUE(browser.dumpDom(page, std::string("#from=") + zoom.from + "&to=" + zoom.to, dom));
        EXPECT_EQ(Attribute(dom, chart, "data-window"), std::string(zoom.from) + "-" + zoom.to);
        EXPECT_EQ(Attribute(dom, "sg1-rotation", "data-window"), std::string(zoom.from) + "-" + zoom.to)
            << "every chart follows the zoom";
        const std::string inView = Attribute(dom, chart, "data-onsets-in-view");
        EXPECT_EQ(inView.find("10:06:20 row 0") != std::string::npos, zoom.holdsOnset) << inView;
        EXPECT_EQ(Attribute(dom, "sg1-rotation", "data-onsets-in-view"), "");
        EXPECT_GT(Painted(dom, chart), 0);
    }
    // The axis of the ten seconds names the onset's second.
    std::string tenSeconds;
    ASSERT_TRUE(browser.dumpDom(page, "#from=10:06:15&to=10:06:25", tenSeconds));
    EXPECT_NE(page_browser::Inside(tenSeconds, chart, "sg3-rotation").find(">10:06:20</div>"), std::string::npos);

    // The cursor on the onset, as the episode table's link puts it: the
    // read-out gives the second and the registered value.
    std::string cursor;
    ASSERT_TRUE(browser.dumpDom(page, "#sg=3&quantity=squeezing&at=10:06:20", cursor));
    EXPECT_EQ(Attribute(cursor, "cursor", "data-sg"), "3");
    EXPECT_EQ(Attribute(cursor, "cursor", "data-quantity"), "squeezing");
    EXPECT_EQ(Attribute(cursor, "cursor", "data-time"), "10:06:20");
    const std::vector<std::string> read =
        Matches(Attribute(cursor, "cursor", "data-values"), "alarm onset (-?[0-9.]+) mm");
    ASSERT_EQ(read.size(), 1u) << Attribute(cursor, "cursor", "data-values");
    EXPECT_NEAR(std::stod(read[0]), onset->onsetValue, 1e-5 * std::abs(onset->onsetValue));
    EXPECT_NE(ReadFile(page).find("href=\"#sg=3&amp;quantity=squeezing&amp;at=10:06:20\""), std::string::npos)
        << "the episode's onset links there";

    std::string trend;
    ASSERT_TRUE(browser.dumpDom(pages + "/trend.html", "", trend));
    ExpectChartsDrawn(trend, "trend-");

    ExpectScreenshot(browser, dir, page, "", "review_day_" + day2.date.substr(0, 4) + "_" + day2.date.substr(5, 2) +
                                                 "_" + day2.date.substr(8, 2) + ".png", "1400,2400");
    ExpectScreenshot(browser, dir, page, "#from=10:04:00&to=10:09:00&sg=3&quantity=squeezing&at=10:06:20",
                     "review_day_zoom_onset.png", "1400,1250");
}

}  // namespace
