// The Prometheus files shipped for the plant: promtool finds the rules
// well-formed and each alert firing on its own series when it must, not
// before or after, with its exact texts (steamgen.rules.test.yml); the fleet
// and central configurations are valid; amtool finds the Alertmanager
// example valid and routing as its comments say; and every runbook link
// leads to a section of docs/operations.md.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "support/test_support.h"

namespace {

const std::string kRulesFolder = std::string(STEAMGEN_SOURCE_DIR) + "/packaging/prometheus";

// Runs "program words..." in the rules folder; status and output.
ChildProcess& RunThere(std::unique_ptr<ChildProcess>& run, const std::string& program, const std::string& words)
{
    run = std::make_unique<ChildProcess>("/bin/sh",
                                         std::vector<std::string>{"-c", "cd \"$0\" && exec \"$1\" " + words,
                                                                  kRulesFolder, program});
    EXPECT_TRUE(run->wait(120)) << words;
    return *run;
}

TEST(AlertRules, PromtoolChecksAndTestsThemAndTheFleetConfigurations)
{
    const std::string promtool = InstalledProgram("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool missing: scripts/setup.sh installs Debian's prometheus";
    }
    for (const char* command : {"check rules steamgen.rules.yml", "test rules steamgen.rules.test.yml",
                                "check config prometheus-fleet.yml", "check config prometheus-central.yml"}) {
        std::unique_ptr<ChildProcess> run;
        RunThere(run, promtool, command);
        EXPECT_EQ(run->exitStatus(), 0) << command << ":\n" << run->output();
        EXPECT_NE(run->output().find("SUCCESS"), std::string::npos) << run->output();
    }
}

TEST(AlertRules, AlertmanagerExampleIsValidAndGroupsAndRoutesAsItSays)
{
    const std::string amtool = InstalledProgram("amtool");
    if (amtool.empty()) {
        GTEST_SKIP() << "amtool missing: scripts/setup.sh installs Debian's prometheus-alertmanager";
    }
    std::unique_ptr<ChildProcess> run;
    RunThere(run, amtool, "check-config alertmanager.yml");
    EXPECT_EQ(run->exitStatus(), 0) << run->output();
    EXPECT_NE(run->output().find("SUCCESS"), std::string::npos) << run->output();
    EXPECT_NE(run->output().find("2 inhibit rules"), std::string::npos) << run->output();

    struct Route {
        const char* labels;
        const char* receiver;
    };
    const Route routes[] = {
        {"alertname=SteamgenLimitExceeded severity=critical unit=unit2 sg=2", "shift-supervisor-pager"},
        {"alertname=SteamgenRecorderDown severity=critical unit=unit1", "shift-supervisor-pager"},
        {"alertname=SteamgenPreAlarm severity=warning unit=unit2 sg=2", "control-room"},
        {"alertname=NodeDown severity=critical", "control-room"},
    };
    for (const Route& route : routes) {
        RunThere(run, amtool,
                 std::string("config routes test --config.file=alertmanager.yml --verify.receivers=") +
                     route.receiver + " " + route.labels + " 2>&1");
        EXPECT_EQ(run->exitStatus(), 0) << route.labels << ":\n" << run->output();
    }
    // One notification per unit and steam generator.
    EXPECT_NE(ReadFile(kRulesFolder + "/alertmanager.yml").find("group_by: ['unit', 'sg']"), std::string::npos);
}

// A heading's anchor as Markdown renderers make it: lower case, blanks to
// '-', anything but letters, digits, '-' and '_' dropped.
std::string Anchor(const std::string& heading)
{
    std::string anchor;
    for (char c : heading) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

TEST(AlertRules, EveryAlertHasARunbookSectionInTheOperationsGuide)
{
    std::set<std::string> anchors;
    const std::regex heading("^#+ +(.*)$");
    for (const std::string& line : SplitLines(ReadFile(std::string(STEAMGEN_SOURCE_DIR) + "/docs/operations.md"))) {
        std::smatch match;
        if (std::regex_match(line, match, heading)) {
            anchors.insert(Anchor(match[1]));
        }
    }
    const std::string rules = ReadFile(kRulesFolder + "/steamgen.rules.yml");
    const std::regex link("runbook_url: 'file:///usr/share/doc/steamgen/operations\\.md#([a-z0-9_-]+)'");
    int links = 0;
    for (std::sregex_iterator it(rules.begin(), rules.end(), link), end; it != end; ++it, ++links) {
        EXPECT_EQ(anchors.count((*it)[1]), 1u) << "no section for #" << (*it)[1];
    }
    EXPECT_EQ(links, CountOf(rules, "- alert: ")) << "an alert without its runbook";
}

}  // namespace
