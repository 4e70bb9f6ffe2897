/*
 * Runs the steamgen_queues tool as a child process and checks it from outside: queue creation and
 * removal, the records a produced program sends, exit statuses, a stop by SIGTERM, and bad command
 * lines. RunTool waits for the tool and returns its status. Inspect and TakeAll open a queue
 * read-only and non-blocking, to read its attributes or to drain it. Each test makes its
 * ScopedQueueNames before the tool runs, so the tool and these helpers use the same queue names.
 */
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/queue_control/queue_relay.h"
#include "tools/tool_test_support.h"

namespace {

// Runs steamgen_queues to its end with the scope's queue names.
int RunTool(const std::vector<std::string>& args, std::string* output = nullptr)
{
    ChildProcess tool(ProgramPath("steamgen_queues"), args);
    // A wait that times out fails the test without ending it, and the status is still returned.
    EXPECT_TRUE(tool.wait(kProcessTimeout));
    if (output != nullptr) {
        *output = tool.output();
    }
    return tool.exitStatus();
}

// Attributes and mode of an existing queue.
bool Inspect(const std::string& name, struct mq_attr& attributes, mode_t& mode)
{
    const mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    // Without O_CREAT the open fails when the queue is absent, so false means the queue does not
    // exist.
    if (queue == static_cast<mqd_t>(-1)) {
        return false;
    }
    struct stat info {};
    fstat(queue, &info);
    // Masking with 07777 drops the file-type bits of st_mode, leaving permissions that compare
    // directly with 0660.
    mode = info.st_mode & 07777;
    mq_getattr(queue, &attributes);
    mq_close(queue);
    return true;
}

// The messages waiting in a queue, each as its bytes, taken out in order.
std::vector<std::string> TakeAll(const std::string& name)
{
    std::vector<std::string> messages;
    // O_NONBLOCK makes mq_receive fail once the queue is empty instead of waiting, which ends the
    // loop below.
    const mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (queue == static_cast<mqd_t>(-1)) {
        return messages;
    }
    struct mq_attr attributes {};
    mq_getattr(queue, &attributes);
    // mq_receive rejects a buffer smaller than the queue's mq_msgsize, so the buffer takes exactly
    // that size.
    std::vector<char> buffer(static_cast<size_t>(attributes.mq_msgsize));
    for (;;) {
        const ssize_t length = mq_receive(queue, buffer.data(), buffer.size(), nullptr);
        if (length < 0) {
            break;
        }
        // A zero-length message is kept as an empty string; the tests read this as the end of the
        // stream.
        messages.emplace_back(buffer.data(), static_cast<size_t>(length));
    }
    mq_close(queue);
    return messages;
}

// Sets the process umask for its lifetime and restores the previous one on destruction, so one
// test's mask does not leak into the next.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }

private:
    mode_t m_old;
};

TEST(SteamgenQueues, CreateMakesBothQueues0660WhateverTheUmaskAndRemoveTakesThemAway)
{
    ScopedQueueNames names;
    // Under umask 022 a queue opened with 0660 would lose group write, so the 0660 check shows the
    // tool sets the mode regardless of the mask.
    ScopedUmask mask(022);
    ASSERT_EQ(0, RunTool({"create"}));
    const struct {
        std::string name;
        long messageSize;
    } queues[] = {{names.input(), kInputMessageSize}, {names.output(), kOutputMessageSize}};
    for (const auto& q : queues) {
        struct mq_attr attributes {};
        mode_t mode = 0;
        ASSERT_TRUE(Inspect(q.name, attributes, mode)) << q.name;
        EXPECT_EQ(attributes.mq_maxmsg, kQueueMaxMessages) << q.name;
        EXPECT_EQ(attributes.mq_msgsize, q.messageSize) << q.name;
        EXPECT_EQ(mode, 0660u) << q.name;
    }

    // A queue that exists already is never adopted: its records and owner are unknown.
    std::string output;
    // Exit status 1 is the failure for an existing queue, distinct from status 2 for a bad command
    // line.
    EXPECT_EQ(1, RunTool({"create"}, &output));
    EXPECT_NE(output.find("steamgen_queues: cannot create queue " + names.input() + ": File exists"),
              std::string::npos)
        << output;

    EXPECT_EQ(0, RunTool({"remove"}));
    EXPECT_FALSE(QueueExists(names.input()));
    EXPECT_FALSE(QueueExists(names.output()));
    // Removing again after the first remove still exits 0.
    EXPECT_EQ(0, RunTool({"remove"})) << "removing what is gone is no error";
}

TEST(SteamgenQueues, ProduceForwardsEveryRecordInOrderThenEndsTheStream)
{
    ScopedQueueNames names;
    TempDir dir;
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(3, 60));
    ASSERT_EQ(0, RunTool({"create"}));

    std::string output;
    EXPECT_EQ(0, RunTool({"produce", "--log", dir.file("player.log"), "--summary", dir.file("summary"), "input",
                          "--", ProgramPath("input_player"), dir.file("qrm2_2012_03_05")},
                         &output));
    EXPECT_EQ(output, "") << "the player's console goes to its log";
    EXPECT_NE(ReadFile(dir.file("player.log")).find("Process file "), std::string::npos);
    EXPECT_EQ(ReadFile(dir.file("summary")), "2012-03-05: 3 records\n3 records\n");

    // The player has ended and removed its own queue's name; the records it
    // sent wait in the real queue, then the empty end of the stream.
    const std::vector<std::string> messages = TakeAll(names.input());
    // Three records plus one empty end-of-stream message make four.
    ASSERT_EQ(messages.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(messages[i].size(), sizeof(CKelvoInput)) << i;
        CKelvoInput record;
        std::memcpy(&record, messages[i].data(), sizeof record);
        // Only the first record carries m_readInitValueFromFile = 1; the later ones are 0.
        EXPECT_EQ(record.m_readInitValueFromFile, i == 0 ? 1 : 0) << i;
        if (i > 0) {
            CKelvoInput previous;
            std::memcpy(&previous, messages[i - 1].data(), sizeof previous);
            // Consecutive records must be exactly 60 s apart, matching the 60 given to Blocks.
            EXPECT_EQ(record.m_TimeStamp.tv_sec - previous.m_TimeStamp.tv_sec, 60) << i;
        }
    }
    EXPECT_EQ(messages[3].size(), 0u);
    EXPECT_FALSE(QueueExists(names.input() + "_relay")) << "the relay queue is removed";
}

TEST(SteamgenQueues, ProduceEndsWithItsProgramsStatus)
{
    const struct {
        const char* name;
        std::vector<std::string> command;
        int status;
    } cases[] = {
        {"success", {"/bin/true"}, 0},
        {"failure", {"/bin/sh", "-c", "exit 7"}, 7},
        {"killed", {"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
        {"no such program", {"/nonexistent/program"}, kRelayExitNotFound},
    };
    // Each case makes fresh queue names, so no message from an earlier case is counted.
    for (const auto& c : cases) {
        ScopedQueueNames names;
        std::vector<std::string> args = {"produce", "output", "--"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        EXPECT_EQ(c.status, RunTool(args)) << c.name;
        // Whatever its status, the stream is ended behind the program.
        const std::vector<std::string> messages = TakeAll(names.output());
        // Exactly one message, and it is empty: the end of the stream and no records, whatever the
        // program's status.
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0].size(), 0u) << c.name;
    }
}

// A stopped run: the reader is gone and the queue full, so the relay waits
// to forward; SIGTERM stops the program and the relay, and no end of stream
// is sent.
TEST(SteamgenQueues, ProduceStoppedWhileTheQueueIsFullStopsItsProgram)
{
    ScopedQueueNames names;
    TempDir dir;
    WriteFile(dir.file("qrm2_2012_03_05"), Blocks(40, 10));
    ASSERT_EQ(0, RunTool({"create"}));
    ChildProcess relay(ProgramPath("steamgen_queues"),
                       {"produce", "--log", dir.file("player.log"), "input", "--", ProgramPath("input_player"),
                        dir.file("qrm2_2012_03_05")});
    const mqd_t queue = mq_open(names.input().c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_NE(queue, static_cast<mqd_t>(-1));
    // The queue stays at kQueueMaxMessages only while nothing reads it, so reaching that count
    // means the relay is waiting to forward.
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(queue) == kQueueMaxMessages; }, kProcessTimeout));
    mq_close(queue);

    relay.signal(SIGTERM);
    ASSERT_TRUE(relay.wait(kProcessTimeout));
    // SIGTERM is 15, so the expected status is 128 + 15 = 143.
    EXPECT_EQ(relay.exitStatus(), 128 + SIGTERM) << "the player ended by the SIGTERM passed on";
    const std::vector<std::string> messages = TakeAll(names.input());
    // The queue holds exactly its capacity, each message record-sized, so no empty end-of-stream
    // message was added.
    ASSERT_EQ(messages.size(), static_cast<size_t>(kQueueMaxMessages));
    for (const std::string& message : messages) {
        EXPECT_EQ(message.size(), sizeof(CKelvoInput));
    }
}

TEST(SteamgenQueues, BadCommandLinesExitTwoWithTheReason)
{
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{}, "no command (create, remove or produce)"},
        {{"purge"}, "unknown command purge"},
        {{"--purge"}, "unknown option --purge"},
        {{"create", "now"}, "create takes no arguments"},
        {{"produce"}, "produce: which queue, input or output?"},
        {{"produce", "sideways", "--", "/bin/true"}, "produce: no queue sideways (input or output)"},
        {{"produce", "input"}, "produce: no program to run"},
        {{"produce", "--log"}, "produce: missing value for --log"},
        {{"produce", "--fast", "input", "--", "/bin/true"}, "produce: unknown option --fast"},
    };
    for (const auto& c : cases) {
        ScopedQueueNames names;
        std::string output;
        // Every bad command line exits 2, and the output is the reason followed by the help hint,
        // with nothing else.
        EXPECT_EQ(2, RunTool(c.args, &output)) << c.reason;
        EXPECT_EQ(output, std::string("steamgen_queues: ") + c.reason +
                              "\nTry 'steamgen_queues --help' for more information.\n");
        // A rejected command line leaves neither queue behind.
        EXPECT_FALSE(QueueExists(names.input())) << c.reason;
        EXPECT_FALSE(QueueExists(names.output())) << c.reason;
    }
}

}  // namespace
