#ifndef STEAMGEN_RECORDS_PROGRAM_OPTIONS_H
#define STEAMGEN_RECORDS_PROGRAM_OPTIONS_H

#include <iosfwd>
#include <string>

// What every program of the project answers on its command line before the
// words it was built for: --help (or -h) and --version, read with
// getopt_long in "+" mode, so that the first word that is not an option, or
// "--", ends the options. Neither opens or creates a queue.

// Exit statuses of the project's own tools (archive_synth, steamgen_queues,
// emulate.sh and every tool added later). The four programs of the monitor
// itself (steamgen_service, input_player, output_drain, process_watchdog)
// keep the statuses named in their own headers.
constexpr int kToolExitSuccess = 0;
constexpr int kToolExitFailure = 1;  // the work could not be done; the reason is on stderr
constexpr int kToolExitUsage = 2;    // a bad command line; nothing was done

// The text of one program's --help. help2man turns it into the man page, so
// it is the program's whole manual: "Usage: NAME SYNOPSIS", a one-line
// summary, then free paragraphs and sections headed "Options:",
// "Environment:", "Exit status:" and the like.
struct CProgramHelp {
    const char* name;      // the installed name, used by --version and in error lines
    const char* synopsis;  // what follows the name on the usage line
    const char* summary;   // one line: what the program does
    const char* body;      // the rest, each line ending in '\n'
};

void PrintHelp(const CProgramHelp& help, std::ostream& out);

// "<name> (steamgen) <version>", the project's version.
void PrintVersion(const char* name, std::ostream& out);

// The usage error line of a tool and the hint under it, on err:
// "<name>: <message>" and "Try '<name> --help' for more information."
void PrintUsageError(const char* name, const char* message, std::ostream& err);

enum class CommonOptionsResult {
    kRun,        // no common option: the designed words start at firstWord
    kAnswered,   // --help or --version was answered on out; exit with status 0
    kBadOption,  // an option the program does not know; badOption names it
};

// Reads the options in front of the words of a program that has no options
// of its own. firstWord is the index in argv of the first word after them.
// Prints nothing for a bad option: the program answers it as it answers any
// bad command line.
CommonOptionsResult ReadCommonOptions(int argc, char** argv, const CProgramHelp& help, std::ostream& out,
                                      int& firstWord, std::string& badOption);

#endif
