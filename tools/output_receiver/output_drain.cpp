#include "tools/output_receiver/output_drain.h"

#include <fcntl.h>
#include <mqueue.h>

#include <cerrno>
#include <iostream>

#include "records/queue_definition.h"

int RunOutputDrain()
{
    std::cout << "Output receiver: started" << std::endl;
    // The name is removed at the end only when the drain made the queue: a
    // queue the service (or a run's tool) made is theirs.
    bool created = false;
    const mqd_t mq = OpenOutputQueue(O_RDONLY, &created);
    if (mq == static_cast<mqd_t>(-1)) {
        const int error = errno;
        std::cout << "Output_receiver: mq_open failed, errno: " << error << std::endl;
        return kDrainExitFailure;
    }

    char record[kOutputMessageSize];
    int error = 0;
    for (;;) {
        // A message of another length is not an output record and ends the
        // reception; errno is then 0, as no call failed.
        errno = 0;
        const ssize_t received = mq_receive(mq, record, sizeof(record), nullptr);
        error = errno;
        if (received != kOutputMessageSize) {
            break;
        }
    }
    std::cout << "Output_receiver: mq_receive failed, errno: " << error << std::endl;
    CloseQueue(mq, OutputQueueName(), created);
    return kDrainExitSuccess;
}
