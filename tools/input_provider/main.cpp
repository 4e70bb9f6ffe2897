/*
 * Parses input_player's command line with getopt_long, answering --help and --version itself and
 * reading --pace into a factor, then hands the remaining words to RunInputPlayer as a new argument
 * vector that starts with the program name. Parsing stops at the first word that is not an option,
 * so the path and every word after it reach the player untouched. A bad option is reported on
 * standard error and then answered by running the player with no path, which gives the usage and
 * the failure status.
 */
#include <getopt.h>

#include <iostream>
#include <string>
#include <vector>

#include "records/program_options.h"
#include "tools/input_provider/input_player.h"

namespace {

// kHelp.name also starts every error line below and names the version line.
const CProgramHelp kHelp = {
    "input_player",
    "[--pace FACTOR] FOLDER_OR_FILE",
    "Replays archived plant sensor files into the input queue of steamgen_service.",
    "FOLDER_OR_FILE is one archive file, or a folder whose files with names\n"
    "beginning with \"qrm2\" are replayed in byte order of their names. Every\n"
    "complete block of a file is sent as one 736-byte record, as fast as the\n"
    "queue takes them (the queue's ten places tie the player's pace to the\n"
    "service), or with --pace at the records' own time steps. The first\n"
    "record of a run asks the service to take its references from its\n"
    "initial values file. When it ends the player removes\n"
    "the input queue's name only if it created that queue itself. Words after\n"
    "the path are ignored.\n"
    "\n"
    "Options:\n"
    "      --pace FACTOR\n"
    "                 send each record at its own time step, FACTOR times faster than\n"
    "                 the plant: 1 the archive's time in real time, 60 a minute of\n"
    "                 plant time a second, 0 as fast as the queue takes them (the\n"
    "                 default). The schedule runs from the first record sent, by the\n"
    "                 records' time stamps on the monotonic clock: a record is due at\n"
    "                 (its time - the first one's) / FACTOR after it, so waits do not\n"
    "                 add up; a player held up by a full queue sends at once until it\n"
    "                 is on time again. A gap in the archive is waited out at the same\n"
    "                 pace. FACTOR is a finite number >= 0\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of the options: the next word is the path\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_INPUT_MQ  the input queue (default /steamgen_input_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0  every file of the list was replayed (or no file matched)\n"
    "  1  no path, an unknown option, a bad FACTOR, a queue that cannot be opened, or a path\n"
    "     that does not exist\n",
};

}  // namespace

int main(int argc, char** argv)
{
    // Codes from 1000 up cannot collide with any short-option character that getopt_long returns,
    // so each long-only option gets its own branch; kOptionPace is 1001.
    enum : int { kOptionVersion = 1000, kOptionPace };
    // getopt_long needs the all-zero entry to end the table; --help returns 'h', so the short and
    // long forms share one branch.
    static const struct option kOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {"pace", required_argument, nullptr, kOptionPace},
        {nullptr, 0, nullptr, 0},
    };
    // Stays 0, meaning no pacing, unless --pace gives a value; a later --pace overrides an earlier
    // one.
    double pace = 0;
    opterr = 0;  // a bad option is answered below, in the player's words
    for (;;) {
        // The leading "+" stops at the first non-option word instead of permuting argv; an unknown
        // option or a --pace without value returns '?' with optopt set.
        const int option = getopt_long(argc, argv, "+h", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        if (option == 'h') {
            PrintHelp(kHelp, std::cout);
            return kPlayerExitSuccess;
        }
        if (option == kOptionVersion) {
            PrintVersion(kHelp.name, std::cout);
            return kPlayerExitSuccess;
        }
        if (option == kOptionPace) {
            if (!ParsePaceFactor(optarg, pace)) {
                std::cerr << kHelp.name << ": bad pace '" << optarg << "' (want a finite number >= 0)" << std::endl;
                return kPlayerExitFailure;
            }
            continue;
        }
        // getopt_long has already stepped past the offending word, so it is argv[optind - 1]; the
        // guard yields an empty word when optind is 0 or past argc.
        const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        std::cerr << kHelp.name << ": "
                  << (optopt == kOptionPace ? "missing value for " : "unrecognized option '") << word
                  << (optopt == kOptionPace ? "" : "'") << std::endl;
        // Only argv[0] is passed, and no pace, so the player sees no path.
        return RunInputPlayer(argc > 0 ? 1 : 0, argv);  // the usage answer
    }
    // Rebuilds an argv-like, null-terminated vector, and the count excludes the terminator; e.g.
    // "input_player --pace 60 /data x" leaves optind at 3, giving {argv[0], "/data", "x", nullptr}
    // and a count of 3.
    std::vector<char*> words{argv[0]};
    words.insert(words.end(), argv + optind, argv + argc);
    words.push_back(nullptr);
    return RunInputPlayer(static_cast<int>(words.size()) - 1, words.data(), pace);
}
