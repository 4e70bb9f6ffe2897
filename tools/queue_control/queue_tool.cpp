/*
 * Reads the command line of steamgen_queues and runs one command. The common options (help,
 * version) come first through ReadCommonOptions; then one command word follows. create and remove
 * go straight to the run_queues functions, while produce reads its own options with getopt_long
 * into CRelayOptions and hands them to RunRelay, whose status becomes the tool's. Every bad
 * command line is reported through PrintUsageError and ends with kToolExitUsage.
 */
#include "tools/queue_control/queue_tool.h"

#include <getopt.h>

#include <ostream>
#include <string>

#include "records/program_options.h"
#include "tools/queue_control/queue_relay.h"
#include "tools/queue_control/run_queues.h"

namespace {

constexpr const char* kProgram = "steamgen_queues";

// The text ReadCommonOptions shows for --help; the produce statuses it lists (125, 126, 127) are
// kRelayExitFailed, kRelayExitCannotRun and kRelayExitNotFound of queue_relay.h.
const CProgramHelp kHelp = {
    kProgram,
    "[OPTION]... create|remove\n"
    "  or:  steamgen_queues produce [PRODUCE OPTION]... input|output -- PROGRAM [ARG]...",
    "Creates, feeds and removes the two queues of an emulation run.",
    "The queues are named by STEAMGEN_INPUT_MQ and STEAMGEN_OUTPUT_MQ. A run\n"
    "creates them before any program starts, runs the player and the service\n"
    "each under produce, and removes them at its end. Every record then passes\n"
    "in order, and the run ends by itself once the last result is consumed:\n"
    "the player's records, then the end of the input stream; every result of\n"
    "the service, then the end of the output stream.\n"
    "\n"
    "Commands:\n"
    "  create       create the input and the output queue (mode 0660 whatever\n"
    "               the umask); a queue that exists already is an error\n"
    "  remove       remove both queues and their relay queues; a queue that\n"
    "               does not exist is no error\n"
    "  produce      run PROGRAM, the one writer of the queue (input:\n"
    "               input_player; output: steamgen_service) with its arguments,\n"
    "               on a relay queue of its own (the name\n"
    "               with \"_relay\" appended, given to it in its queue variable),\n"
    "               forward each of its messages in order, and when it has\n"
    "               ended and its last message is forwarded, send an empty\n"
    "               message: the reader of the queue (steamgen_service,\n"
    "               output_drain) ends at it after every record before it.\n"
    "               SIGTERM, SIGINT or SIGHUP is passed on to PROGRAM as\n"
    "               SIGTERM and the stream is not ended.\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Produce options:\n"
    "  --log FILE        PROGRAM's output and errors go to FILE\n"
    "  --progress        when standard output is a terminal, one updating\n"
    "                    line: records so far and the plant hour reached (UTC,\n"
    "                    the archive's own dates)\n"
    "  --summary FILE    at the end, the records per plant day\n"
    "                    (\"2024-03-14: 8640 records\") and a last line with\n"
    "                    their total (\"17280 records\")\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_INPUT_MQ   the input queue (default /steamgen_input_mq_m)\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0    done\n"
    "  1    failure, the reason on standard error\n"
    "  2    a bad command line\n"
    "  produce ends with PROGRAM's status (128 + N when signal N ended it),\n"
    "  or 125 when produce itself failed, 126 when PROGRAM could not be run,\n"
    "  127 when there is no such program.\n",
};

// Returns kToolExitUsage so that each caller can return its result directly.
int UsageError(const std::string& message, std::ostream& err)
{
    PrintUsageError(kProgram, message.c_str(), err);
    return kToolExitUsage;
}

// produce's words, after the word "produce".
int Produce(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    // Values from 256 up cannot equal any character getopt_long returns, such as ':' or '?'.
    enum : int { kLog = 256, kProgress, kSummary };
    static const struct option kOptions[] = {
        {"log", required_argument, nullptr, kLog},
        {"progress", no_argument, nullptr, kProgress},
        {"summary", required_argument, nullptr, kSummary},
        {nullptr, 0, nullptr, 0},
    };
    CRelayOptions options;
    // opterr = 0 keeps getopt from printing its own messages, so every error goes out through
    // UsageError; optind = 0 makes glibc's getopt start its scan afresh on this shifted argv.
    opterr = 0;
    optind = 0;
    for (;;) {
        // The leading '+' stops at the first word that is no option (the queue word), so PROGRAM's
        // options are never taken or reordered; the ':' after it makes a missing value come back
        // as ':' rather than '?'.
        const int option = getopt_long(argc, argv, "+:", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case kLog:
            options.log = optarg;
            break;
        case kProgress:
            options.progress = true;
            break;
        case kSummary:
            options.summary = optarg;
            break;
        case ':':
            // getopt has already stepped past the option word, so argv[optind - 1] names it, e.g.
            // "--log" given as the last word.
            return UsageError(std::string("produce: missing value for ") + argv[optind - 1], err);
        default:
            return UsageError(std::string("produce: unknown option ") + argv[optind - 1], err);
        }
    }
    // Once the options are read, the queue word must come next.
    if (optind >= argc) {
        return UsageError("produce: which queue, input or output?", err);
    }
    const std::string queue = argv[optind++];
    if (queue == "input") {
        options.queue = RelayQueue::kInput;
    } else if (queue == "output") {
        options.queue = RelayQueue::kOutput;
    } else {
        return UsageError("produce: no queue " + queue + " (input or output)", err);
    }
    // "--" keeps PROGRAM's own options away from produce.
    if (optind < argc && std::string(argv[optind]) == "--") {
        ++optind;
    }
    // "produce input --" with nothing after it leaves no program.
    if (optind >= argc) {
        return UsageError("produce: no program to run", err);
    }
    // Every word left, PROGRAM's own options included, becomes its command line unchanged.
    options.command.assign(argv + optind, argv + argc);
    return RunRelay(options, out, err);
}

}  // namespace

int RunQueueTool(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    // ReadCommonOptions leaves in firstWord the index where the command word is expected.
    int firstWord = 1;
    std::string badOption;
    switch (ReadCommonOptions(argc, argv, kHelp, out, firstWord, badOption)) {
    case CommonOptionsResult::kAnswered:
        return kToolExitSuccess;
    case CommonOptionsResult::kBadOption:
        return UsageError("unknown option " + badOption, err);
    case CommonOptionsResult::kRun:
        break;
    }
    if (firstWord >= argc) {
        return UsageError("no command (create, remove or produce)", err);
    }
    const std::string command = argv[firstWord];
    if (command == "create" || command == "remove") {
        // A word after create or remove is an error, not ignored.
        if (firstWord + 1 < argc) {
            return UsageError(command + " takes no arguments", err);
        }
        return command == "create" ? CreateRunQueues(err) : RemoveRunQueues(err);
    }
    if (command == "produce") {
        // The slice starts at "produce", which getopt then takes as the program name and skips.
        return Produce(argc - firstWord, argv + firstWord, out, err);
    }
    return UsageError("unknown command " + command, err);
}
