// input_player --pace: the schedule as a function of the records' time
// stamps, and a paced player that a stop signal ends in the middle of a wait.

#include <fcntl.h>
#include <mqueue.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/archive_fixture.h"
#include "tools/input_provider/replay_pace.h"
#include "tools/tool_test_support.h"

namespace {

struct timespec At(time_t seconds, long nanoseconds = 0)
{
    struct timespec time {};
    time.tv_sec = seconds;
    time.tv_nsec = nanoseconds;
    return time;
}

TEST(ReplayPace, FactorIsAFiniteNumberNotBelowZero)
{
    struct Case {
        const char* text;
        bool accepted;
        double factor;
    };
    const Case cases[] = {
        {"0", true, 0},     {"1", true, 1},      {"60", true, 60},    {"0.5", true, 0.5}, {"1e3", true, 1000},
        {"", false, 0},     {"-1", false, 0},    {"-0.5", false, 0},  {"nan", false, 0},  {"inf", false, 0},
        {"1e999", false, 0}, {"60x", false, 0},  {"fast", false, 0},
    };
    for (const Case& c : cases) {
        double factor = -7;
        EXPECT_EQ(c.accepted, ParsePaceFactor(c.text, factor)) << c.text;
        EXPECT_EQ(c.accepted ? c.factor : -7, factor) << c.text;
    }
}

TEST(ReplayPace, OffsetIsPlantTimeFromTheFirstRecordOverTheFactor)
{
    struct Case {
        const char* name;
        double factor;
        struct timespec first;
        struct timespec plant;
        double offset;
    };
    const time_t day = 1710460800;  // 2024-03-15T00:00:00Z
    const Case cases[] = {
        {"a minute a second", 60, At(day), At(day + 3600), 60},
        {"real time", 1, At(day), At(day + 10), 10},
        {"nanoseconds count", 2, At(day, 500000000), At(day + 1, 250000000), 0.375},
        {"the first record itself", 60, At(day), At(day), 0},
        {"stamped before the first: at once", 1, At(day), At(day - 100), 0},
        {"a clock off by years: bounded", 1e-6, At(day), At(day + 86400 * 365), kLongestPaceWaitSeconds},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(c.offset, PaceOffsetSeconds(c.factor, c.first, c.plant)) << c.name;
    }
}

// Each due time is counted from the first send: a record handled late (a
// slow send, a late wake-up) does not push the ones after it back.
TEST(ReplayPace, ScheduleRunsFromTheStartNotFromTheSendBefore)
{
    const time_t day = 1710460800;
    CReplayPace pace(60);
    ASSERT_TRUE(pace.paced());
    const struct timespec start = At(1000, 900000000);
    const struct timespec first = pace.dueTime(At(day), start);
    EXPECT_EQ(start.tv_sec, first.tv_sec);
    EXPECT_EQ(start.tv_nsec, first.tv_nsec);
    // Asked 5 s late for the record a minute on: still due 1 s after the start.
    const struct timespec second = pace.dueTime(At(day + 60), At(1006));
    EXPECT_EQ(1001, second.tv_sec);
    EXPECT_EQ(900000000, second.tv_nsec);
    const struct timespec third = pace.dueTime(At(day + 150), At(1007));
    EXPECT_EQ(1003, third.tv_sec);
    EXPECT_EQ(400000000, third.tv_nsec);
    EXPECT_FALSE(CReplayPace(0).paced());
}

// Records 1000 s apart in real time: the player sends the first and waits
// for the second; SIGTERM ends that wait at once, with the line of the
// record sent, by the signal as ever.
TEST(ReplayPace, StopSignalEndsAPacedWaitPromptly)
{
    ScopedQueueNames queues;
    TempDir dir;
    const std::string archive = dir.file("qrm2_2012_03_05");
    WriteFile(archive, Blocks(3, 1000));
    const mqd_t queue = OpenInputQueue(O_RDONLY);
    ASSERT_NE(static_cast<mqd_t>(-1), queue);

    ChildProcess player(ProgramPath("input_player"), {"--pace", "1", archive});
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(queue) == 1; }, kProcessTimeout));
    player.signal(SIGTERM);
    EXPECT_TRUE(player.wait(10)) << "still waiting for the next record's time";
    mq_close(queue);
    EXPECT_EQ(128 + SIGTERM, player.exitStatus());
    EXPECT_EQ(1, CountOf(player.output(), "rInputData.m_readInitValueFromFile = ")) << player.output();
}

}  // namespace
