/*
 * Turns the packaged systemd unit templates and packaging files into commands a test can run. A
 * unit's Environment lines, steamgen.default, caller overrides and the queue names merge into one
 * ordered environment, and its ExecStart line is expanded into argv. Paths under /var/lib/steamgen
 * are moved to a test folder. StartUnit runs the result through /bin/sh with the unit's working
 * directory and umask, as another user through setpriv when one is named. PackagedFolders reads
 * the directories listed in tmpfiles.conf.
 */
#include "plant_units.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "records/queue_definition.h"

namespace {

const std::string kHostStateFolder = "/var/lib/steamgen";

std::string Packaging(const std::string& file)
{
    return std::string(STEAMGEN_SOURCE_DIR) + "/packaging/" + file;
}

std::string Relocated(const std::string& text, const std::string& stateFolder)
{
    std::string moved = text;
    // The next search starts after the inserted text, so a stateFolder that itself contains the
    // host path is not replaced again.
    for (std::size_t at = moved.find(kHostStateFolder); at != std::string::npos;
         at = moved.find(kHostStateFolder, at + stateFolder.size())) {
        moved.replace(at, kHostStateFolder.size(), stateFolder);
    }
    return moved;
}

// The value of "Key=" in a unit's lines, every one of them in order.
std::vector<std::string> Settings(const std::string& unitText, const std::string& key)
{
    std::vector<std::string> values;
    for (const std::string& line : SplitLines(unitText)) {
        // Matches only at the start of a line with '=' right after the key, so the key Environment
        // does not take EnvironmentFile= lines.
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            values.push_back(line.substr(key.size() + 1));
        }
    }
    return values;
}

// systemd's expansion of one word of a command line.
void ExpandWord(const std::string& word, const std::map<std::string, std::string>& variables,
                std::vector<std::string>& argv)
{
    auto value = [&](const std::string& name) {
        auto found = variables.find(name);
        return found == variables.end() ? std::string() : found->second;
    };
    // A bare $NAME, not ${NAME}, splits its value on whitespace into separate arguments: FLAGS set
    // to "-v -x" gives two. An unknown name gives none.
    if (word.size() > 1 && word[0] == '$' && word[1] != '{') {
        std::istringstream words(value(word.substr(1)));
        for (std::string part; words >> part;) {
            argv.push_back(part);
        }
        return;
    }
    std::string expanded;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // ${NAME} is replaced inside the word, which stays one argument; an unknown name becomes
        // empty.
        if (word.compare(i, 2, "${") == 0) {
            const std::size_t end = word.find('}', i);
            expanded += value(word.substr(i + 2, end - i - 2));
            i = end;
        } else {
            expanded += word[i];
        }
    }
    argv.push_back(expanded);
}

std::unique_ptr<ChildProcess> SpawnAs(const RunAs& runAs, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env, int standardOutput)
{
    // An empty user runs the program as the current user.
    if (runAs.user.empty()) {
        return std::make_unique<ChildProcess>(program, args, env, standardOutput);
    }
    // setpriv sets the real and effective user and group and the user's supplementary groups, then
    // runs program with args.
    std::vector<std::string> all = {"--reuid=" + runAs.user, "--regid=" + runAs.group, "--init-groups", program};
    all.insert(all.end(), args.begin(), args.end());
    return std::make_unique<ChildProcess>("/usr/bin/setpriv", all, env, standardOutput);
}

}  // namespace

UnitCommand CommandOfUnit(const std::string& unit, const std::string& stateFolder,
                          const std::map<std::string, std::string>& overrides)
{
    const std::string unitText = ReadFile(Packaging("systemd/" + unit + ".in"));
    if (unitText.empty()) {
        throw std::runtime_error("no unit " + unit);
    }
    std::map<std::string, std::string> variables;
    std::vector<std::string> order;
    // A later assignment replaces the value but keeps the name's first position, so the
    // environment lists names in order of first appearance.
    auto set = [&](const std::string& assignment) {
        const std::size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        if (variables.count(name) == 0) {
            order.push_back(name);
        }
        variables[name] = Relocated(assignment.substr(equals + 1), stateFolder);
    };
    // Order gives precedence: unit Environment, then steamgen.default, then overrides, then the
    // two queue names, which are set last and so win.
    for (const std::string& assignment : Settings(unitText, "Environment")) {
        set(assignment);
    }
    for (const std::string& line : SplitLines(ReadFile(Packaging("steamgen.default")))) {
        // Skips blank lines, '#' comment lines and lines without '='.
        if (!line.empty() && line[0] != '#' && line.find('=') != std::string::npos) {
            set(line);
        }
    }
    for (const auto& [name, value] : overrides) {
        set(name + "=" + value);
    }
    set(std::string(kInputQueueEnvironment) + "=" + InputQueueName());
    set(std::string(kOutputQueueEnvironment) + "=" + OutputQueueName());

    UnitCommand command;
    for (const std::string& name : order) {
        command.environment.emplace_back(name, variables[name]);
    }
    // Only the first ExecStart line is used; at(0) throws std::out_of_range when the unit has
    // none.
    std::istringstream words(Settings(unitText, "ExecStart").at(0));
    for (std::string word; words >> word;) {
        const std::string bin = "@CMAKE_INSTALL_FULL_BINDIR@/";
        // A word under the install bin placeholder becomes the built program's path:
        // @CMAKE_INSTALL_FULL_BINDIR@/steamgen_service gives ProgramPath("steamgen_service").
        if (word.compare(0, bin.size(), bin) == 0) {
            command.argv.push_back(ProgramPath(word.substr(bin.size())));
            continue;
        }
        ExpandWord(word, variables, command.argv);
    }
    command.workingDirectory = Relocated(Settings(unitText, "WorkingDirectory").at(0), stateFolder);
    // UMask is octal, so "0027" parses to 23.
    command.umask = static_cast<mode_t>(std::stoul(Settings(unitText, "UMask").at(0), nullptr, 8));
    return command;
}

std::unique_ptr<ChildProcess> StartAs(const RunAs& runAs, const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env)
{
    return SpawnAs(runAs, program, args, env, -1);
}

std::unique_ptr<ChildProcess> StartUnit(const UnitCommand& command, const RunAs& runAs, int standardOutput)
{
    char umask[8];
    // Written back as four octal digits for the shell, so 23 gives 0027.
    std::snprintf(umask, sizeof umask, "%04o", static_cast<unsigned>(command.umask));
    // $0 is the working directory and "$@" the unit's argv, so after cd and umask the program
    // replaces the shell.
    std::vector<std::string> args = {"-c", std::string("cd \"$0\" && umask ") + umask + " && exec \"$@\"",
                                     command.workingDirectory};
    args.insert(args.end(), command.argv.begin(), command.argv.end());
    return SpawnAs(runAs, "/bin/sh", args, command.environment, standardOutput);
}

std::vector<PackagedFolder> PackagedFolders(const std::string& stateFolder)
{
    std::vector<PackagedFolder> folders;
    for (const std::string& line : SplitLines(ReadFile(Packaging("tmpfiles.conf")))) {
        std::istringstream fields(line);
        std::string type;
        PackagedFolder folder;
        std::string mode;
        // Keeps only "d" lines that have all five fields: type, path, mode, user and group. Every
        // other line is skipped.
        if (!(fields >> type >> folder.path >> mode >> folder.user >> folder.group) || type != "d") {
            continue;
        }
        folder.path = Relocated(folder.path, stateFolder);
        // The mode field is octal, as in tmpfiles.conf.
        folder.mode = static_cast<mode_t>(std::stoul(mode, nullptr, 8));
        folders.push_back(folder);
    }
    return folders;
}
