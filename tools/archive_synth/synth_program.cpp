/*
 * Implements the archive_synth command line. archive_synth_main parses the words after the program
 * name into CSynthOptions and answers --help or --version. Otherwise it calls run_archive_synth,
 * which draws records from a CArchiveSynthesizer for the chosen plant story and hands each one to
 * a CArchiveWriter, then reports the record count of each file. Parsing runs getopt_long over a
 * private copy of the words and resets getopt's global state on every call. A bad command line
 * yields kToolExitUsage; a failed write or a rejected scenario yields kToolExitFailure.
 */
#include "tools/archive_synth/synth_program.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "records/program_options.h"
#include "tools/archive_synth/archive_writer.h"

namespace {

// Accepts only a whole base-10 integer in [low, high], and leaves value untouched on failure. "3"
// passes; "3x" fails at *end; "" fails before strtoll; an overflowing number fails through errno.
// strtoll skips leading blanks and takes a sign, so " 5" and "+5" pass.
bool parse_number(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno only on a range error and never clears it, so a stale value would reject
    // good input.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

}  // namespace

bool parse_synth_options(const std::vector<std::string>& words, CSynthOptions& options,
                         std::string& error)
{
    // The long-only codes start at 256 so that they cannot collide with 'h' or with the ':' and
    // '?' that getopt_long returns.
    enum : int { kScenario = 256, kDays, kStep, kSeed, kDate, kOutput, kVersion };
    static const struct option kOptions[] = {
        {"scenario", required_argument, nullptr, kScenario},
        {"days", required_argument, nullptr, kDays},
        {"step", required_argument, nullptr, kStep},
        {"seed", required_argument, nullptr, kSeed},
        {"date", required_argument, nullptr, kDate},
        {"output", required_argument, nullptr, kOutput},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long wants a mutable argument vector with the program name first.
    std::vector<std::string> storage;
    // The char pointers are taken only after storage is complete, because a reallocation would
    // move the strings and leave argv dangling.
    storage.reserve(words.size() + 1);
    storage.push_back("archive_synth");
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage) {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // opterr = 0 silences getopt's own messages. optind = 0 makes glibc reinitialize its scanner,
    // so a second call, as in tests, starts afresh.
    opterr = 0;
    optind = 0;
    for (;;) {
        // The leading '+' stops at the first word that is no option instead of permuting, leaving
        // it at optind for the check below. The ':' makes a missing argument return ':' rather
        // than '?'.
        const int option = getopt_long(argc, argv.data(), "+:h", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        // optarg is null for options without an argument.
        const std::string value = optarg != nullptr ? optarg : "";
        long long number = 0;
        switch (option) {
        case 'h':
            options.help = true;
            // Returning here means nothing after --help or --version is validated, not even a bad
            // option.
            return true;  // answered at once, whatever follows
        case kVersion:
            options.version = true;
            return true;
        case kScenario:
            // The scenario is checked against the story list already at parse time, so the error
            // names it before anything runs.
            if (find_plant_story(value) == nullptr) {
                error = "unknown scenario " + value;
                return false;
            }
            options.scenario = value;
            break;
        case kOutput:
            if (value.empty()) {
                error = "empty output folder";
                return false;
            }
            options.outputFolder = value;
            break;
        case kDate:
            if (!parse_civil_date(value, options.settings.startDate)) {
                error = "bad date " + value + " (want YYYY-MM-DD)";
                return false;
            }
            break;
        case kDays:
            if (!parse_number(value, 1, 366, number)) {
                error = "bad number of days " + value + " (want 1..366)";
                return false;
            }
            options.settings.days = static_cast<int>(number);
            break;
        case kStep:
            if (!parse_number(value, 1, 3600, number)) {
                error = "bad step " + value + " (want 1..3600 seconds)";
                return false;
            }
            options.settings.step = static_cast<int>(number);
            break;
        case kSeed:
            // The lower bound of 0 makes the cast to uint64_t keep the value unchanged.
            if (!parse_number(value, 0, INT64_MAX, number)) {
                error = "bad seed " + value + " (want a non-negative integer)";
                return false;
            }
            options.settings.seed = static_cast<uint64_t>(number);
            break;
        case ':':
            // argv[optind - 1] is the option word that lacked its value.
            error = std::string("missing value for ") + argv[optind - 1];
            return false;
        // This handles '?', an unknown option. For an unknown long option optopt is 0, so the
        // whole word is shown; for a short one such as -x, the letter comes from optopt.
        default: {
            const std::string word = argv[optind - 1];
            error = optopt == 0 || word.compare(0, 2, "--") == 0
                        ? "unknown option " + word
                        : std::string("unknown option -") + static_cast<char>(optopt);
            return false;
        }
        }
    }
    // Example: "archive_synth plant" stops at "plant" and fails with "unexpected word plant".
    if (optind < argc) {
        error = std::string("unexpected word ") + argv[optind];
        return false;
    }
    return true;
}

void print_synth_help(std::ostream& out)
{
    std::string body =
        "Writes one archive file qrm2_YYYY_MM_DD per day into the output folder,\n"
        "one record every step seconds: a plant story whose gauge readings are\n"
        "computed from the chosen motion with the service's own gauge equations,\n"
        "so that a replay through steamgen_service recovers that motion.\n"
        "\n"
        "Options:\n"
        "  --scenario NAME   the plant story (default plant):\n";
    // The scenario lines come from plant_stories, so every story appears in the help.
    for (const CPlantStory& story : plant_stories()) {
        body += std::string("                      ") + story.name + ": " + story.summary + "\n";
    }
    body +=
        "  --days N          calendar days covered at most (default: the scenario's,\n"
        "                    35 for campaign, 2 for the others)\n"
        "  --step SECONDS    seconds between records (default: the scenario's)\n"
        "  --seed N          seed of the sensor noise and jitter (default 1)\n"
        "  --date DATE       day of the first record, YYYY-MM-DD (default 2024-03-14)\n"
        "  --output FOLDER   folder of the files, created if missing (default .)\n"
        "  -h, --help        show this help and exit\n"
        "      --version     show the version and exit\n"
        "\n"
        "Exit status:\n"
        "  0  the archive was written\n"
        "  1  the archive could not be written\n"
        "  2  a bad command line\n";
    // body.c_str() stays valid only while body lives; PrintHelp uses it within this scope.
    const CProgramHelp help = {kSynthProgram, "[OPTION]...", "Writes plant-like archive files for input_player.",
                               body.c_str()};
    PrintHelp(help, out);
}

int run_archive_synth(const CSynthOptions& options, std::ostream& out, std::ostream& err)
{
    // Checked again because run_archive_synth can be called with options that did not pass through
    // the parser.
    const CPlantStory* story = find_plant_story(options.scenario);
    if (story == nullptr) {
        PrintUsageError(kSynthProgram, ("unknown scenario " + options.scenario).c_str(), err);
        return kToolExitUsage;
    }
    try {
        CArchiveSynthesizer synthesizer(*story, options.settings);
        CArchiveWriter writer(options.outputFolder);
        CSynthStep record;
        std::vector<std::size_t> recordsPerFile;
        // next fills record and returns false once the story is exhausted.
        while (synthesizer.next(record)) {
            if (!writer.write(record)) {
                err << kSynthProgram << ": " << writer.error() << std::endl;
                return kToolExitFailure;
            }
            // When a write opens a new file, files() grows and a zero count is appended, so each
            // record is counted against the last file name.
            recordsPerFile.resize(writer.files().size(), 0);
            ++recordsPerFile.back();
        }
        // A failing finish stops the run before any "wrote" line is printed, so those lines appear
        // only for a complete archive.
        if (!writer.finish()) {
            err << kSynthProgram << ": " << writer.error() << std::endl;
            return kToolExitFailure;
        }
        for (std::size_t i = 0; i < recordsPerFile.size(); ++i) {
            out << kSynthProgram << ": wrote " << writer.files()[i] << " (" << recordsPerFile[i]
                << " records)" << std::endl;
        }
    } catch (const std::invalid_argument& e) {
        err << kSynthProgram << ": scenario " << options.scenario << ": " << e.what() << std::endl;
        return kToolExitFailure;
    }
    return kToolExitSuccess;
}

int archive_synth_main(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    // Drops argv[0] when there is one; argc 0 gives no words.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    CSynthOptions options;
    std::string error;
    if (!parse_synth_options(words, options, error)) {
        PrintUsageError(kSynthProgram, error.c_str(), err);
        return kToolExitUsage;
    }
    // Help and version cannot both be set, since parsing returns at the first of them.
    if (options.help) {
        print_synth_help(out);
        return kToolExitSuccess;
    }
    if (options.version) {
        PrintVersion(kSynthProgram, out);
        return kToolExitSuccess;
    }
    return run_archive_synth(options, out, err);
}
