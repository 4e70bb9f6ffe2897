#include "service/input_receiver.h"

#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>

#include <cerrno>

#include "records/queue_definition.h"
#include "service/interrupt.h"
#include "service/queue_endpoint.h"

namespace {
constexpr const char* kOwner = "Input_receiver";
}

Input_receiver::Input_receiver() : m_mqDescriptor(-1) {}

Input_receiver::~Input_receiver()
{
    ReleaseQueue(m_mqDescriptor);
}

int Input_receiver::prepare()
{
    // Non-blocking at the descriptor: a record already waiting is taken
    // without any wait, and the waiting is done in WaitForQueue, where an
    // interrupt can end it.
    m_mqDescriptor = OpenInputQueue(O_RDONLY | O_NONBLOCK);
    return ReportQueueOpen(kOwner, m_mqDescriptor);
}

int Input_receiver::read_input(CKelvoInput& record)
{
    for (;;) {
        // Tried before any wait, so that a queue that can never deliver a
        // record (messages larger than one) fails at once.
        const ssize_t received =
            mq_receive(m_mqDescriptor, reinterpret_cast<char*>(&record), sizeof record, nullptr);
        if (received == static_cast<ssize_t>(sizeof record)) {
            return 0;
        }
        if (received < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Empty, or another reader was faster: wait for the next record,
            // for a while, so that the caller can look after the names.
            const QueueWait wait = WaitForQueue(m_mqDescriptor, POLLIN, kQueueNameCheckSeconds);
            if (wait == QueueWait::kInterrupted) {
                return kQueueInterrupted;
            }
            if (wait == QueueWait::kTimedOut) {
                return kQueueIdle;
            }
            continue;
        }
        if (received >= 0) {
            errno = EBADMSG;  // a message that is not one input record
        }
        PrintQueueFailure(kOwner, "mq_receive failed");
        return 1;
    }
}

int Input_receiver::follow_name()
{
    return FollowQueueName(kOwner, m_mqDescriptor, InputQueueName(),
                           [] { return OpenInputQueue(O_RDONLY | O_NONBLOCK); });
}

void Input_receiver::clear_mq()
{
    ClearQueue(kOwner, m_mqDescriptor);
}
