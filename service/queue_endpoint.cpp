/*
 * Console lines and descriptor handling shared by both queue ends, every line starting with the
 * owner's name. A descriptor of -1 means closed, and each function here keeps it so.
 * FollowQueueName swaps a stale descriptor for a fresh one through the caller's open function.
 */
#include "service/queue_endpoint.h"

#include <mqueue.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "records/queue_definition.h"

void PrintQueueLine(const char* owner, const std::string& text)
{
    std::cout << owner << ": " << text << std::endl;
}

void PrintQueueFailure(const char* owner, const std::string& text)
{
    // The error text is taken before anything is written, since writing to std::cout may change
    // errno.
    const char* reason = std::strerror(errno);
    std::cout << owner << ": " << text << ", error: " << reason << std::endl;
}

int ReportQueueOpen(const char* owner, int descriptor)
{
    if (descriptor == -1) {
        PrintQueueFailure(owner, "mq_open failed");
        return 1;
    }
    PrintQueueLine(owner, "mq_open success");
    return 0;
}

int FollowQueueName(const char* owner, int& descriptor, const std::string& name, const std::function<int()>& open)
{
    if (descriptor == -1) {
        return 0;
    }
    const QueueNameState state = CheckQueueName(descriptor, name);
    // A name that cannot be checked is treated as unchanged, so the held queue is kept rather than
    // dropped.
    if (state == QueueNameState::kSame || state == QueueNameState::kUnknown) {
        return 0;
    }
    PrintQueueLine(owner, QueueNameChange(name, state) + ", opening the name again");
    // The old queue is closed before the new open. If that open fails, the descriptor becomes -1
    // and the result is 1.
    mq_close(descriptor);
    descriptor = open();
    return ReportQueueOpen(owner, descriptor);
}

void ClearQueue(const char* owner, int& descriptor)
{
    if (descriptor != -1) {
        if (mq_close(descriptor) == 0) {
            PrintQueueLine(owner, "mq_close success");
        } else {
            PrintQueueFailure(owner, "mq_close failed");
        }
        // Marked closed even when mq_close failed, so no later call closes the number again.
        descriptor = -1;
    }
}

void ReleaseQueue(int& descriptor)
{
    if (descriptor != -1) {
        mq_close(descriptor);
        descriptor = -1;
    }
}
