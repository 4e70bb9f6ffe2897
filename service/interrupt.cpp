#include "service/interrupt.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "records/console_stream.h"

namespace {

volatile std::sig_atomic_t g_interruptReceived = 0;
// Made once and kept for the life of the process: a handler installed once
// must never write to a descriptor number that was closed and reused.
volatile std::sig_atomic_t g_wakeDescriptor = -1;

void handle_interrupt(int)
{
    const int savedErrno = errno;
    g_interruptReceived = 1;
    const int wake = g_wakeDescriptor;
    if (wake >= 0) {
        const std::uint64_t one = 1;
        // Full or failed: the wait is woken already or the flag suffices.
        const ssize_t ignored = write(wake, &one, sizeof one);
        (void)ignored;
    }
    errno = savedErrno;
}

}  // namespace

int InstallInterruptHandler()
{
    if (g_wakeDescriptor < 0) {
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake < 0) {
            return -1;
        }
        g_wakeDescriptor = wake;
    } else {
        std::uint64_t count = 0;
        const ssize_t ignored = read(g_wakeDescriptor, &count, sizeof count);
        (void)ignored;
    }
    g_interruptReceived = 0;

    struct sigaction action {};
    action.sa_handler = handle_interrupt;
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGINT, &action, nullptr) != 0 || sigaction(SIGTERM, &action, nullptr) != 0) {
        return -1;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
    return 0;
}

bool InterruptReceived()
{
    return g_interruptReceived != 0;
}

namespace {

int MillisecondsUntil(const struct timespec& deadline)
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left =
        (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000LL;
    return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

namespace {

// WaitForQueue, and with interruptible false the wait of a stop under way,
// which an interrupt does not end. timeoutMilliseconds <= 0: no time limit.
QueueWait WaitFor(int descriptor, short events, int timeoutMilliseconds, bool interruptible)
{
    struct timespec deadline {};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMilliseconds / 1000;
    deadline.tv_nsec += (timeoutMilliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    for (;;) {
        if (interruptible && InterruptReceived()) {
            return QueueWait::kInterrupted;
        }
        if (descriptor < 0) {
            return QueueWait::kReady;  // poll would ignore it and wait forever
        }
        ScopedStandardConsole* console = InstalledConsole();
        if (console != nullptr) {
            console->flushAvailable();
        }
        struct pollfd entries[3] {};
        entries[0].fd = descriptor;
        entries[0].events = events;
        // While stopping, further signals must not wake the wait over and over.
        entries[1].fd = interruptible ? static_cast<int>(g_wakeDescriptor) : -1;
        entries[1].events = POLLIN;
        entries[2].fd = console != nullptr ? console->output().pendingDescriptor() : -1;
        entries[2].events = POLLOUT;
        const int ready = poll(entries, 3, timeoutMilliseconds > 0 ? MillisecondsUntil(deadline) : -1);
        if (interruptible && InterruptReceived()) {
            return QueueWait::kInterrupted;
        }
        if (ready == 0 && timeoutMilliseconds > 0 && MillisecondsUntil(deadline) == 0) {
            return QueueWait::kTimedOut;
        }
        if (ready < 0 && errno != EINTR) {
            return QueueWait::kReady;
        }
        if (ready > 0 && entries[0].revents != 0) {
            return QueueWait::kReady;
        }
        if (entries[1].revents != 0) {
            // A wake without the flag: only a leftover can be; never spin on it.
            std::uint64_t count = 0;
            const ssize_t ignored = read(g_wakeDescriptor, &count, sizeof count);
            (void)ignored;
        }
        // The console took output, or a signal cut the poll short: wait again.
    }
}

}  // namespace

QueueWait WaitForQueue(int descriptor, short events, int timeoutSeconds)
{
    return WaitFor(descriptor, events, timeoutSeconds * 1000, true);
}

QueueWait WaitForQueueWhileStopping(int descriptor, short events, int timeoutMilliseconds)
{
    return WaitFor(descriptor, events, timeoutMilliseconds, false);
}
