#ifndef STEAMGEN_SERVICE_SERVICE_RUNTIME_H
#define STEAMGEN_SERVICE_SERVICE_RUNTIME_H

#include <functional>
#include <string>
#include <vector>

#include "service/report/kelvo_module.h"
#include "service/report/report_manager.h"

// Exit statuses of steamgen_service. A fatal module result r is the status
// itself, and a receive failure right after a step that returned
// kModuleNoOutput (65535) yields that value, whose low byte 255 the process
// reports.
constexpr int kExitSuccess = 0;      // the output queue failed, or the input queue
                                     // failed after a completed step
constexpr int kExitFailure = 1;      // usage, handler, queue opening, first receive
constexpr int kExitInterrupted = 1;  // SIGINT or SIGTERM

// How long an interrupted service waits for room on a full output queue
// for the result of the step it finished. A consumer that keeps up takes a
// record within milliseconds; the bound keeps the stop well inside the time
// the watchdog and systemd give it (about ten seconds before SIGKILL), which
// finishing the files and writing the state need too.
constexpr int kStopSendSeconds = 2;

// Appends the service's modules to the list (which then owns them).
using ModuleFactory =
    std::function<void(std::vector<CKelvoModule*>& modules, const std::vector<std::string>& outputFolders,
                       CReportManager* clock)>;

// The whole life of the service: checks the command line (one or more output
// folders), takes the lock of the working directory and of every output
// folder (service/instance_lock.h; another monitor holding one, or a working
// directory that cannot be locked, ends this one at once with kExitFailure),
// installs the SIGINT/SIGTERM handling, creates the queue
// endpoints, the clock and the modules (through addModules), opens the input
// then the output queue and runs the time-step loop until a queue fails or a
// module returns a fatal result; then shuts down (queues closed, their names
// kept for the restarted service and the programs at the other ends,
// modules destroyed) and returns the exit status.
//
// Once both queues are open it tells systemd that it is ready (READY=1 on
// NOTIFY_SOCKET; nothing when that is unset). Its console (std::cout and
// std::cerr) goes through a ScopedStandardConsole for the whole run: lines
// are written in batches before every wait and at the end, never blocking,
// and SIGPIPE is ignored, so a console that is not read or is gone costs
// console lines, never the computation, the files or the end of the run.
//
// On SIGINT or SIGTERM it does not return: it prints the interrupt lines,
// sends the result of a step that was finished but not yet sent (the step
// during which the signal came runs to its end; on a full output queue it
// waits up to kStopSendSeconds for room, then says in one line that the
// result is lost), destroys the modules (finishing their files), and ends the
// process with kExitInterrupted, leaving both queues in place. No record is
// taken after the signal.
int RunService(int argc, char* argv[], const ModuleFactory& addModules);

#endif
