#include <fcntl.h>
#include <mqueue.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

#include "steamgen_version.h"
#include "support/test_support.h"

namespace {

constexpr double kTimeout = 60.0;

std::vector<std::string> AllPrograms()
{
    std::vector<std::string> names;
    std::istringstream list(STEAMGEN_PROGRAM_NAMES);
    for (std::string name; std::getline(list, name, ',');) {
        names.push_back(name);
    }
    return names;
}

// Neither queue of the scope's names exists (mq_open without O_CREAT fails).
void ExpectNoQueue(const ScopedQueueNames& names, const std::string& context)
{
    for (const std::string& name : {names.input(), names.output()}) {
        errno = 0;
        const mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
        EXPECT_EQ(queue, static_cast<mqd_t>(-1)) << context << ": " << name << " was created";
        EXPECT_EQ(errno, ENOENT) << context;
        if (queue != static_cast<mqd_t>(-1)) {
            mq_close(queue);
        }
    }
}

// Every program answers --help and --version at once, with status 0, before
// reading the words it was built for: no service on a folder named
// "--help", no player, drain or watchdog waiting on a queue.
TEST(ProgramCommandLine, EveryProgramAnswersHelpAndVersionWithoutTouchingAQueue)
{
    const std::vector<std::string> programs = AllPrograms();
    ASSERT_GE(programs.size(), 6u) << STEAMGEN_PROGRAM_NAMES;
    for (const std::string& program : programs) {
        const struct {
            std::vector<std::string> args;
            std::string begins;
        } cases[] = {
            {{"--help"}, "Usage: " + program + " "},
            {{"-h", "ignored-word"}, "Usage: " + program + " "},
            {{"--version"}, program + " (steamgen) " STEAMGEN_VERSION "\n"},
        };
        for (const auto& c : cases) {
            ScopedQueueNames names;
            TempDir dir;
            ChildProcess child(ProgramPath(program), c.args);
            const std::string context = program + " " + c.args[0];
            ASSERT_TRUE(child.wait(kTimeout)) << context << " did not end";
            EXPECT_EQ(child.exitStatus(), 0) << context;
            EXPECT_EQ(child.output().find(c.begins), 0u) << context << ":\n" << child.output();
            ExpectNoQueue(names, context);
        }
    }
}

// A mistyped option is a bad command line: it never becomes an output folder
// or a path, and no queue is made.
TEST(ProgramCommandLine, UnknownOptionIsABadCommandLine)
{
    const struct {
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"steamgen_service", {"--verison", "out"}, 1, "steamgen_service: unrecognized option '--verison'\n"},
        {"input_player", {"-x", "archive"}, 1, "input_player: unrecognized option '-x'\n"},
        {"process_watchdog", {"-1", "everyone"}, 1, "usage: "},
        {"archive_synth", {"--fast"}, 2, "archive_synth: unknown option --fast\n"},
        {"steamgen_queues", {"--fast"}, 2, "steamgen_queues: unknown option --fast\n"},
    };
    for (const auto& c : cases) {
        ScopedQueueNames names;
        TempDir dir;
        ChildProcess child(ProgramPath(c.program), c.args);
        ASSERT_TRUE(child.wait(kTimeout)) << c.program;
        EXPECT_EQ(child.exitStatus(), c.status) << c.program;
        EXPECT_NE(child.output().find(c.says), std::string::npos) << c.program << ":\n" << child.output();
        ExpectNoQueue(names, c.program);
    }
}

// "--" ends the options: a folder whose name begins with '-' is still an
// output folder.
TEST(ProgramCommandLine, DoubleDashEndsTheOptions)
{
    ScopedQueueNames names;
    TempDir dir;
    ChildProcess player(ProgramPath("input_player"), {"--", dir.file("-missing")});
    ASSERT_TRUE(player.wait(kTimeout));
    EXPECT_NE(player.output().find("input_folder = " + dir.file("-missing") + "\n"), std::string::npos)
        << player.output();
}

}  // namespace
