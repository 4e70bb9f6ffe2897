#include <iostream>
#include <string>
#include <vector>

#include "records/program_options.h"
#include "tools/input_provider/input_player.h"

namespace {

const CProgramHelp kHelp = {
    "input_player",
    "[OPTION]... FOLDER_OR_FILE",
    "Replays archived plant sensor files into the input queue of steamgen_service.",
    "FOLDER_OR_FILE is one archive file, or a folder whose files with names\n"
    "beginning with \"qrm2\" are replayed in byte order of their names. Every\n"
    "complete block of a file is sent as one 736-byte record, as fast as the\n"
    "queue takes them: the queue's ten places tie the player's pace to the\n"
    "service. The first record of a run asks the service to take its\n"
    "references from its initial values file. When it ends the player removes\n"
    "the input queue's name only if it created that queue itself. Words after\n"
    "the path are ignored.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of the options: the next word is the path\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_INPUT_MQ  the input queue (default /steamgen_input_mq_m)\n"
    "\n"
    "Exit status:\n"
    "  0  every file of the list was replayed (or no file matched)\n"
    "  1  no path, an unknown option, a queue that cannot be opened, or a path\n"
    "     that does not exist\n",
};

}  // namespace

int main(int argc, char** argv)
{
    int firstWord = 1;
    std::string badOption;
    switch (ReadCommonOptions(argc, argv, kHelp, std::cout, firstWord, badOption)) {
    case CommonOptionsResult::kAnswered:
        return kPlayerExitSuccess;
    case CommonOptionsResult::kBadOption:
        std::cerr << kHelp.name << ": unrecognized option '" << badOption << "'" << std::endl;
        return RunInputPlayer(argc > 0 ? 1 : 0, argv);  // the usage answer
    case CommonOptionsResult::kRun:
        break;
    }
    std::vector<char*> words{argv[0]};
    words.insert(words.end(), argv + firstWord, argv + argc);
    words.push_back(nullptr);
    return RunInputPlayer(static_cast<int>(words.size()) - 1, words.data());
}
