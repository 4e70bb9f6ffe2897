/*
 * Runs the output_drain tool as a child process against POSIX message queues whose names
 * ScopedQueueNames sets for each test. When no output queue exists the drain creates it, and it
 * removes at its end only a queue it created itself. It receives records until a message shorter
 * than a record arrives, which it reports as an mq_receive failure with errno 0 before exiting
 * with status 0. A queue name that mq_open rejects ends it with status 1 and the errno in its
 * output.
 */
#include <fcntl.h>
#include <mqueue.h>

#include <gtest/gtest.h>

#include <cstring>

#include "records/queue_definition.h"
#include "support/test_support.h"
#include "tools/tool_test_support.h"

namespace {

TEST(OutputDrain, DrainsEveryRecordAndEndsOnAShortMessage)
{
    ScopedQueueNames queues;
    ChildProcess drain(ProgramPath("output_drain"), {});
    ASSERT_TRUE(WaitUntil([&] { return QueueExists(queues.output()); })) << "the drain makes the queue";
    const mqd_t mq = OpenOutputQueue(O_WRONLY);
    ASSERT_NE(static_cast<mqd_t>(-1), mq);

    // More records than the queue holds: the sends only get through if the
    // drain keeps receiving.
    CKelvoOutput record {};
    for (int i = 0; i < 25; ++i) {
        record.m_TimeStamp.tv_sec = i;
        const struct timespec deadline = DeadlineIn(kProcessTimeout);
        ASSERT_EQ(0, mq_timedsend(mq, reinterpret_cast<const char*>(&record), sizeof(record), 0, &deadline))
            << "record " << i << ": " << std::strerror(errno);
    }
    // An empty queue shows that the drain took all 25 records before the short message is sent.
    ASSERT_TRUE(WaitUntil([&] { return QueuedMessages(mq) == 0; }));
    EXPECT_TRUE(drain.running());

    // Ten bytes is less than a record, so this message is what ends the drain.
    const char shortMessage[10] = {};
    ASSERT_EQ(0, mq_send(mq, shortMessage, sizeof(shortMessage), 0));
    ASSERT_TRUE(drain.wait(kProcessTimeout));
    mq_close(mq);
    EXPECT_EQ(0, drain.exitStatus());
    EXPECT_EQ("Output receiver: started\nOutput_receiver: mq_receive failed, errno: 0\n", drain.output());
    EXPECT_FALSE(QueueExists(queues.output())) << "the queue the drain made is removed at its end";
}

// A queue the drain found (the service's) stays when reception ends.
TEST(OutputDrain, QueueItDidNotMakeOutlivesIt)
{
    ScopedQueueNames queues;
    // The test opens the queue before the drain starts, so the drain finds it rather than making
    // it, and leaves it in place.
    const mqd_t mq = OpenOutputQueue(O_WRONLY);
    ASSERT_NE(static_cast<mqd_t>(-1), mq);
    ChildProcess drain(ProgramPath("output_drain"), {});
    const char shortMessage[10] = {};
    ASSERT_EQ(0, mq_send(mq, shortMessage, sizeof(shortMessage), 0));
    ASSERT_TRUE(drain.wait(kProcessTimeout));
    mq_close(mq);
    EXPECT_EQ(0, drain.exitStatus());
    EXPECT_TRUE(QueueExists(queues.output()));
}

TEST(OutputDrain, QueueThatCannotBeOpenedEndsWithStatusOne)
{
    ScopedQueueNames queues;
    // mq_open refuses a name without a leading slash with EINVAL.
    ChildProcess drain(ProgramPath("output_drain"), {}, {{kOutputQueueEnvironment, "no_leading_slash"}});
    ASSERT_TRUE(drain.wait(kProcessTimeout));
    EXPECT_EQ(1, drain.exitStatus());
    EXPECT_EQ("Output receiver: started\nOutput_receiver: mq_open failed, errno: " + std::to_string(EINVAL) + "\n",
              drain.output());
}

}  // namespace
