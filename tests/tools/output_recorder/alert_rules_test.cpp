// The alert rules shipped for the plant's Prometheus: promtool finds them
// well-formed, and each alert fires on its own series when it must and not
// before or after (packaging/prometheus/steamgen.rules.test.yml).

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

const std::string kRulesFolder = std::string(STEAMGEN_SOURCE_DIR) + "/packaging/prometheus";

TEST(AlertRules, PromtoolChecksAndTestsThem)
{
    const std::string promtool = InstalledProgram("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool missing: scripts/setup.sh installs Debian's prometheus";
    }
    for (const char* command : {"check rules steamgen.rules.yml", "test rules steamgen.rules.test.yml"}) {
        ChildProcess run("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" " + std::string(command), kRulesFolder, promtool});
        ASSERT_TRUE(run.wait(120)) << command;
        EXPECT_EQ(run.exitStatus(), 0) << command << ":\n" << run.output();
        EXPECT_NE(run.output().find("SUCCESS"), std::string::npos) << run.output();
    }
}

}  // namespace
