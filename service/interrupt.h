#ifndef STEAMGEN_SERVICE_INTERRUPT_H
#define STEAMGEN_SERVICE_INTERRUPT_H

// SIGINT and SIGTERM end the service through ordinary code, never from inside
// the handler: the handler only records that a signal came.
//
// After InstallInterruptHandler both signals stay blocked. They are let
// through only inside WaitForQueue's ppoll (which unblocks them atomically
// with the wait) and at InterruptReceived, a deliberate delivery point. So a
// signal can never be lost between a check and a blocking wait, and it never
// lands in the middle of a module step: one that arrives during a step stays
// pending until the step is over and is seen before its output is sent.

// sigaction for SIGINT, then SIGTERM (no flags, empty mask), then blocks both.
// Returns 0, or -1 with errno set when an installation failed.
int InstallInterruptHandler();

// Lets a pending SIGINT or SIGTERM be delivered now; true once one arrived.
bool InterruptReceived();

enum class QueueWait {
    kReady,        // the descriptor is ready, or polling it failed: the
                   // following queue call reports the fault itself
    kInterrupted,  // SIGINT or SIGTERM arrived; nothing was received or sent
};

// Waits until the queue descriptor has the events (POLLIN, POLLOUT) or an
// interrupt arrives, whichever is first; an interrupt already received wins.
// A closed descriptor (-1) is "ready" at once, so the queue call reports it.
QueueWait WaitForQueue(int descriptor, short events);

// Returned by Input_receiver::read_input and Output_provider::send_output
// when an interrupt ended the wait. Nothing is printed: an interrupt is not a
// queue failure.
constexpr int kQueueInterrupted = 2;

#endif
