#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/tool_test_support.h"

namespace {

// A whole emulation takes a few seconds; the shutdown alone waits up to one
// second per watched process.
constexpr double kEmulationTimeout = 300.0;

std::string EmulateScript()
{
    return std::string(STEAMGEN_SOURCE_DIR) + "/emulate.sh";
}

// The build folder of the programs under test, so that the script finds them
// and builds nothing.
std::string BuildDir()
{
    const std::string bin = STEAMGEN_BIN_DIR;
    return bin.substr(0, bin.rfind('/'));
}

// The queue names the run announced: "emulate: queues IN OUT".
std::pair<std::string, std::string> AnnouncedQueues(const std::string& output)
{
    std::smatch match;
    const std::regex line("emulate: queues (\\S+) (\\S+)\n");
    if (!std::regex_search(output, match, line)) {
        return {};
    }
    return {match[1], match[2]};
}

TEST(Emulate, ReplaysAnArchiveEndToEndAndLeavesNoQueue)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("archive").c_str(), 0755));
    WriteFile(dir.file("archive/qrm2_2012_03_05"), Blocks(3, 60));
    const std::string out = dir.file("out");

    ChildProcess run("/bin/bash", {EmulateScript(), dir.file("archive"), out}, {{"STEAMGEN_BUILD_DIR", BuildDir()}});
    ASSERT_TRUE(run.wait(kEmulationTimeout));
    const std::string output = run.output();
    EXPECT_EQ(0, run.exitStatus()) << output;
    EXPECT_NE(std::string::npos, output.find("  3 records from 1 files\n")) << output;
    EXPECT_NE(std::string::npos, output.find("qrm2_2012_03_05.sgplot")) << output;
    EXPECT_NE(std::string::npos, output.find("emulate: completed\n")) << output;

    for (const char* program : {"input_player", "steamgen_service", "output_drain", "process_watchdog"}) {
        EXPECT_FALSE(ReadFile(out + "/logs/" + program + ".log").empty()) << program;
    }
    EXPECT_NE(std::string::npos, ReadFile(out + "/logs/process_watchdog.log").find(" has exited\n"));

    const auto queues = AnnouncedQueues(output);
    ASSERT_FALSE(queues.first.empty()) << output;
    EXPECT_FALSE(QueueExists(queues.first));
    EXPECT_FALSE(QueueExists(queues.second));
}

// A service that fails at once ends the run early: the script names it and
// exits non-zero, and still removes both queues.
TEST(Emulate, ProgramFailingEarlyIsReported)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("build").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("build/bin").c_str(), 0755));
    for (const char* program : {"input_player", "output_drain", "process_watchdog"}) {
        ASSERT_EQ(0, symlink(ProgramPath(program).c_str(), dir.file(std::string("build/bin/") + program).c_str()));
    }
    const std::string service = dir.file("build/bin/steamgen_service");
    WriteFile(service, "#!/bin/sh\necho cannot start\nexit 3\n");
    ASSERT_EQ(0, chmod(service.c_str(), 0755));
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(30, 1));

    ChildProcess run("/bin/bash", {EmulateScript(), dir.file("qrm2_2012_03_05"), dir.file("out")},
                     {{"STEAMGEN_BUILD_DIR", dir.file("build")}});
    ASSERT_TRUE(run.wait(kEmulationTimeout));
    const std::string output = run.output();
    EXPECT_EQ(1, run.exitStatus()) << output;
    EXPECT_NE(std::string::npos,
              output.find("emulate: failed: steamgen_service ended before the replay finished (exit status 3)"))
        << output;
    EXPECT_EQ("cannot start\n", ReadFile(dir.file("out/logs/steamgen_service.log")));
    const auto queues = AnnouncedQueues(output);
    ASSERT_FALSE(queues.first.empty()) << output;
    EXPECT_FALSE(QueueExists(queues.first));
    EXPECT_FALSE(QueueExists(queues.second));
}

TEST(Emulate, TooManyArgumentsShowTheUsage)
{
    // No argument now runs the default emulation; three are one too many.
    ChildProcess run("/bin/bash", {EmulateScript(), "a", "b", "c"}, {{"STEAMGEN_BUILD_DIR", BuildDir()}});
    ASSERT_TRUE(run.wait(kProcessTimeout));
    EXPECT_EQ(2, run.exitStatus());
    EXPECT_EQ(0u, run.output().find("usage: ")) << run.output();
}

}  // namespace
