#include "records/queue_definition.h"

#include <fcntl.h>

#include <cstdlib>

namespace {

std::string NameFromEnvironment(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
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
    struct mq_attr attributes = QueueAttributes(kInputMessageSize);
    return mq_open(InputQueueName().c_str(), oflag | O_CREAT, kQueuePermissions, &attributes);
}

mqd_t OpenOutputQueue(int oflag)
{
    struct mq_attr attributes = QueueAttributes(kOutputMessageSize);
    return mq_open(OutputQueueName().c_str(), oflag | O_CREAT, kQueuePermissions, &attributes);
}
