#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_GNUPLOT_RUNNER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_GNUPLOT_RUNNER_H

// Runs gnuplot on a generated script as a child process: no shell, the
// script and its data are files in a work folder, and gnuplot runs inside
// that folder so that the script names every file by a plain relative name
// it generated itself (no path from outside ever appears in a gnuplot
// command, which could otherwise run commands through its "system").

#include <string>

struct GnuplotResult {
    bool found = false;   // the program could be started
    int status = -1;      // its exit status, or 128 + signal
    std::string output;   // what it printed (its messages), cut to a few lines
    bool ok() const { return found && status == 0; }
};

// Runs "gnuplot SCRIPT" found through PATH, in workFolder, with standard
// input from /dev/null. scriptName is relative to workFolder.
GnuplotResult RunGnuplot(const std::string& workFolder, const std::string& scriptName);

#endif
