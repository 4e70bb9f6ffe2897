#include "records/queue_definition.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

std::string NameFromEnvironment(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
}

// "Queue /name refused (owner 1000, mode 0666): any user may write to it"
void PrintRefusal(const std::string& name, const struct stat& info, const std::string& reason)
{
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    std::cout << "Queue " << name << " refused (owner " << info.st_uid << ", mode " << mode << "): " << reason
              << std::endl;
}

// Keeps an open descriptor only when the queue behind it is trusted;
// otherwise closes it and fails with EPERM.
mqd_t KeepIfTrusted(mqd_t queue, const std::string& name)
{
    struct stat info {};
    if (fstat(queue, &info) != 0) {
        const int error = errno;
        mq_close(queue);
        errno = error;
        return static_cast<mqd_t>(-1);
    }
    const std::string reason = QueueDistrust(info, geteuid());
    if (reason.empty()) {
        return queue;
    }
    mq_close(queue);
    PrintRefusal(name, info, reason);
    errno = EPERM;
    return static_cast<mqd_t>(-1);
}

// Creates the queue exclusively, so that a queue made here gets exactly the
// shared permissions (the umask is undone on the new descriptor), or opens
// the one that exists and checks it. A queue removed between the two attempts
// is created on the next round.
mqd_t OpenQueue(const std::string& name, int oflag, long messageSize)
{
    struct mq_attr attributes = QueueAttributes(messageSize);
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        mqd_t queue = mq_open(name.c_str(), oflag | O_CREAT | O_EXCL, kQueuePermissions, &attributes);
        if (queue != static_cast<mqd_t>(-1)) {
            // The umask can only have taken bits away from kQueuePermissions:
            // if this fails the queue is merely narrower than intended.
            fchmod(queue, kQueuePermissions);
            return queue;
        }
        if (errno != EEXIST) {
            return queue;
        }
        queue = mq_open(name.c_str(), oflag);
        if (queue != static_cast<mqd_t>(-1)) {
            return KeepIfTrusted(queue, name);
        }
        if (errno != ENOENT) {
            return queue;
        }
    }
    return static_cast<mqd_t>(-1);  // errno: ENOENT from the last attempt
}

}  // namespace

std::string InputQueueName()
{
    return NameFromEnvironment(kInputQueueEnvironment, kDefaultInputQueueName);
}

std::string OutputQueueName()
{
    return NameFromEnvironment(kOutputQueueEnvironment, kDefaultOutputQueueName);
}

struct mq_attr QueueAttributes(long messageSize)
{
    struct mq_attr attributes {};
    attributes.mq_flags = 0;
    attributes.mq_maxmsg = kQueueMaxMessages;
    attributes.mq_msgsize = messageSize;
    attributes.mq_curmsgs = 0;
    return attributes;
}

mqd_t OpenInputQueue(int oflag)
{
    return OpenQueue(InputQueueName(), oflag, kInputMessageSize);
}

mqd_t OpenOutputQueue(int oflag)
{
    return OpenQueue(OutputQueueName(), oflag, kOutputMessageSize);
}

mqd_t OpenExistingInputQueue(int oflag)
{
    const std::string name = InputQueueName();
    const mqd_t queue = mq_open(name.c_str(), oflag);
    if (queue == static_cast<mqd_t>(-1)) {
        return queue;
    }
    return KeepIfTrusted(queue, name);
}

std::string QueueDistrust(const struct stat& info, uid_t user)
{
    if (info.st_uid != user && info.st_uid != 0) {
        return "it belongs to another user, neither this program's user nor root";
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        return "any user may write to it";
    }
    return "";
}
