#include "service/interrupt.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t g_interruptReceived = 0;

void handle_interrupt(int)
{
    g_interruptReceived = 1;
}

sigset_t InterruptSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

int InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = handle_interrupt;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        return -1;
    }
    sigset_t signals = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return 0;
}

bool InterruptReceived()
{
    sigset_t signals = InterruptSignals();
    sigset_t previous;
    // A pending signal is delivered when the unblocking call returns.
    pthread_sigmask(SIG_UNBLOCK, &signals, &previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return g_interruptReceived != 0;
}

QueueWait WaitForQueue(int descriptor, short events)
{
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, nullptr, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    for (;;) {
        if (InterruptReceived()) {
            return QueueWait::kInterrupted;
        }
        if (descriptor < 0) {
            return QueueWait::kReady;  // ppoll would ignore it and wait forever
        }
        struct pollfd entry {};
        entry.fd = descriptor;
        entry.events = events;
        int ready = ppoll(&entry, 1, nullptr, &waitMask);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A signal may still be pending when ppoll found the queue ready.
        return InterruptReceived() ? QueueWait::kInterrupted : QueueWait::kReady;
    }
}
