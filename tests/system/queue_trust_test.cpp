// A queue name taken before the programs start, by another user or with a
// mode that lets any user write: every program that would use the queue
// refuses it with a line naming it, takes its designed open-failure path,
// neither reads from it nor writes into it, and leaves it in place.

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"

namespace {

constexpr double kTimeout = 120.0;

struct TrustCase {
    const char* name;
    const char* program;
    bool inputQueue;  // which queue is taken beforehand
    uid_t owner;
    mode_t mode;
    int status;
    std::string lastLines;  // the end of the program's console; QUEUE stands for the name
    bool interrupt;         // the program runs until SIGINT
    bool keepsName;         // a refused queue is left as it was found, name and all
};

std::string Refusal(const std::string& name, uid_t owner, mode_t mode)
{
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    const std::string reason = owner != geteuid() && owner != 0
                                   ? "it belongs to another user, neither this program's user nor root, and to a "
                                     "group this program is not in"
                                   : "any user may write to it";
    return "Queue " + name + " refused (owner " + std::to_string(owner) + ", mode " + octal + "): " + reason + "\n";
}

}  // namespace

TEST(QueueTrust, EveryProgramRefusesAQueueItCannotTrust)
{
    const TrustCase cases[] = {
        {"drain, output queue any user may write", "output_drain", false, geteuid(), 0666, 1,
         "Output_receiver: mq_open failed, errno: " + std::to_string(EPERM) + "\n", false, true},
        {"drain, output queue of another user", "output_drain", false, kNobodyUser, 0660, 1,
         "Output_receiver: mq_open failed, errno: " + std::to_string(EPERM) + "\n", false, true},
        {"player, input queue any user may write", "input_player", true, geteuid(), 0666, 1, "", false, true},
        {"player, input queue of another user", "input_player", true, kNobodyUser, 0660, 1, "", false, true},
        {"watchdog, input queue any user may write", "process_watchdog", true, geteuid(), 0666, 0, "", true, true},
        {"watchdog, input queue of another user", "process_watchdog", true, kNobodyUser, 0660, 0, "", true, true},
    };
    for (const TrustCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.owner != geteuid() && geteuid() != 0) {
            std::cout << "skipped (needs root to make another user's queue): " << c.name << std::endl;
            continue;
        }
        ScopedQueueNames names;
        TempDir dir;
        const std::string queueName = c.inputQueue ? names.input() : names.output();
        const long size = c.inputQueue ? kInputMessageSize : kOutputMessageSize;
        ASSERT_TRUE(CreateQueueAs(c.owner, queueName, c.mode, size));
        // The squatter's own message, and a descriptor that outlives the name.
        const mqd_t squatted = mq_open(queueName.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_NE(squatted, (mqd_t)-1) << std::strerror(errno);
        const std::vector<char> planted(static_cast<size_t>(size), 'x');
        ASSERT_EQ(mq_send(squatted, planted.data(), planted.size(), 0), 0);

        const std::string archive = dir.file("qrm2_2012_03_05");
        WriteFile(archive, Blocks(3, 1));
        std::vector<std::string> args;
        if (std::string(c.program) == "input_player") {
            args.push_back(archive);
        }
        ChildProcess program(ProgramPath(c.program), args);
        const std::string refusal = Refusal(queueName, c.owner, c.mode);
        if (c.interrupt) {
            ASSERT_TRUE(program.waitForOutput("[ time : 0 ]", kTimeout));
            program.signal(SIGINT);
        }
        ASSERT_TRUE(program.wait(kTimeout)) << program.output();
        EXPECT_EQ(program.exitStatus(), c.status);
        const std::string output = program.output();
        const size_t at = output.find(refusal);
        ASSERT_NE(at, std::string::npos) << output;
        if (!c.lastLines.empty()) {
            EXPECT_EQ(output.substr(at), refusal + c.lastLines);
        }
        EXPECT_EQ(QueuedMessages(squatted), 1) << "nothing read from it or written into it";
        // A refused queue once lost its name to the player and the watchdog:
        // the monitor then waited on a queue nobody could reach.
        EXPECT_EQ(QueueExists(queueName), c.keepsName);
        mq_close(squatted);
    }
}
