#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_SYNTH_PROGRAM_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_SYNTH_PROGRAM_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/archive_synth/archive_synthesizer.h"

// The archive_synth program: command line and run. It exits with the
// project's tool statuses (records/program_options.h): kToolExitUsage for an
// unknown option or a bad value, kToolExitFailure when the archive cannot be
// written. Errors go to err, prefixed with the program name.

constexpr const char* kSynthProgram = "archive_synth";

struct CSynthOptions {
    std::string scenario = "plant";
    std::string outputFolder = ".";
    CSynthSettings settings;
    bool help = false;
    bool version = false;
};

// Parses the words after the program name (getopt_long: "--days 3" or
// "--days=3"). False with a one-line reason in error for an unknown option, a
// missing or bad value, an unknown scenario or a word that is no option.
bool parse_synth_options(const std::vector<std::string>& words, CSynthOptions& options,
                         std::string& error);

// The --help text; help2man makes the manual page of it.
void print_synth_help(std::ostream& out);

// Writes the archive of the options' scenario; prints one line per file on
// out, a failure on err.
int run_archive_synth(const CSynthOptions& options, std::ostream& out, std::ostream& err);

// The whole program: parse, help, version, run. Returns the exit status.
int archive_synth_main(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
