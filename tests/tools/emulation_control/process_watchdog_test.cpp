/*
 * Exercises the process_watchdog program, started as a child with pid and name pairs. It announces
 * each pair and then redraws a status line with a carriage return, counting seconds. When a
 * watched process exits, or when it gets SIGINT, it stops the remaining processes with SIGTERM and
 * forces SIGKILL on one that ignores it. After an interrupt it drains and removes the input queue.
 * It rejects argument lists that are not pid and name pairs.
 */
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/tool_test_support.h"

namespace {

std::string Pid(const ChildProcess& process)
{
    return std::to_string(process.pid());
}

// A stand-in for a watched program of the run.
class Sleeper : public ChildProcess {
public:
    // Sleeping ten minutes outlasts every test, so a sleeper only ends early when it is signalled.
    Sleeper() : ChildProcess("/bin/sleep", {"600"}) {}
};

TEST(ProcessWatchdog, AWatchedProcessExitingStopsTheOthers)
{
    ScopedQueueNames queues;
    Sleeper service;
    Sleeper player;
    ChildProcess watchdog(ProgramPath("process_watchdog"),
                          {Pid(service), "steamgen_service", Pid(player), "input_player"});
    // Waiting for the first status line ensures watching has begun before any watched process is
    // killed.
    ASSERT_TRUE(watchdog.waitForOutput("[ time : 0 ]", kProcessTimeout));

    player.signal(SIGKILL);
    ASSERT_TRUE(player.wait(kProcessTimeout));
    ASSERT_TRUE(service.wait(kProcessTimeout)) << "the watchdog must stop the service";
    // An exit by signal is reported as 128 plus the signal number, so this proves SIGTERM ended
    // the service.
    EXPECT_EQ(128 + SIGTERM, service.exitStatus());
    ASSERT_TRUE(watchdog.wait(kProcessTimeout));
    EXPECT_EQ(0, watchdog.exitStatus());

    const std::string output = watchdog.output();
    EXPECT_EQ(0u, output.find("watching for proccess steamgen_service with pid " + Pid(service) + "\n" +
                              "watching for proccess input_player with pid " + Pid(player) + "\n\n\r[ " +
                              Pid(service) + " : ok ] [ " + Pid(player) + " : ok ] [ time : 0 ]"))
        << output;
    const std::string last = "\r[ " + Pid(service) + " : ok ] [ " + Pid(player) + " : exited ] [ time : ";
    const std::string end = " ]\n\nproccess " + Pid(player) + " has exited\n" +
                            "shutting down the rest of processes and finishing emulation, please wait\n";
    // The final second count varies, so only the prefix of the last status line is matched.
    ASSERT_NE(std::string::npos, output.rfind(last)) << output;
    EXPECT_EQ(end, output.substr(output.size() - end.size())) << output;
    EXPECT_EQ(std::string::npos, output.find("not responding"));
}

TEST(ProcessWatchdog, InterruptStopsTheProcessesAndEmptiesTheInputQueue)
{
    ScopedQueueNames queues;
    // Three records are queued before the watchdog starts, so the interrupt path must drain them.
    const mqd_t input = OpenInputQueue(O_WRONLY);
    ASSERT_NE(static_cast<mqd_t>(-1), input);
    CKelvoInput record {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0, mq_send(input, reinterpret_cast<const char*>(&record), sizeof(record), 0));
    }
    Sleeper service;
    ChildProcess watchdog(ProgramPath("process_watchdog"), {Pid(service), "steamgen_service"});
    // The state line counts the seconds of watching.
    ASSERT_TRUE(watchdog.waitForOutput("[ time : 1 ]", kProcessTimeout));

    watchdog.signal(SIGINT);
    ASSERT_TRUE(service.wait(kProcessTimeout));
    EXPECT_EQ(128 + SIGTERM, service.exitStatus());
    ASSERT_TRUE(watchdog.wait(kProcessTimeout));
    EXPECT_EQ(0, watchdog.exitStatus());

    const std::string output = watchdog.output();
    const std::string end = " ]\n\ninterrupt received\n"
                            "shutting down the all processes and finishing emulation, please wait\n";
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(end, output.substr(output.size() - end.size())) << output;
    // The descriptor opened above still works after the queue's name is removed, so it can still
    // count what remains.
    EXPECT_EQ(0, QueuedMessages(input)) << "leftover records are received and discarded";
    EXPECT_FALSE(QueueExists(queues.input()));
    mq_close(input);
}

TEST(ProcessWatchdog, WithNothingToWatchItCountsUntilInterruptedAndRemovesTheInputQueue)
{
    ScopedQueueNames queues;
    const mqd_t input = OpenInputQueue(O_WRONLY);
    ASSERT_NE(static_cast<mqd_t>(-1), input);
    mq_close(input);
    ChildProcess watchdog(ProgramPath("process_watchdog"), {});
    ASSERT_TRUE(watchdog.waitForOutput("[ time : 1 ]", kProcessTimeout));

    watchdog.signal(SIGINT);
    ASSERT_TRUE(watchdog.wait(kProcessTimeout));
    EXPECT_EQ(0, watchdog.exitStatus());
    const std::string output = watchdog.output();
    // With no pairs there are no announcement lines: the output opens with the blank line and the
    // counter.
    EXPECT_EQ(0u, output.find("\n\r[ time : 0 ]\r[ time : 1 ]")) << output;
    const std::string end = " ]\n\ninterrupt received\n"
                            "shutting down the all processes and finishing emulation, please wait\n";
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(end, output.substr(output.size() - end.size())) << output;
    EXPECT_FALSE(QueueExists(queues.input()));
}

// The one slow test: the grace period before SIGKILL is about ten seconds.
TEST(ProcessWatchdog, ProcessIgnoringSigtermIsKilled)
{
    ScopedQueueNames queues;
    ChildProcess stubborn("/bin/sh", {"-c", "trap '' TERM; exec sleep 600"});
    // Once sh has become sleep, the trap is in place (ignored stays ignored).
    const std::string comm = "/proc/" + Pid(stubborn) + "/comm";
    // The shell is polled until it has become sleep, because only then does the ignored SIGTERM
    // disposition belong to the watched process.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(comm) == "sleep\n"; }));
    Sleeper player;
    ChildProcess watchdog(ProgramPath("process_watchdog"), {Pid(stubborn), "steamgen_service", Pid(player), "input_player"});
    ASSERT_TRUE(watchdog.waitForOutput("[ time : 0 ]", kProcessTimeout));

    player.signal(SIGKILL);
    ASSERT_TRUE(player.wait(kProcessTimeout));
    ASSERT_TRUE(stubborn.wait(kProcessTimeout));
    // Exit by SIGKILL shows the watchdog escalated after the grace period.
    EXPECT_EQ(128 + SIGKILL, stubborn.exitStatus());
    ASSERT_TRUE(watchdog.wait(kProcessTimeout));
    EXPECT_EQ(0, watchdog.exitStatus());
    const std::string end = "process with pid " + Pid(stubborn) + " is not responding, force quitting it\n";
    const std::string output = watchdog.output();
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(end, output.substr(output.size() - end.size())) << output;
}

TEST(ProcessWatchdog, RejectsArgumentsThatAreNotUpToThreePidNamePairs)
{
    // The cases are a pid without a name, four pairs, pids 0 and -1, a pid with trailing letters,
    // and one too large to be a pid.
    const std::vector<std::vector<std::string>> cases = {
        {"12345"},
        {"1", "a", "2", "b", "3", "c", "4", "d"},
        {"0", "group"},
        {"-1", "everyone"},
        {"12x", "name"},
        {"99999999999", "name"},
    };
    for (const auto& args : cases) {
        ChildProcess watchdog(ProgramPath("process_watchdog"), args);
        ASSERT_TRUE(watchdog.wait(kProcessTimeout)) << args[0];
        EXPECT_EQ(1, watchdog.exitStatus()) << args[0];
        // Every rejected list must exit with status 1 and print usage first.
        EXPECT_EQ(0u, watchdog.output().find("usage: ")) << args[0];
    }
}

}  // namespace
