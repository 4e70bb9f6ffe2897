#ifndef STEAMGEN_SERVICE_INPUT_RECEIVER_H
#define STEAMGEN_SERVICE_INPUT_RECEIVER_H

#include "records/kelvo_input.h"

// The service's end of the input queue (name from the environment, else
// "/steamgen_input_mq_m"; attributes in records/queue_definition.h).
// Every failure prints one line "Input_receiver: <operation> ..., error:
// <system text>" on standard output and returns non-zero; the caller decides.
class Input_receiver {
public:
    Input_receiver();
    // Closes the queue if still open, silently; the name is kept.
    ~Input_receiver();
    Input_receiver(const Input_receiver&) = delete;
    Input_receiver& operator=(const Input_receiver&) = delete;

    // Opens (creating if missing) the queue for reading. 0 or 1.
    int prepare();
    // Receives the next message into the record, waiting only when none is
    // there yet. 0 when exactly one record (736 bytes) arrived; 1 on a failed
    // receive or a message of another length (a queue whose messages are
    // larger than a record fails at once, before any wait);
    // kQueueInterrupted (nothing printed, nothing received) when SIGINT or
    // SIGTERM ended the wait; kQueueIdle (nothing printed, nothing received)
    // when no record came for kQueueNameCheckSeconds.
    int read_input(CKelvoInput& record);
    // While the queue is quiet: when the name no longer leads to the queue
    // held (removed, or made anew by another program), prints
    // "Input_receiver: queue <name> was removed, opening the name again" (or
    // "... now leads to another queue, ...") and opens the name by the usual
    // rules, so that the next producer is heard. 0, or 1 when it cannot be
    // opened again (its open line says why).
    int follow_name();
    // Closes the queue if open, printing the outcome. The name is kept for
    // the restarted service and the programs on the other end.
    void clear_mq();

private:
    int m_mqDescriptor;
};

#endif
