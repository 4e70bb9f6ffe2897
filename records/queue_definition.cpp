#include "records/queue_definition.h"

#include <fcntl.h>

#include <algorithm>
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

void PrintSizeRefusal(const std::string& name, long size, long messageSize)
{
    std::cout << "Queue " << name << " refused (messages of " << size << " bytes): it carries records of "
              << messageSize << " bytes" << std::endl;
}

// Keeps an open descriptor only when the queue behind it is trusted and
// carries whole records; otherwise closes it and fails (EPERM, EMSGSIZE).
// A queue of smaller messages would take no record and leave every producer
// failing while the monitor waits; a larger one would fail every receive.
mqd_t KeepIfUsable(mqd_t queue, const std::string& name, long messageSize)
{
    struct stat info {};
    struct mq_attr attributes {};
    if (fstat(queue, &info) != 0 || mq_getattr(queue, &attributes) != 0) {
        const int error = errno;
        mq_close(queue);
        errno = error;
        return static_cast<mqd_t>(-1);
    }
    const std::string reason = QueueDistrust(info, ProcessCredentials());
    if (!reason.empty()) {
        mq_close(queue);
        PrintRefusal(name, info, reason);
        errno = EPERM;
        return static_cast<mqd_t>(-1);
    }
    if (attributes.mq_msgsize != messageSize) {
        mq_close(queue);
        PrintSizeRefusal(name, attributes.mq_msgsize, messageSize);
        errno = EMSGSIZE;
        return static_cast<mqd_t>(-1);
    }
    return queue;
}

// Creates the queue exclusively, so that a queue made here gets exactly the
// shared permissions (the umask is undone on the new descriptor), or opens
// the one that exists and checks it. A queue removed between the two attempts
// is created on the next round.
mqd_t OpenQueue(const std::string& name, int oflag, long messageSize, bool* created)
{
    if (created != nullptr) {
        *created = false;
    }
    struct mq_attr attributes = QueueAttributes(messageSize);
    constexpr int kAttempts = 8;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        mqd_t queue = mq_open(name.c_str(), oflag | O_CREAT | O_EXCL, kQueuePermissions, &attributes);
        if (queue != static_cast<mqd_t>(-1)) {
            // The umask can only have taken bits away from kQueuePermissions:
            // if this fails the queue is merely narrower than intended.
            fchmod(queue, kQueuePermissions);
            if (created != nullptr) {
                *created = true;
            }
            return queue;
        }
        if (errno != EEXIST) {
            return queue;
        }
        queue = mq_open(name.c_str(), oflag);
        if (queue != static_cast<mqd_t>(-1)) {
            return KeepIfUsable(queue, name, messageSize);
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

mqd_t OpenInputQueue(int oflag, bool* created)
{
    return OpenQueue(InputQueueName(), oflag, kInputMessageSize, created);
}

mqd_t OpenOutputQueue(int oflag, bool* created)
{
    return OpenQueue(OutputQueueName(), oflag, kOutputMessageSize, created);
}

mqd_t OpenExistingInputQueue(int oflag)
{
    const std::string name = InputQueueName();
    const mqd_t queue = mq_open(name.c_str(), oflag);
    if (queue == static_cast<mqd_t>(-1)) {
        return queue;
    }
    return KeepIfUsable(queue, name, kInputMessageSize);
}

QueueCredentials ProcessCredentials()
{
    QueueCredentials who{geteuid(), {getegid()}};
    const int count = getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> supplementary(static_cast<std::size_t>(count));
        const int got = getgroups(count, supplementary.data());
        if (got > 0) {
            who.groups.insert(who.groups.end(), supplementary.begin(), supplementary.begin() + got);
        }
    }
    return who;
}

std::string QueueDistrust(const struct stat& info, const QueueCredentials& who)
{
    if ((info.st_mode & S_IWOTH) != 0) {
        return "any user may write to it";
    }
    if (info.st_uid == who.user || info.st_uid == 0) {
        return "";
    }
    if (std::find(who.groups.begin(), who.groups.end(), info.st_gid) == who.groups.end()) {
        return "it belongs to another user, neither this program's user nor root, and to a group this program "
               "is not in";
    }
    if ((info.st_mode & S_IRWXO) != 0) {
        return "it belongs to another user and users outside its group may use it";
    }
    return "";
}

std::string QueueNameChange(const std::string& name, QueueNameState state)
{
    switch (state) {
    case QueueNameState::kRemoved:
        return "queue " + name + " was removed";
    case QueueNameState::kDistrusted:
        return "queue " + name + " is no longer trusted";
    default:
        return "queue " + name + " now leads to another queue";
    }
}

void CloseQueue(mqd_t queue, const std::string& name, bool removeName)
{
    // The queue is this program's own even when its mode was widened since.
    const QueueNameState state = removeName ? CheckQueueName(queue, name) : QueueNameState::kUnknown;
    if (state == QueueNameState::kSame || state == QueueNameState::kDistrusted) {
        mq_unlink(name.c_str());
    }
    mq_close(queue);
}

QueueNameState CheckQueueName(mqd_t queue, const std::string& name)
{
    struct stat held {};
    const int access = fcntl(queue, F_GETFL);
    if (access == -1 || fstat(queue, &held) != 0) {
        return QueueNameState::kUnknown;
    }
    const mqd_t fresh = mq_open(name.c_str(), (access & O_ACCMODE) | O_NONBLOCK | O_CLOEXEC);
    if (fresh == static_cast<mqd_t>(-1)) {
        if (errno == ENOENT) {
            return QueueNameState::kRemoved;
        }
        // The holder had this access to its own queue: a name it may not open
        // now leads elsewhere.
        return errno == EACCES ? QueueNameState::kReplaced : QueueNameState::kUnknown;
    }
    struct stat named {};
    const bool known = fstat(fresh, &named) == 0;
    mq_close(fresh);
    if (!known) {
        return QueueNameState::kUnknown;
    }
    if (named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        return QueueNameState::kReplaced;
    }
    // fstat shows the queue's owner and mode as they are now, not as they
    // were at the open.
    return QueueDistrust(named, ProcessCredentials()).empty() ? QueueNameState::kSame : QueueNameState::kDistrusted;
}
