#include "service/service_runtime.h"

#include <signal.h>
#include <systemd/sd-daemon.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "records/console_stream.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/input_receiver.h"
#include "service/instance_lock.h"
#include "service/interrupt.h"
#include "service/output_provider.h"

namespace {

// The running service's modules, in the order they run. The list owns them;
// they are destroyed exactly once, by the shutdown or by the interrupt path,
// and the list is emptied after.
std::vector<CKelvoModule*> modules;

// Every module learns why the service ends, then all are destroyed.
void StopModules(ServiceStop reason)
{
    for (CKelvoModule* module : modules) {
        module->beforeStop(reason);
    }
}

void DestroyModules()
{
    for (CKelvoModule* module : modules) {
        delete module;
    }
    modules.clear();
}

// Every module learns that a result it computed did not go out.
void TellResultNotSent()
{
    for (CKelvoModule* module : modules) {
        module->resultNotSent();
    }
}

// An earlier life's last result that a module sends again, if any.
bool TakeResend(CKelvoOutput& output)
{
    for (CKelvoModule* module : modules) {
        if (module->takeResend(output)) {
            return true;
        }
    }
    return false;
}

// A step finished but not yet sent when the signal came: its result (if the
// step sends one), an earlier life's result sent again before it (or null),
// and the means to send them.
struct FinishedStep {
    const CKelvoOutput* output;
    const CKelvoOutput* resend;
    Output_provider& provider;
    const CReportManager& clock;  // at the step's record
};

// The end after SIGINT or SIGTERM. The queues stay as they are: a restarted
// service or the watchdog deals with them. The lines go out first, then the
// result of the step that was finished (a stop must not cost a result; the
// wait for room is bounded, see kStopSendSeconds), then the modules' files
// are finished; whatever the console has not taken by then gets a short
// grace at the very end, after the files, so that a stalled console can never
// hold the files back.
[[noreturn]] void FinishInterrupted(const FinishedStep* finished = nullptr)
{
    std::cout << "\n\ninterrupt received\nwriting data to report before exiting, please wait\n";
    std::cout.flush();
    ScopedStandardConsole* console = InstalledConsole();
    if (console != nullptr) {
        console->flushAvailable();
    }
    std::fflush(stdout);
    if (finished != nullptr) {
        bool unsent = false;
        if (finished->resend != nullptr) {
            unsent = finished->provider.send_before_stop(*finished->resend, ReportTimeOf(finished->resend->m_TimeStamp),
                                                         kStopSendSeconds) != 0;
        }
        if (finished->output != nullptr) {
            unsent = finished->provider.send_before_stop(*finished->output, finished->clock.getTime4Report(),
                                                         kStopSendSeconds) != 0 ||
                     unsent;
        }
        if (unsent) {
            TellResultNotSent();
        }
        std::cout.flush();
    }
    StopModules(ServiceStop::kInterrupt);
    DestroyModules();
    if (console != nullptr) {
        console->finish();
    }
    std::exit(kExitInterrupted);
}

// The record's time becomes the output's time and the clock's current time,
// before any module runs.
void StampTime(const CKelvoInput& input, CKelvoOutput& output, CReportManager& clock)
{
    struct timespec timeStamp;
    std::memcpy(&timeStamp, &input.m_TimeStamp, sizeof timeStamp);
    std::memcpy(&output.m_TimeStamp, &timeStamp, sizeof timeStamp);
    clock.updateCurrentTime(timeStamp);
}

// Runs every module in list order; the first non-zero result ends the step.
int RunModules(const CKelvoInput& input, CKelvoOutput& output)
{
    for (CKelvoModule* module : modules) {
        int result = module->run(input, &output);
        if (result != kModuleStepDone) {
            return result;
        }
    }
    return kModuleStepDone;
}

// A module that took up an earlier life's state computed its first step
// instead of preparing.
bool AnyModuleResumed()
{
    for (CKelvoModule* module : modules) {
        if (module->hasResumed()) {
            return true;
        }
    }
    return false;
}

// Whether a completed step sends its result: every one but the first
// (the modules' preparation), which sends only when the modules resumed an
// earlier life instead of preparing. Marks the first as seen.
bool SendsItsResult(bool& completedStepSeen)
{
    if (completedStepSeen) {
        return true;
    }
    completedStepSeen = true;
    return AnyModuleResumed();
}

// Opens again a queue name that no longer leads to the queue held, so that a
// producer or consumer restarted on a new queue meets the service there. A
// name that cannot be opened again ends the loop as a failed receive does.
int FollowQueueNames(Input_receiver& receiver, Output_provider& provider)
{
    return receiver.follow_name() != 0 || provider.follow_name() != 0 ? 1 : 0;
}

// The time-step loop. Per record: receive, stamp the time, run the modules,
// send. A step that returns kModuleNoOutput sends nothing; the first
// completed step (the modules' preparation) sends nothing either, unless the
// modules resumed an earlier life instead of preparing. Returns the exit
// status for the shutdown: the last step's result when the receive fails,
// the fatal module result, or kExitSuccess when the send fails; stop says
// which of them it was.
int RunSteps(Input_receiver& receiver, Output_provider& provider, CReportManager& clock, ServiceStop& stop)
{
    CKelvoInput input{};
    // Reused across steps without clearing: fields no module writes keep
    // their previous contents.
    CKelvoOutput output{};
    int result = kExitFailure;
    bool completedStepSeen = false;
    for (;;) {
        // A signal that came after the last step: no further record is taken.
        if (InterruptReceived()) {
            FinishInterrupted();
        }
        int received = receiver.read_input(input);
        if (received == kQueueInterrupted) {
            FinishInterrupted();
        }
        if (received == kQueueIdle) {
            // Quiet: the producer or the consumer may be on a queue made anew.
            if (FollowQueueNames(receiver, provider) != 0) {
                stop = ServiceStop::kInput;
                return result;
            }
            continue;
        }
        if (received != 0) {
            stop = ServiceStop::kInput;
            return result;
        }
        StampTime(input, output, clock);
        result = RunModules(input, output);
        const bool sends = result == kModuleStepDone && SendsItsResult(completedStepSeen);
        CKelvoOutput resend;
        const bool resends = TakeResend(resend);
        const FinishedStep finished{sends ? &output : nullptr, resends ? &resend : nullptr, provider, clock};
        // A signal that came during the step is taken now, after the step
        // ran to its end: its result still goes out.
        if (InterruptReceived()) {
            FinishInterrupted(sends || resends ? &finished : nullptr);
        }
        if (resends) {
            // Before this step's result, in the order of their records.
            const int sent = provider.send_output(resend);
            if (sent == kQueueInterrupted) {
                FinishInterrupted(&finished);
            }
            if (sent != 0) {
                TellResultNotSent();
                stop = ServiceStop::kOutput;
                return kExitSuccess;
            }
        }
        if (result == kModuleNoOutput) {
            continue;
        }
        if (result != kModuleStepDone) {
            stop = ServiceStop::kFatal;
            return result;
        }
        if (!sends) {
            continue;
        }
        int sent = provider.send_output(output);
        if (sent == kQueueInterrupted) {
            // The signal came while the queue was full: one bounded wait more.
            const FinishedStep unsent{&output, nullptr, provider, clock};
            FinishInterrupted(&unsent);
        }
        if (sent != 0) {
            TellResultNotSent();
            stop = ServiceStop::kOutput;
            return kExitSuccess;
        }
    }
}

// Every way out of a started service but the interrupt: both queues closed
// (output first; their names stay, so that the producer and the consumer that
// hold them are heard by the restarted service), then the modules told why and
// destroyed, which finishes their files. The endpoints' destructors follow when RunService returns.
void ShutDown(Input_receiver& receiver, Output_provider& provider, ServiceStop reason)
{
    provider.clear_mq();
    receiver.clear_mq();
    StopModules(reason);
    DestroyModules();
}

}  // namespace

int RunService(int argc, char* argv[], const ModuleFactory& addModules)
{
    // Console lines must never hold up the computation or the files: written
    // without blocking and in batches, before every wait and at the end.
    ScopedStandardConsole console;
    // A console reader that has gone costs console lines, never the run.
    signal(SIGPIPE, SIG_IGN);

    if (argc < 2) {
        std::cout << "incorrect input parameters" << std::endl;
        std::cout << "usage:" << std::endl;
        std::cout << (argc > 0 ? argv[0] : "") << " [output_folders]" << std::endl;
        return kExitFailure;
    }
    const std::vector<std::string> outputFolders(argv + 1, argv + argc);

    // A second monitor on the same folders stops here, before it touches a
    // queue or a file of the first.
    CInstanceLocks locks;
    if (locks.take(outputFolders) != 0) {
        return kExitFailure;
    }

    if (InstallInterruptHandler() != 0) {
        const char* reason = std::strerror(errno);
        std::cout << "failed to set interrupt handler, error: " << reason << std::endl;
        return kExitFailure;
    }

    // Destroyed in reverse: the clock, then the output endpoint, then the input.
    Input_receiver receiver;
    Output_provider provider;
    CReportManager clock;
    addModules(modules, outputFolders, &clock);

    int result = kExitFailure;
    // Opening a queue failed: the modules never saw a record.
    ServiceStop stop = ServiceStop::kInput;
    if (receiver.prepare() == 0 && provider.prepare() == 0) {
        // Ready: the producer and the consumer can use the queues now. Tells
        // systemd when it started the service (nothing without NOTIFY_SOCKET),
        // and shows the open lines at once to whoever watches the console.
        sd_notify(0, "READY=1");
        console.flushAvailable();
        result = RunSteps(receiver, provider, clock, stop);
    }
    ShutDown(receiver, provider, stop);
    return result;
}
