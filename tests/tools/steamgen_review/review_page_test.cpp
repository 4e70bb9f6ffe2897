// The offline page in a real browser: headless Chromium opens the pages of a
// real emulation from disk with its network switched off; the rendered DOM
// must hold every day, every alarm episode and every plot, loaded; and a
// screenshot of a day must not be blank.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulation_run.h"
#include "support/test_support.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

constexpr double kEmulationTimeout = 600.0;
// A browser start on a loaded two-core machine under the sanitizers.
constexpr double kBrowserTimeout = 180.0;

// The program of that name on PATH, or empty.
std::string FindOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

class Browser {
public:
    Browser(const std::string& program, const std::string& profile) : m_program(program), m_profile(profile) {}

    // What the browser makes of the page once it has loaded: its DOM, or a
    // screenshot into png.
    bool dumpDom(const std::string& page, std::string& dom) { return run({"--dump-dom"}, page, &dom); }
    bool screenshot(const std::string& page, const std::string& png)
    {
        return run({"--window-size=1400,2400", "--screenshot=" + png}, page, nullptr);
    }

private:
    bool run(const std::vector<std::string>& what, const std::string& page, std::string* dom)
    {
        // The network is off: no background traffic of the browser, and no
        // name resolves, so a page that needed anything from outside would
        // show it missing.
        std::vector<std::string> args = {"-c",
                                         "exec \"$0\" \"$@\" 2>/dev/null",
                                         m_program,
                                         "--headless",
                                         "--no-sandbox",
                                         "--disable-gpu",
                                         "--disable-quic",
                                         "--no-first-run",
                                         "--disable-background-networking",
                                         "--disable-component-update",
                                         "--disable-sync",
                                         "--host-resolver-rules=MAP * ~NOTFOUND",
                                         "--user-data-dir=" + m_profile + "/" + std::to_string(m_runs++)};
        args.insert(args.end(), what.begin(), what.end());
        args.push_back("file://" + page);
        ChildProcess browser("/bin/sh", args);
        if (!browser.wait(kBrowserTimeout) || browser.exitStatus() != 0) {
            return false;
        }
        if (dom != nullptr) {
            *dom = browser.output();
        }
        return true;
    }

    std::string m_program;
    std::string m_profile;
    int m_runs = 0;
};

std::vector<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
        found.push_back(it->str());
    }
    return found;
}

TEST(ReviewPage, BrowserShowsEveryDayEpisodeAndPlotWithoutNetwork)
{
    const std::string chromium = FindOnPath("chromium-headless-shell");
    if (chromium.empty() || FindOnPath("gnuplot").empty()) {
        GTEST_SKIP() << "chromium-headless-shell or gnuplot missing: scripts/setup.sh installs them";
    }
    TempDir dir;
    ScopedQueueNames queues;
    const EmulationRun run = RunSynthesizedEmulation(dir.path(), "compact", 10, kEmulationTimeout);
    ASSERT_TRUE(run.ok) << run.failure;
    const std::string output = dir.file("output");
    const std::string pages = dir.file("page");

    std::vector<std::string> args = {"steamgen_review", "--html", pages, output};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(ReviewMain(static_cast<int>(argv.size()), argv.data(), out, err), kReviewSuccess) << err.str();
    EXPECT_NE(out.str().find("page: " + pages + "/index.html\n"), std::string::npos) << out.str();

    // What the pages must show: the days and episodes the review finds.
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(output, folder, error)) << error;
    ASSERT_EQ(folder.days.size(), 2u);
    Browser browser(chromium, dir.file("profile"));

    std::string index;
    ASSERT_TRUE(browser.dumpDom(pages + "/index.html", index));
    std::size_t episodes = 0;
    for (const DayFiles& files : folder.days) {
        SCOPED_TRACE(files.date);
        const DayReview day = ReviewDay(LoadDay(files));
        EXPECT_NE(index.find("<tr class=\"day\" data-date=\"" + day.date + "\">"), std::string::npos) << index;
        EXPECT_NE(index.find("<a href=\"" + day.prefix + ".html\">" + day.date + "</a>"), std::string::npos);

        const std::string source = ReadFile(pages + "/" + day.prefix + ".html");
        EXPECT_EQ(source.find("://"), std::string::npos) << "the page needs nothing from a network";
        std::string dom;
        ASSERT_TRUE(browser.dumpDom(pages + "/" + day.prefix + ".html", dom));
        EXPECT_NE(dom.find("<h1 class=\"day\" data-date=\"" + day.date + "\">"), std::string::npos);
        EXPECT_EQ(Matches(dom, "<tr class=\"episode\"").size(), day.episodes.size());
        for (const AlarmEpisode& episode : day.episodes) {
            const std::string row = "<tr class=\"episode\" data-sg=\"" + std::to_string(episode.sg) +
                                    "\" data-row=\"" + std::to_string(episode.row) + "\" data-quantity=\"" +
                                    QuantityName(episode.quantity) + "\" data-onset=\"" + ClockTime(episode.onset) +
                                    "\">";
            EXPECT_NE(dom.find(row), std::string::npos) << row;
            EXPECT_NE(dom.find(episode.code()), std::string::npos);
        }
        episodes += day.episodes.size();

        // The overview and one plot per SG, each loaded by the browser.
        const std::vector<std::string> images = Matches(dom, "<img class=\"plot[^>]*>");
        EXPECT_EQ(images.size(), 5u);
        for (const std::string& image : images) {
            EXPECT_NE(image.find("data-loaded=\"yes\""), std::string::npos) << image;
        }
        EXPECT_NE(dom.find("<body data-plots-checked=\"5\">"), std::string::npos);
    }
    EXPECT_EQ(episodes, 6u) << "the compact story's lateral, squeezing and rotation alarms, two rows each";

    // A screenshot of the first day against one of an empty page: a page
    // with its tables and plots compresses far worse than a blank one.
    const std::string blankPage = dir.file("blank.html");
    WriteFile(blankPage, "<!DOCTYPE html><html><body></body></html>\n");
    ASSERT_TRUE(browser.screenshot(blankPage, dir.file("blank.png")));
    ASSERT_TRUE(browser.screenshot(pages + "/" + folder.days[0].prefix + ".html", dir.file("day.png")));
    const std::size_t blank = ReadFile(dir.file("blank.png")).size();
    const std::size_t shown = ReadFile(dir.file("day.png")).size();
    EXPECT_EQ(ReadFile(dir.file("day.png")).compare(1, 3, "PNG"), 0);
    EXPECT_GT(shown, 10 * blank) << shown << " bytes against " << blank << " of an empty page";
}

}  // namespace
