// Headless Chromium as a person's browser for the project's pages: it opens a
// page from disk (or from a local server) with its network switched off and gives back the DOM once
// the page has drawn, or a screenshot. What a page's charts show is read
// from the attributes its drawing script keeps on their elements.

#ifndef STEAMGEN_TESTS_TOOLS_STEAMGEN_REVIEW_PAGE_BROWSER_H
#define STEAMGEN_TESTS_TOOLS_STEAMGEN_REVIEW_PAGE_BROWSER_H

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace page_browser {

// A browser start on a loaded two-core machine under the sanitizers.
constexpr double kBrowserTimeout = 180.0;

// The program of that name on PATH, or empty.
inline std::string FindOnPath(const std::string& program)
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

    // The DOM of page (a path; hash: "#..." or empty) once it has loaded.
    bool dumpDom(const std::string& page, const std::string& hash, std::string& dom)
    {
        return run({"--dump-dom"}, page + hash, &dom);
    }
    bool screenshot(const std::string& page, const std::string& hash, const std::string& png,
                    const std::string& size = "1400,2400")
    {
        return run({"--window-size=" + size, "--hide-scrollbars", "--screenshot=" + png}, page + hash, nullptr);
    }

    // A page served over HTTP (url), once its script has run budgetMs of its
    // own time: long enough for its first requests to be answered and drawn.
    bool dumpServedDom(const std::string& url, int budgetMs, std::string& dom)
    {
        return run({"--virtual-time-budget=" + std::to_string(budgetMs), "--dump-dom"}, url, &dom, false);
    }
    bool screenshotServed(const std::string& url, int budgetMs, const std::string& png,
                          const std::string& size = "1400,2400")
    {
        return run({"--virtual-time-budget=" + std::to_string(budgetMs), "--window-size=" + size,
                    "--hide-scrollbars", "--screenshot=" + png},
                   url, nullptr, false);
    }

private:
    bool run(const std::vector<std::string>& what, const std::string& page, std::string* dom, bool file = true)
    {
        // The network is off: no background traffic of the browser, and no
        // name resolves, so a page that needed anything from outside would
        // show it missing. A served page is asked for by its address.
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
                                         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                         "--user-data-dir=" + m_profile + "/" + std::to_string(m_runs++)};
        args.insert(args.end(), what.begin(), what.end());
        args.push_back(file ? "file://" + page : page);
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

inline std::vector<std::string> Matches(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (std::sregex_iterator it(text.begin(), text.end(), expression), end; it != end; ++it) {
        found.push_back(it->size() > 1 ? (*it)[1].str() : it->str());
    }
    return found;
}

// The start tag of the element with that id, or empty.
inline std::string StartTag(const std::string& dom, const std::string& id)
{
    const std::size_t at = dom.find(" id=\"" + id + "\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = dom.rfind('<', at);
    return dom.substr(start, dom.find('>', at) - start + 1);
}

// An attribute of the element with that id; "(none)" without it.
inline std::string Attribute(const std::string& dom, const std::string& id, const std::string& name)
{
    const std::vector<std::string> values = Matches(StartTag(dom, id), " " + name + "=\"([^\"]*)\"");
    return values.empty() ? "(none)" : values.front();
}

// The markup from the element with that id to the next element with an id
// beginning the same way (the next chart): the chart's own axis labels.
inline std::string Inside(const std::string& dom, const std::string& id, const std::string& nextId)
{
    const std::size_t at = dom.find(" id=\"" + id + "\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t end = dom.find(" id=\"" + nextId + "\"", at);
    return dom.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// A screenshot kept for people: copied into the folder that
// STEAMGEN_SCREENSHOTS names (docs/ of the source, to refresh the pictures
// there), nowhere without it.
inline void KeepScreenshot(const std::string& png, const std::string& name)
{
    const char* folder = std::getenv("STEAMGEN_SCREENSHOTS");
    if (folder != nullptr && *folder != '\0') {
        std::filesystem::copy_file(png, std::string(folder) + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

}  // namespace page_browser

#endif
