#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_SYNTH_PROGRAM_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_SYNTH_PROGRAM_H

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/archive_synth/archive_synthesizer.h"

// The archive_synth program: command line and run.

enum SynthExitCode : int {
    ExitSuccess = 0,
    ExitUsage = 1,    // unknown option or bad value; the usage text is printed
    ExitFailure = 2,  // the archive could not be written
};

struct CSynthOptions {
    std::string scenario = "plant";
    std::string outputFolder = ".";
    CSynthSettings settings;
    bool help = false;
};

// Parses the words after the program name. False with a one-line reason in
// error for an unknown option, a missing or bad value or an unknown scenario.
bool parse_synth_options(const std::vector<std::string>& words, CSynthOptions& options,
                         std::string& error);

void print_synth_usage(std::ostream& out, const std::string& program);

// Writes the archive of the options' scenario; prints one line per file.
int run_archive_synth(const CSynthOptions& options, std::ostream& out);

// The whole program: parse, help, run. Returns the exit code.
int archive_synth_main(int argc, char** argv, std::ostream& out);

#endif
