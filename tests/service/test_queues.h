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
    // An output record where an input record belongs: the service's receive fails.
    void sendWrongSizeMessage()
    {
        CKelvoOutput wrong{};
        send(&wrong, sizeof wrong);
    }

    long pendingInputs() const { return pending(m_input); }
    long pendingOutputs() const { return pending(m_output); }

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
        struct timespec deadline {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += 60;
        ASSERT_EQ(mq_timedsend(m_input, static_cast<const char*>(message), size, 0, &deadline), 0)
            << std::strerror(errno);
    }

    static long pending(mqd_t queue)
    {
        struct mq_attr attributes {};
        mq_getattr(queue, &attributes);
        return attributes.mq_curmsgs;
    }

    ScopedQueueNames m_names;
    mqd_t m_input;
    mqd_t m_output;
};

// True when the queue name exists (opening without create succeeds).
inline bool QueueExists(const std::string& name)
{
    mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (queue == (mqd_t)-1) {
        return false;
    }
    mq_close(queue);
    return true;
}

// Polls the condition until it holds or the generous timeout passes.
inline bool WaitUntil(const std::function<bool()>& condition, double timeoutSeconds = 30.0)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// What the service prints on SIGINT or SIGTERM.
constexpr const char* kInterruptLines =
    "\n\ninterrupt received\nwriting data to report before exiting, please wait\n";

inline int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

#endif
