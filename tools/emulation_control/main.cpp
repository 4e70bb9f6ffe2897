/*
 * Entry point of process_watchdog. ReadCommonOptions answers --help and --version from kHelp.
 * Otherwise the remaining words, behind the program name, go to RunProcessWatchdog, whose result
 * is the exit status.
 */
#include <iostream>
#include <string>
#include <vector>

#include "records/program_options.h"
#include "tools/emulation_control/process_watchdog.h"

namespace {

const CProgramHelp kHelp = {
    "process_watchdog",
    "[OPTION]... [PID NAME]...",
    "Watches the programs of an emulation run and stops them all when one ends.",
    "Given up to three pairs of a process id and a display name, it probes the\n"
    "processes once a second and shows their state on one console line. When\n"
    "one of them has exited, or on SIGINT, it stops the others (SIGTERM, then\n"
    "SIGKILL for those still running about ten seconds later), empties and\n"
    "removes the input queue, and ends. It starts nothing itself.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_INPUT_MQ  the input queue it removes (default /steamgen_input_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0  a watched process exited, or SIGINT: the others were stopped\n"
    "  1  the arguments are not up to three pairs of a positive process id and\n"
    "     a name, or the SIGINT handler could not be installed\n",
};

}  // namespace

int main(int argc, char** argv)
{
    int firstWord = 1;
    std::string badOption;
    // On kRun, firstWord holds the index of the first word after the common options.
    switch (ReadCommonOptions(argc, argv, kHelp, std::cout, firstWord, badOption)) {
    case CommonOptionsResult::kAnswered:
        return kWatchdogExitSuccess;
    case CommonOptionsResult::kBadOption:
        // A word starting with '-' is no process id: the pair check answers
        // it with the usage line.
        return RunProcessWatchdog(argc, argv);
    case CommonOptionsResult::kRun:
        break;
    }
    // Rebuilds an argv-style vector: the program name, the remaining words and a terminating null,
    // which the count passed below leaves out.
    std::vector<char*> words{argv[0]};
    words.insert(words.end(), argv + firstWord, argv + argc);
    words.push_back(nullptr);
    return RunProcessWatchdog(static_cast<int>(words.size()) - 1, words.data());
}
