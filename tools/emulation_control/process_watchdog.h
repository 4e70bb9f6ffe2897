#ifndef STEAMGEN_TOOLS_EMULATION_CONTROL_PROCESS_WATCHDOG_H
#define STEAMGEN_TOOLS_EMULATION_CONTROL_PROCESS_WATCHDOG_H

// process_watchdog supervises an emulation run. Given up to three pairs of
// process id and display name, it probes the processes once a second and shows
// their state on one console line. When one of them exits, or on SIGINT, it
// stops the others (SIGTERM, SIGKILL for those still there after about ten
// seconds), empties and removes the input queue (only one it can open and
// trust), and ends. It starts nothing
// itself. The console spelling "proccess" is the one operators' scripts match.

// Exit statuses of process_watchdog.
enum ProcessWatchdogExit {
    kWatchdogExitSuccess = 0,  // a watched process exited, or SIGINT: the rest was stopped
    kWatchdogExitFailure = 1,  // bad arguments, or the SIGINT handler could not be installed
};

// At most this many processes are watched: the player, the service, the drain.
constexpr int kMaxWatchedProcesses = 3;

// Seconds a process gets to end after SIGTERM before it is killed.
constexpr int kTerminationProbes = 10;

// The whole program; returns the exit status.
int RunProcessWatchdog(int argc, char** argv);

#endif
