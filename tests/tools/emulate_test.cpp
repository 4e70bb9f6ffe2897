#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "steamgen_version.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/tool_test_support.h"

namespace {

// A whole emulation takes a few seconds; generous for a loaded machine and
// sanitizer builds.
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

// The queue names the run announced: "emulate.sh: queues IN OUT".
std::pair<std::string, std::string> AnnouncedQueues(const std::string& output)
{
    std::smatch match;
    const std::regex line("emulate\\.sh: queues (\\S+) (\\S+)\n");
    if (!std::regex_search(output, match, line)) {
        return {};
    }
    return {match[1], match[2]};
}

void ExpectNoQueueLeft(const std::string& output)
{
    const auto queues = AnnouncedQueues(output);
    ASSERT_FALSE(queues.first.empty()) << output;
    for (const std::string& name : {queues.first, queues.second}) {
        EXPECT_FALSE(QueueExists(name)) << name;
        EXPECT_FALSE(QueueExists(name + "_relay")) << name;
    }
}

// A build folder holding the real programs, which the script uses as they are
// (a quick start), or a stand-in in the place of one of them.
void LinkPrograms(const TempDir& dir, const std::string& except)
{
    ASSERT_EQ(0, mkdir(dir.file("build").c_str(), 0755));
    ASSERT_EQ(0, mkdir(dir.file("build/bin").c_str(), 0755));
    for (const char* program :
         {"input_player", "output_recorder", "steamgen_review", "steamgen_service", "steamgen_queues"}) {
        if (program != except) {
            ASSERT_EQ(0, symlink(ProgramPath(program).c_str(), dir.file(std::string("build/bin/") + program).c_str()));
        }
    }
}

TEST(Emulate, ReplaysEveryRecordThroughTheWholeChainAndLeavesNoQueue)
{
    TempDir dir;
    ASSERT_EQ(0, mkdir(dir.file("archive").c_str(), 0755));
    WriteFile(dir.file("archive/qrm2_2012_03_05"), Blocks(3, 60));
    const std::string out = dir.file("out");

    ChildProcess run("/bin/bash", {EmulateScript(), dir.file("archive"), out}, {{"STEAMGEN_BUILD_DIR", BuildDir()}});
    ASSERT_TRUE(run.wait(kEmulationTimeout));
    const std::string output = run.output();
    EXPECT_EQ(0, run.exitStatus()) << output;
    EXPECT_NE(std::string::npos, output.find("replayed:\n  2012-03-05: 3 records\n  3 records\n")) << output;
    EXPECT_NE(std::string::npos, output.find("qrm2_2012_03_05.sgplot")) << output;
    EXPECT_NE(std::string::npos, output.find("emulate.sh: completed\n")) << output;
    EXPECT_EQ(std::string::npos, output.find("records, plant time")) << "no progress line off a terminal";

    // Nothing was stopped: the service ended at the end of its input after
    // the last record, the recorder after the last result: the first record
    // prepares the monitor, the two others are results.
    const std::string service = ReadFile(out + "/logs/steamgen_service.log");
    EXPECT_EQ(std::string::npos, service.find("interrupt received")) << service;
    EXPECT_NE(std::string::npos, service.find("Input_receiver: mq_close success\n")) << service;
    EXPECT_NE(std::string::npos, ReadFile(out + "/logs/output_recorder.log").find("2 records written to "));
    EXPECT_EQ(3, CountOf(ReadFile(out + "/results/results_2012-03-05.csv"), "\n")) << "a header line and two results";
    EXPECT_NE(std::string::npos,
              output.find("results recorded: 2 records in " + out + "/results (one file per plant day)\n"
                          "  (the first complete record replayed prepares the monitor and sends no result)\n"))
        << output;
    // The run ends with the day's summary and its page.
    EXPECT_NE(std::string::npos, output.find("2012-03-05 (qrm2_2012_03_05), UTC+00:00\n")) << output;
    EXPECT_NE(std::string::npos, output.find("page: " + out + "/review/index.html\n")) << output;
    EXPECT_EQ(3, CountOf(ReadFile(out + "/logs/input_player.log"), "rInputData.m_readInitValueFromFile = "));
    ExpectNoQueueLeft(output);
    // The run's record marks the folder as an emulation's.
    const std::string record = ReadFile(out + "/logs/emulate.log");
    EXPECT_EQ(0u, record.find("emulate.sh (steamgen " STEAMGEN_VERSION ") started ")) << record;
    EXPECT_NE(std::string::npos, record.find("\nemulate.sh: completed\n")) << record;
}

// Records the monitor cannot start from send no result; the summary says why
// fewer results than records were recorded.
TEST(Emulate, ResultsMissingBeforeTheFirstCompleteRecordAreExplained)
{
    TempDir dir;
    LinkPrograms(dir, "");
    WriteFile(dir.file("qrm2_2012_03_05"), Block("0", {0}) + Block("60") + Block("120"));
    ChildProcess run("/bin/bash", {EmulateScript(), dir.file("qrm2_2012_03_05"), dir.file("out")},
                     {{"STEAMGEN_BUILD_DIR", dir.file("build")}});
    ASSERT_TRUE(run.wait(kEmulationTimeout));
    const std::string output = run.output();
    EXPECT_EQ(0, run.exitStatus()) << output;
    EXPECT_NE(std::string::npos,
              output.find("results recorded: 1 records in " + dir.file("out") + "/results (one file per plant day)\n"
                          "  (no result before the first complete record, record 2, which prepares the monitor)\n"))
        << output;
}

std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        files.push_back(entry.path().lexically_relative(folder).string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A second run into the same folder starts clean: the first run's output,
// with what the user put into it, is moved aside whole; the second run's day
// files are not taken for a restart and its results are its own.
TEST(Emulate, ASecondRunMovesTheFirstAsideWhole)
{
    TempDir dir;
    LinkPrograms(dir, "");
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(3, 60));
    const std::string out = dir.file("out");
    const auto emulate = [&] {
        ChildProcess run("/bin/bash", {EmulateScript(), dir.file("qrm2_2012_03_05"), out},
                         {{"STEAMGEN_BUILD_DIR", dir.file("build")}});
        EXPECT_TRUE(run.wait(kEmulationTimeout));
        EXPECT_EQ(0, run.exitStatus()) << run.output();
        return run.output();
    };
    const std::string first = emulate();
    const std::vector<std::string> firstFiles = FilesBelow(out);
    WriteFile(out + "/notes.txt", "the user's\n");

    const std::string second = emulate();
    std::smatch moved;
    ASSERT_TRUE(std::regex_search(second, moved,
                                  std::regex("emulate\\.sh: the earlier emulation moved to (" + out +
                                             "\\.previous-[0-9]{8}-[0-9]{6})\n")))
        << second;
    const std::string aside = moved[1];
    std::vector<std::string> expectedAside = firstFiles;
    expectedAside.push_back("notes.txt");
    std::sort(expectedAside.begin(), expectedAside.end());
    EXPECT_EQ(FilesBelow(aside), expectedAside);
    EXPECT_EQ(FilesBelow(out), firstFiles) << "the second run's files are those of a first run";
    EXPECT_EQ("the user's\n", ReadFile(aside + "/notes.txt"));
    EXPECT_EQ(3, CountOf(ReadFile(out + "/results/results_2012-03-05.csv"), "\n"));
    EXPECT_EQ(3, CountOf(ReadFile(aside + "/results/results_2012-03-05.csv"), "\n"));
    // The second summary is the first's: no earlier run of the day.
    const auto summary = [](const std::string& output) { return output.substr(output.find("\nreplayed:\n")); };
    EXPECT_EQ(summary(second), summary(first));
}

// A folder that is not an emulation's output, or whose emulation still runs,
// is left as it was, and the run refused.
TEST(Emulate, AFolderNotFreeToMoveIsRefusedUntouched)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // path below the folder, contents
        bool running;                                           // logs/emulate.log is locked
        const char* reason;
    } cases[] = {
        {"the user's folder", {{"notes.txt", "mine\n"}}, false, "is not an emulation's output"},
        {"an emulation's record made by another", {{"logs/emulate.log", "my own log\n"}}, false,
         "is not an emulation's output"},
        {"an emulation still running",
         {{"logs/emulate.log", "emulate.sh (steamgen " STEAMGEN_VERSION ") started today\n"}},
         true,
         "is the output of an emulation still running"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LinkPrograms(dir, "");
        WriteFile(dir.file("qrm2_2012_03_05"), Blocks(3, 60));
        const std::string out = dir.file("out");
        ASSERT_EQ(0, mkdir(out.c_str(), 0755));
        ASSERT_EQ(0, mkdir((out + "/logs").c_str(), 0755));
        for (const auto& file : c.files) {
            WriteFile(out + "/" + file.first, file.second);
        }
        const std::vector<std::string> before = FilesBelow(dir.path());
        const int lock = open((out + "/logs/emulate.log").c_str(), O_RDONLY | O_CLOEXEC);
        if (c.running) {
            ASSERT_EQ(0, flock(lock, LOCK_EX | LOCK_NB)) << c.name;
        }

        ChildProcess run("/bin/bash", {EmulateScript(), dir.file("qrm2_2012_03_05"), out},
                         {{"STEAMGEN_BUILD_DIR", dir.file("build")}});
        ASSERT_TRUE(run.wait(kEmulationTimeout)) << c.name;
        if (lock >= 0) {
            close(lock);
        }
        EXPECT_EQ(1, run.exitStatus()) << c.name << run.output();
        EXPECT_NE(std::string::npos, run.output().find("emulate.sh: " + out + " " + c.reason))
            << c.name << run.output();
        EXPECT_EQ(FilesBelow(dir.path()), before) << c.name;
        for (const auto& file : c.files) {
            EXPECT_EQ(file.second, ReadFile(out + "/" + file.first)) << c.name;
        }
    }
}

// Runs that replay nothing, or nothing the monitor could start from, fail
// with the reason instead of claiming success.
TEST(Emulate, RunsThatProduceNothingFailWithTheReason)
{
    const struct {
        const char* name;
        const char* archive;  // the file "qrm2_2012_03_05" in the archive folder, none when null
        const char* reason;
    } cases[] = {
        {"empty folder", nullptr, "emulate.sh: failed: nothing was replayed: "},
        {"garbage file", "garbage\n", "emulate.sh: failed: no file was written: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        LinkPrograms(dir, "");
        ASSERT_EQ(0, mkdir(dir.file("archive").c_str(), 0755));
        if (c.archive != nullptr) {
            WriteFile(dir.file("archive/qrm2_2012_03_05"), c.archive);
        }
        ChildProcess run("/bin/bash", {EmulateScript(), dir.file("archive"), dir.file("out")},
                         {{"STEAMGEN_BUILD_DIR", dir.file("build")}});
        ASSERT_TRUE(run.wait(kEmulationTimeout)) << c.name;
        EXPECT_EQ(1, run.exitStatus()) << c.name << run.output();
        EXPECT_NE(std::string::npos, run.output().find(c.reason)) << c.name << run.output();
        ExpectNoQueueLeft(run.output());
    }
}

// A service that fails at once ends the run early: the script names it and
// exits non-zero, and still removes every queue.
TEST(Emulate, ProgramFailingEarlyIsReported)
{
    TempDir dir;
    LinkPrograms(dir, "steamgen_service");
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
              output.find("emulate.sh: failed: steamgen_service ended before the replay finished (exit status 3)"))
        << output;
    EXPECT_EQ("cannot start\n", ReadFile(dir.file("out/logs/steamgen_service.log")));
    ExpectNoQueueLeft(output);
}

TEST(Emulate, CommandLine)
{
    const struct {
        std::vector<std::string> args;
        int status;
        const char* begins;
    } cases[] = {
        {{"--help"}, 0, "Usage: emulate.sh [OPTION]... [ARCHIVE [OUTPUT_DIR]]\n"},
        {{"--version"}, 0, "emulate.sh (steamgen) " STEAMGEN_VERSION "\n"},
        {{"a", "b", "c"}, 2, "emulate.sh: too many arguments\nTry 'emulate.sh --help' for more information.\n"},
        {{"/nonexistent/archive"}, 2, "emulate.sh: archive not found: /nonexistent/archive\n"},
        {{"--fast"}, 2, "emulate.sh: unrecognized option '--fast'\nTry 'emulate.sh --help'"},
        {{"--pace", "fast"}, 2, "emulate.sh: bad pace 'fast' (want a number, 0 or more)\n"},
        {{"--pace"}, 2, "emulate.sh: option '--pace' requires an argument\nTry 'emulate.sh --help'"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {EmulateScript()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess run("/bin/bash", args, {{"STEAMGEN_BUILD_DIR", BuildDir()}});
        ASSERT_TRUE(run.wait(kProcessTimeout)) << c.args[0];
        EXPECT_EQ(c.status, run.exitStatus()) << c.args[0];
        EXPECT_EQ(0u, run.output().find(c.begins)) << run.output();
    }
}

}  // namespace
