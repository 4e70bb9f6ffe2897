#include "tools/input_provider/player_stop.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void RecordStopSignal(int signo)
{
    g_stopSignal = signo;
}

void InstallUnlessIgnored(int signo)
{
    struct sigaction current {};
    if (sigaction(signo, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RecordStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a send blocked on a full queue returns EINTR
    sigaction(signo, &action, nullptr);
}

}  // namespace

void InstallStopHandlers()
{
    InstallUnlessIgnored(SIGTERM);
    InstallUnlessIgnored(SIGINT);
}

bool StopRequested()
{
    return g_stopSignal != 0;
}

void StopIfRequested()
{
    const int signo = g_stopSignal;
    if (signo == 0) {
        return;
    }
    // std::cout writes through stdout's buffer, so one flush covers both. A
    // write the signal interrupted means standard output is stuck (a pipe
    // nobody reads); flushing again would only block the stop.
    if (std::ferror(stdout) == 0) {
        std::fflush(stdout);
    }
    std::signal(signo, SIG_DFL);
    std::raise(signo);
    _exit(128 + signo);  // not reached: the default action of both signals ends the process
}
