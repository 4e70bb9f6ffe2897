#ifndef STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H
#define STEAMGEN_TESTS_TOOLS_TOOL_TEST_SUPPORT_H

#include <fcntl.h>
#include <mqueue.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

// Waits for the programs of the tool tests: generous limits, because ctest
// runs them in parallel on a loaded two-core machine.
constexpr double kProcessTimeout = 60.0;

// Polls condition until it holds or timeoutSeconds have passed.
inline bool WaitFor(const std::function<bool()>& condition, double timeoutSeconds = kProcessTimeout)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

inline long QueuedMessages(mqd_t mq)
{
    struct mq_attr attributes {};
    mq_getattr(mq, &attributes);
    return attributes.mq_curmsgs;
}

// True while a queue of that name exists.
inline bool QueueExists(const std::string& name)
{
    const mqd_t mq = mq_open(name.c_str(), O_RDONLY);
    if (mq == static_cast<mqd_t>(-1)) {
        return errno != ENOENT;
    }
    mq_close(mq);
    return true;
}

inline struct timespec DeadlineIn(double seconds)
{
    struct timespec deadline {};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(seconds);
    return deadline;
}

inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

#endif
