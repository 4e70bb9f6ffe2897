#ifndef STEAMGEN_SERVICE_INTERRUPT_H
#define STEAMGEN_SERVICE_INTERRUPT_H

// SIGINT and SIGTERM end the service through ordinary code, never from inside
// the handler: the handler only records that a signal came (a flag) and wakes
// a wait in progress (one write(2) to an eventfd).
//
// The time-step loop reads the flag after every step and before every
// receive, a plain memory read: a record costs no system call for the
// signals, and a signal is seen at the end of the step during which it came,
// so no record is taken after it, however fast records keep coming. That
// step has run to its end, so its result is sent before the stop.
// The only waits of the loop are WaitForQueue's, which poll the eventfd
// together with the queue: a signal that comes between the last look at the
// flag and the poll has already made the eventfd readable, so it can never
// be lost before a blocking wait.
//
// The two signals are therefore not blocked: the handler may run in the
// middle of a step, which is harmless because it touches nothing else. No
// call the service makes can be cut short by it: the queues and the console
// are used without blocking, regular-file writes are not interrupted, and the
// poll's EINTR is handled.

// sigaction for SIGINT, then SIGTERM (no flags, empty mask), after making the
// eventfd; unblocks both signals in case the starting process left them
// blocked. Forgets any earlier interrupt. Returns 0, or -1 with errno set.
int InstallInterruptHandler();

// True once SIGINT or SIGTERM arrived.
bool InterruptReceived();

enum class QueueWait {
    kReady,        // the descriptor is ready, or polling it failed: the
                   // following queue call reports the fault itself
    kInterrupted,  // SIGINT or SIGTERM arrived; nothing was received or sent
    kTimedOut,     // neither within the time given
};

// Waits until the queue descriptor has the events (POLLIN, POLLOUT) or an
// interrupt arrives, whichever is first; an interrupt already received wins.
// Before it waits, the installed console is given what it takes, and while it
// waits, lines the console did not take yet are written as it takes them, so
// a waiting service shows everything it printed. A closed descriptor (-1) is
// "ready" at once, so the queue call reports it. With timeoutSeconds > 0 the
// wait ends after that long at the latest (kTimedOut), so that the caller can
// look whether its queue's name still leads to its queue.
QueueWait WaitForQueue(int descriptor, short events, int timeoutSeconds = 0);

// The wait of a stop already under way (the result of the finished step
// still to be sent): as WaitForQueue, but interrupts, earlier or later, do
// not end it; it ends when the descriptor is ready (kReady) or after
// timeoutMilliseconds (kTimedOut).
QueueWait WaitForQueueWhileStopping(int descriptor, short events, int timeoutMilliseconds);

// Returned by Input_receiver::read_input and Output_provider::send_output
// when an interrupt ended the wait. Nothing is printed: an interrupt is not a
// queue failure.
constexpr int kQueueInterrupted = 2;
// Returned by Input_receiver::read_input when no record came within
// kQueueNameCheckSeconds: nothing printed, nothing received.
constexpr int kQueueIdle = 3;

#endif
