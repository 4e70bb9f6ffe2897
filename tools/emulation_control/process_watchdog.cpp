#include "tools/emulation_control/process_watchdog.h"

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/select.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "records/queue_definition.h"

namespace {

constexpr int kRunning = 0;
constexpr int kExited = 1;

int pids[kMaxWatchedProcesses];
int pids_state[kMaxWatchedProcesses];
int number_of_controlled_ps = 0;
volatile sig_atomic_t interrupt_received = 0;

// SIGINT stays blocked except while the watch loop sleeps, so it is delivered
// only there: it cannot slip in between a look at the flag and the sleep, and
// a second SIGINT during the shutdown waits harmlessly.
sigset_t s_sleepMask;

void handle_interrupt(int)
{
    interrupt_received = 1;
}

int InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = handle_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep must end when SIGINT arrives
    if (sigaction(SIGINT, &action, nullptr) != 0) {
        return -1;
    }
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &s_sleepMask);
    sigdelset(&s_sleepMask, SIGINT);
    return 0;
}

struct timespec Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

// Time left until deadline, or false when it has passed.
bool Remaining(const struct timespec& deadline, struct timespec& left)
{
    const struct timespec now = Now();
    left.tv_sec = deadline.tv_sec - now.tv_sec;
    left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
    if (left.tv_nsec < 0) {
        left.tv_nsec += 1000000000L;
        --left.tv_sec;
    }
    return left.tv_sec >= 0 && (left.tv_sec > 0 || left.tv_nsec > 0);
}

// The watch loop's one-second pause; SIGINT ends it early.
void SleepWatchSecond()
{
    struct timespec deadline = Now();
    deadline.tv_sec += 1;
    struct timespec left {};
    while (interrupt_received == 0 && Remaining(deadline, left)) {
        pselect(0, nullptr, nullptr, nullptr, &left, &s_sleepMask);
    }
}

// A full second of the shutdown's grace period.
void SleepShutdownSecond()
{
    struct timespec deadline = Now();
    deadline.tv_sec += 1;
    struct timespec left {};
    while (Remaining(deadline, left)) {
        nanosleep(&left, nullptr);
    }
}

bool IsAlive(int pid)
{
    // A failed probe counts as an exit whatever its reason.
    return kill(pid, 0) == 0;
}

void print_state(unsigned t)
{
    std::cout << '\r';
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        std::cout << "[ " << pids[k] << " : " << (pids_state[k] == kRunning ? "ok" : "exited") << " ] ";
    }
    std::cout << "[ time : " << t << " ]" << std::flush;
}

bool AnyRunning()
{
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        if (pids_state[k] == kRunning) {
            return true;
        }
    }
    return false;
}

// Stops every process still running, then empties and removes the input
// queue so that no stale records meet the next run. Returns 0 when the queue
// was emptied and let go (its name removed while it still led to it), -1 when
// there was none to open or it was refused.
int cleanup()
{
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        if (pids_state[k] == kRunning) {
            kill(pids[k], SIGTERM);
        }
    }
    for (int probe = 0; probe < kTerminationProbes; ++probe) {
        for (int k = 0; k < number_of_controlled_ps; ++k) {
            if (pids_state[k] == kRunning && !IsAlive(pids[k])) {
                pids_state[k] = kExited;
            }
        }
        if (!AnyRunning()) {
            break;
        }
        SleepShutdownSecond();
    }
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        if (pids_state[k] == kRunning) {
            std::cout << "process with pid " << pids[k] << " is not responding, force quitting it" << std::endl;
            kill(pids[k], SIGKILL);
        }
    }

    // Removing the run's input queue is the watchdog's job, but only of the
    // queue it could open and trust: a refused queue (the refusal is printed)
    // is left exactly as it was found.
    const mqd_t mq = OpenExistingInputQueue(O_RDONLY | O_NONBLOCK);
    if (mq == static_cast<mqd_t>(-1)) {
        return -1;
    }
    char record[kInputMessageSize];
    while (mq_receive(mq, record, sizeof(record), nullptr) >= 0) {
    }
    CloseQueue(mq, InputQueueName(), true);
    return 0;
}

// A watched process id: a positive decimal number that fits a pid. Zero or a
// negative id would make kill() signal whole process groups or every process.
bool ParsePid(const char* word, int& pid)
{
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(word, &end, 10);
    if (errno != 0 || end == word || *end != '\0' || value <= 0 || value > INT_MAX) {
        return false;
    }
    pid = static_cast<int>(value);
    return true;
}

bool ReadArguments(int argc, char** argv)
{
    const int words = argc - 1;
    if (words % 2 != 0 || words / 2 > kMaxWatchedProcesses) {
        return false;
    }
    number_of_controlled_ps = words / 2;
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        if (!ParsePid(argv[1 + 2 * k], pids[k])) {
            return false;
        }
        pids_state[k] = kRunning;
    }
    return true;
}

int FinishAfterInterrupt()
{
    std::cout << std::endl << std::endl << "interrupt received" << std::endl;
    std::cout << "shutting down the all processes and finishing emulation, please wait" << std::endl;
    cleanup();
    return kWatchdogExitSuccess;
}

int FinishAfterExit(int k, unsigned t)
{
    pids_state[k] = kExited;
    print_state(t);
    std::cout << std::endl << std::endl << "proccess " << pids[k] << " has exited" << std::endl;
    std::cout << "shutting down the rest of processes and finishing emulation, please wait" << std::endl;
    cleanup();
    return kWatchdogExitSuccess;
}

}  // namespace

int RunProcessWatchdog(int argc, char** argv)
{
    if (!ReadArguments(argc, argv)) {
        std::cout << "usage: " << argv[0] << " [pid name [pid name [pid name]]]" << std::endl;
        return kWatchdogExitFailure;
    }
    for (int k = 0; k < number_of_controlled_ps; ++k) {
        std::cout << "watching for proccess " << argv[2 + 2 * k] << " with pid " << pids[k] << std::endl;
    }
    if (InstallInterruptHandler() != 0) {
        const int error = errno;
        std::cout << "failed to set interrupt handler, error: " << std::strerror(error) << std::endl;
        return kWatchdogExitFailure;
    }
    std::cout << std::endl;

    // Each second: stop on an interrupt; probe every process and shut down
    // when one has exited; show the state line; sleep.
    for (unsigned t = 0;; ++t) {
        if (interrupt_received != 0) {
            return FinishAfterInterrupt();
        }
        for (int k = 0; k < number_of_controlled_ps && interrupt_received == 0; ++k) {
            if (!IsAlive(pids[k])) {
                return FinishAfterExit(k, t);
            }
        }
        print_state(t);
        SleepWatchSecond();
    }
}
