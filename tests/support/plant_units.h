#ifndef STEAMGEN_TESTS_SUPPORT_PLANT_UNITS_H
#define STEAMGEN_TESTS_SUPPORT_PLANT_UNITS_H

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

// The programs as the package's systemd units start them, read from the
// packaging files of the source tree: the unit's ExecStart with the
// variables of the environment file (packaging/steamgen.default) put in as
// systemd does ("$VAR" alone is split into words, "${VAR}" is one), its
// Environment=, UMask= and WorkingDirectory=. The host's state folder
// /var/lib/steamgen is moved to a folder of the test's, and the queue names
// are always the process's own (ScopedQueueNames), never the plant's.
struct UnitCommand {
    std::vector<std::string> argv;  // the program of the build, then its arguments
    std::vector<std::pair<std::string, std::string>> environment;
    std::string workingDirectory;
    mode_t umask = 022;
};

// unit: "steamgen.service" or "steamgen-recorder.service"; overrides change
// or add variables after the environment file (e.g. TZ, STEAMGEN_LISTEN).
UnitCommand CommandOfUnit(const std::string& unit, const std::string& stateFolder,
                          const std::map<std::string, std::string>& overrides = {});

// Who runs a program: a user and its group by name, with the user's
// supplementary groups; empty: this process's own (else it must be root).
struct RunAs {
    std::string user;
    std::string group;
};

// Starts it, as runAs, with standard output on standardOutput when given.
std::unique_ptr<ChildProcess> StartUnit(const UnitCommand& command, const RunAs& runAs = {},
                                        int standardOutput = -1);
// Starts program with args as runAs (setpriv).
std::unique_ptr<ChildProcess> StartAs(const RunAs& runAs, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env = {});

// A folder of packaging/tmpfiles.conf, moved to the test's state folder.
struct PackagedFolder {
    std::string path;
    mode_t mode = 0;
    std::string user;
    std::string group;
};
std::vector<PackagedFolder> PackagedFolders(const std::string& stateFolder);

#endif
