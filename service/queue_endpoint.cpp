#include "service/queue_endpoint.h"

#include <mqueue.h>

#include <cerrno>
#include <cstring>
#include <iostream>

void PrintQueueLine(const char* owner, const std::string& text)
{
    std::cout << owner << ": " << text << std::endl;
}

void PrintQueueFailure(const char* owner, const std::string& text)
{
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

void ClearQueue(const char* owner, int& descriptor, const std::string& name)
{
    if (descriptor != -1) {
        if (mq_close(descriptor) == 0) {
            PrintQueueLine(owner, "mq_close success");
        } else {
            PrintQueueFailure(owner, "mq_close failed");
        }
        descriptor = -1;
    }
    if (mq_unlink(name.c_str()) == 0) {
        PrintQueueLine(owner, "mq_unlink success");
    } else {
        PrintQueueFailure(owner, "mq_unlink failed");
    }
}

void ReleaseQueue(int& descriptor, const std::string& name)
{
    if (descriptor != -1) {
        mq_close(descriptor);
        descriptor = -1;
    }
    mq_unlink(name.c_str());
}
