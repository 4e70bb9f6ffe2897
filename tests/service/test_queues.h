#ifndef STEAMGEN_TESTS_SERVICE_TEST_QUEUES_H
#define STEAMGEN_TESTS_SERVICE_TEST_QUEUES_H

#include <fcntl.h>
#include <mqueue.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "records/queue_definition.h"
#include "support/test_support.h"

// The far ends of the service's two queues, under names unique to the scope:
// a player that feeds the input queue and a consumer that reads the output
// queue. Both are created here with the shared attributes, so records can be
// queued before the service starts. Sending waits (up to a minute) while the
// input queue is full, as the player does.
class TestQueues {
public:
    TestQueues()
        : m_input(OpenInputQueue(O_WRONLY)), m_output(OpenOutputQueue(O_RDONLY | O_NONBLOCK))
    {
        EXPECT_NE(m_input, (mqd_t)-1) << std::strerror(errno);
        EXPECT_NE(m_output, (mqd_t)-1) << std::strerror(errno);
    }
    ~TestQueues()
    {
        mq_close(m_input);
        mq_close(m_output);
    }
    TestQueues(const TestQueues&) = delete;
    TestQueues& operator=(const TestQueues&) = delete;

    const ScopedQueueNames& names() const { return m_names; }

    // One input record stamped with the given time.
    void sendRecord(int64_t seconds, int64_t nanoseconds = 0)
    {
        CKelvoInput record{};
        record.m_TimeStamp.tv_sec = seconds;
        record.m_TimeStamp.tv_nsec = nanoseconds;
        send(&record, sizeof record);
    }
    // A record whose readings are all missing, stamped with the given time:
    // before the module is prepared, the service prints two lines for it and
    // sends nothing.
    void sendMissingRecord(int64_t seconds)
    {
        CKelvoInput record{};
        record.m_TimeStamp.tv_sec = seconds;
        for (double& value : record.m_values) {
            value = g_MissingValue;
        }
        send(&record, sizeof record);
    }
    // An output record where an input record belongs: the service's receive fails.
    void sendWrongSizeMessage()
    {
        CKelvoOutput wrong{};
        send(&wrong, sizeof wrong);
    }

    // A consumer that stopped reading: the output queue filled to its
    // capacity with results stamped -1.
    void fillOutputs()
    {
        const mqd_t writer = OpenOutputQueue(O_WRONLY | O_NONBLOCK);
        ASSERT_NE(writer, (mqd_t)-1) << std::strerror(errno);
        CKelvoOutput stale{};
        stale.m_TimeStamp.tv_sec = -1;
        while (mq_send(writer, reinterpret_cast<const char*>(&stale), sizeof stale, 0) == 0) {
        }
        EXPECT_EQ(errno, EAGAIN);
        mq_close(writer);
    }
    // The consumer reads one result: true when there was one.
    bool takeOneOutput()
    {
        char buffer[kOutputMessageSize];
        return mq_receive(m_output, buffer, sizeof buffer, nullptr) >= 0;
    }

    long pendingInputs() const { return QueuedMessages(m_input); }
    long pendingOutputs() const { return QueuedMessages(m_output); }

    std::vector<CKelvoOutput> takeOutputs()
    {
        std::vector<CKelvoOutput> records;
        char buffer[kOutputMessageSize];
        ssize_t size;
        while ((size = mq_receive(m_output, buffer, sizeof buffer, nullptr)) >= 0) {
            EXPECT_EQ(size, kOutputMessageSize);
            records.emplace_back();
            std::memcpy(&records.back(), buffer, sizeof(CKelvoOutput));
        }
        return records;
    }

private:
    void send(const void* message, size_t size)
    {
        const struct timespec deadline = DeadlineIn(60);
        ASSERT_EQ(mq_timedsend(m_input, static_cast<const char*>(message), size, 0, &deadline), 0)
            << std::strerror(errno);
    }

    ScopedQueueNames m_names;
    mqd_t m_input;
    mqd_t m_output;
};

// What the service prints on SIGINT or SIGTERM.
constexpr const char* kInterruptLines =
    "\n\ninterrupt received\nwriting data to report before exiting, please wait\n";

#endif
