#include "service/output_provider.h"

#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>

#include <cerrno>
#include <chrono>

#include "records/queue_definition.h"
#include "service/interrupt.h"
#include "service/queue_endpoint.h"

namespace {
constexpr const char* kOwner = "Output_provider";
}

Output_provider::Output_provider() : m_mqDescriptor(-1) {}

Output_provider::~Output_provider()
{
    ReleaseQueue(m_mqDescriptor);
}

int Output_provider::prepare()
{
    // Non-blocking at the descriptor: a record with room in the queue is sent
    // without any wait, and waiting for room is done in WaitForQueue, where
    // an interrupt can end it.
    m_mqDescriptor = OpenOutputQueue(O_WRONLY | O_NONBLOCK);
    return ReportQueueOpen(kOwner, m_mqDescriptor);
}

int Output_provider::send_output(const CKelvoOutput& record)
{
    for (;;) {
        if (mq_send(m_mqDescriptor, reinterpret_cast<const char*>(&record), sizeof record, 0) == 0) {
            return 0;
        }
        if (errno != EAGAIN && errno != EINTR) {
            PrintQueueFailure(kOwner, "failed to write output to mq");
            return 1;
        }
        // Full (the consumer is behind), or another sender took the free
        // place: wait for room. A consumer that went away may have left the
        // queue to a new one under the same name: looked after meanwhile.
        const QueueWait wait = WaitForQueue(m_mqDescriptor, POLLOUT, kQueueNameCheckSeconds);
        if (wait == QueueWait::kInterrupted) {
            return kQueueInterrupted;
        }
        if (wait == QueueWait::kTimedOut && follow_name() != 0) {
            return 1;
        }
    }
}

int Output_provider::send_before_stop(const CKelvoOutput& record, const std::string& recordTime,
                                      int waitSeconds)
{
    const std::string notSent = "result of " + recordTime + " not sent at the stop";
    // One bound for the whole send, however often another sender takes the
    // room that was made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    for (;;) {
        if (mq_send(m_mqDescriptor, reinterpret_cast<const char*>(&record), sizeof record, 0) == 0) {
            return 0;
        }
        if (errno != EAGAIN && errno != EINTR) {
            PrintQueueFailure(kOwner, notSent);
            return 1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 ||
            WaitForQueueWhileStopping(m_mqDescriptor, POLLOUT, static_cast<int>(left)) == QueueWait::kTimedOut) {
            // One last try: room made in the very last moment is not missed.
            if (mq_send(m_mqDescriptor, reinterpret_cast<const char*>(&record), sizeof record, 0) == 0) {
                return 0;
            }
            PrintQueueLine(kOwner, notSent + ": the output queue stayed full for " + std::to_string(waitSeconds) + " s");
            return 1;
        }
    }
}

int Output_provider::follow_name()
{
    return FollowQueueName(kOwner, m_mqDescriptor, OutputQueueName(),
                           [] { return OpenOutputQueue(O_WRONLY | O_NONBLOCK); });
}

void Output_provider::clear_mq()
{
    ClearQueue(kOwner, m_mqDescriptor);
}
