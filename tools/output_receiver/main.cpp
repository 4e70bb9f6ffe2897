/*
 * Entry point of output_drain: the common --help and --version options are answered by
 * ReadCommonOptions, and any other command line runs the drain, whose status becomes the exit
 * status.
 */
#include <iostream>
#include <string>

#include "records/program_options.h"
#include "tools/output_receiver/output_drain.h"

namespace {

const CProgramHelp kHelp = {
    "output_drain",
    "[OPTION]...",
    "Receives and discards the result records of steamgen_service.",
    "Keeps the output queue empty so that the service never waits in its send.\n"
    "Reception ends at the first message that is not one whole 592-byte result\n"
    "record (an empty message is the usual end of a stream); the queue's name\n"
    "is then removed if the drain created the queue itself. Words after the\n"
    "options are ignored.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0  reception ended\n"
    "  1  the output queue could not be opened\n",
};

}  // namespace

int main(int argc, char** argv)
{
    int firstWord = 1;
    std::string ignored;
    // Any other word, an unknown option too, is ignored as it always was.
    if (ReadCommonOptions(argc, argv, kHelp, std::cout, firstWord, ignored) == CommonOptionsResult::kAnswered) {
        // A help or version answer exits with success before the output queue is opened, so asking
        // for help never creates the queue.
        return kDrainExitSuccess;
    }
    // The command line plays no further part: the drain reads its queue name from the environment.
    return RunOutputDrain();
}
