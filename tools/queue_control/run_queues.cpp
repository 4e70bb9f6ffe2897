/*
 * Creates and removes the run's POSIX message queues by name. CreateRunQueues makes the input
 * queue and then the output queue, and unlinks the input queue again if the output queue cannot be
 * made. RemoveRunQueues unlinks four names: each queue and its relay queue. It keeps going after a
 * failure so that every name gets its attempt.
 */
#include "tools/queue_control/run_queues.h"

#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "records/program_options.h"
#include "records/queue_definition.h"

namespace {

constexpr const char* kProgram = "steamgen_queues";

// Creates one queue exclusively; false with the reason on err.
bool CreateQueue(const std::string& name, long messageSize, std::ostream& err)
{
    struct mq_attr attributes = QueueAttributes(messageSize);
    // O_EXCL makes an existing name fail with EEXIST rather than reuse it; the descriptor only
    // serves to set the mode and is closed at once.
    const mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, kQueuePermissions,
                                &attributes);
    if (queue == static_cast<mqd_t>(-1)) {
        const int error = errno;
        err << kProgram << ": cannot create queue " << name << ": " << std::strerror(error)
            << (error == EEXIST ? " (left by an earlier run? remove it first)" : "") << std::endl;
        return false;
    }
    // The mode asked for at creation is cut by the umask.
    fchmod(queue, kQueuePermissions);
    mq_close(queue);
    return true;
}

bool RemoveQueue(const std::string& name, std::ostream& err)
{
    // ENOENT counts as removed, so removing twice, or before any create, still succeeds.
    if (mq_unlink(name.c_str()) == 0 || errno == ENOENT) {
        return true;
    }
    const int error = errno;
    err << kProgram << ": cannot remove queue " << name << ": " << std::strerror(error) << std::endl;
    return false;
}

}  // namespace

std::string RelayQueueName(const std::string& queueName)
{
    return queueName + "_relay";
}

int CreateRunQueues(std::ostream& err)
{
    const std::string input = InputQueueName();
    if (!CreateQueue(input, kInputMessageSize, err)) {
        return kToolExitFailure;
    }
    if (!CreateQueue(OutputQueueName(), kOutputMessageSize, err)) {
        mq_unlink(input.c_str());
        return kToolExitFailure;
    }
    return kToolExitSuccess;
}

int RemoveRunQueues(std::ostream& err)
{
    bool removed = true;
    for (const std::string& name : {InputQueueName(), OutputQueueName()}) {
        // RemoveQueue is evaluated before the &&, so an earlier failure never skips the remaining
        // names.
        removed = RemoveQueue(name, err) && removed;
        removed = RemoveQueue(RelayQueueName(name), err) && removed;
    }
    return removed ? kToolExitSuccess : kToolExitFailure;
}
