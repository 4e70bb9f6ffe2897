#include "records/program_options.h"

#include <getopt.h>

#include <ostream>

#include "steamgen_version.h"

void PrintHelp(const CProgramHelp& help, std::ostream& out)
{
    out << "Usage: " << help.name << ' ' << help.synopsis << '\n' << help.summary << "\n\n" << help.body;
    out.flush();
}

void PrintVersion(const char* name, std::ostream& out)
{
    out << name << " (steamgen) " << STEAMGEN_VERSION << std::endl;
}

void PrintUsageError(const char* name, const char* message, std::ostream& err)
{
    err << name << ": " << message << '\n' << "Try '" << name << " --help' for more information." << std::endl;
}

CommonOptionsResult ReadCommonOptions(int argc, char** argv, const CProgramHelp& help, std::ostream& out,
                                      int& firstWord, std::string& badOption)
{
    static const struct option kOptions[] = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;  // the program answers a bad option in its own words
    optind = 0;  // a fresh scan, also when called more than once in a process
    for (;;) {
        const int option = getopt_long(argc, argv, "+h", kOptions, nullptr);
        switch (option) {
        case -1:
            firstWord = optind < argc ? optind : argc;
            return CommonOptionsResult::kRun;
        case 'h':
            PrintHelp(help, out);
            return CommonOptionsResult::kAnswered;
        case 'V':
            PrintVersion(help.name, out);
            return CommonOptionsResult::kAnswered;
        default:
            // An unknown long option, or a known one given a value, is named
            // by its whole word; an unknown letter by itself.
            if (optopt == 0 || std::string(argv[optind - 1]).compare(0, 2, "--") == 0) {
                badOption = argv[optind - 1];
            } else {
                badOption = std::string("-") + static_cast<char>(optopt);
            }
            return CommonOptionsResult::kBadOption;
        }
    }
}
