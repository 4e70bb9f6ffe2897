#include "tools/archive_synth/synth_program.h"

#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "tools/archive_synth/archive_writer.h"

namespace {

bool parse_number(const std::string& text, long long low, long long high, long long& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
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
    for (std::size_t i = 0; i < words.size(); ++i) {
        std::string name = words[i];
        std::string value;
        bool hasValue = false;
        const std::size_t equals = name.find('=');
        if (name.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        const bool known = name == "--scenario" || name == "--days" || name == "--step" ||
                           name == "--seed" || name == "--date" || name == "--output";
        if (!known) {
            error = "unknown option " + words[i];
            return false;
        }
        if (!hasValue) {
            if (i + 1 >= words.size()) {
                error = "missing value for " + name;
                return false;
            }
            value = words[++i];
        }
        long long number = 0;
        if (name == "--scenario") {
            if (find_plant_story(value) == nullptr) {
                error = "unknown scenario " + value;
                return false;
            }
            options.scenario = value;
        } else if (name == "--output") {
            if (value.empty()) {
                error = "empty output folder";
                return false;
            }
            options.outputFolder = value;
        } else if (name == "--date") {
            if (!parse_civil_date(value, options.settings.startDate)) {
                error = "bad date " + value + " (want YYYY-MM-DD)";
                return false;
            }
        } else if (name == "--days") {
            if (!parse_number(value, 1, 366, number)) {
                error = "bad number of days " + value + " (want 1..366)";
                return false;
            }
            options.settings.days = static_cast<int>(number);
        } else if (name == "--step") {
            if (!parse_number(value, 1, 3600, number)) {
                error = "bad step " + value + " (want 1..3600 seconds)";
                return false;
            }
            options.settings.step = static_cast<int>(number);
        } else {
            if (!parse_number(value, 0, INT64_MAX, number)) {
                error = "bad seed " + value + " (want a non-negative integer)";
                return false;
            }
            options.settings.seed = static_cast<uint64_t>(number);
        }
    }
    return true;
}

void print_synth_usage(std::ostream& out, const std::string& program)
{
    out << "usage: " << program
        << " [--scenario NAME] [--days N] [--step SECONDS] [--seed N] [--date YYYY-MM-DD]"
           " [--output FOLDER]"
        << std::endl;
    out << "Writes plant-like archive files qrm2_YYYY_MM_DD (one per day) for input_player." << std::endl;
    out << "  --scenario NAME   the plant story (default plant):" << std::endl;
    for (const CPlantStory& story : plant_stories()) {
        out << "      " << story.name << ": " << story.summary << std::endl;
    }
    out << "  --days N          calendar days covered at most (default 2)" << std::endl;
    out << "  --step SECONDS    seconds between records (default: the scenario's)" << std::endl;
    out << "  --seed N          seed of the sensor noise and jitter (default 1)" << std::endl;
    out << "  --date DATE       day of the first record (default 2024-03-14)" << std::endl;
    out << "  --output FOLDER   folder of the files, created if missing (default .)" << std::endl;
    out << "  --help            this text" << std::endl;
}

int run_archive_synth(const CSynthOptions& options, std::ostream& out)
{
    const CPlantStory* story = find_plant_story(options.scenario);
    if (story == nullptr) {
        out << "archive_synth: unknown scenario " << options.scenario << std::endl;
        return ExitUsage;
    }
    try {
        CArchiveSynthesizer synthesizer(*story, options.settings);
        CArchiveWriter writer(options.outputFolder);
        CSynthStep record;
        std::vector<std::size_t> recordsPerFile;
        while (synthesizer.next(record)) {
            if (!writer.write(record)) {
                out << "archive_synth: " << writer.error() << std::endl;
                return ExitFailure;
            }
            recordsPerFile.resize(writer.files().size(), 0);
            ++recordsPerFile.back();
        }
        if (!writer.finish()) {
            out << "archive_synth: " << writer.error() << std::endl;
            return ExitFailure;
        }
        for (std::size_t i = 0; i < recordsPerFile.size(); ++i) {
            out << "archive_synth: wrote " << writer.files()[i] << " (" << recordsPerFile[i]
                << " records)" << std::endl;
        }
    } catch (const std::invalid_argument& e) {
        out << "archive_synth: scenario " << options.scenario << ": " << e.what() << std::endl;
        return ExitFailure;
    }
    return ExitSuccess;
}

int archive_synth_main(int argc, char** argv, std::ostream& out)
{
    const std::string program = argc > 0 ? argv[0] : "archive_synth";
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    CSynthOptions options;
    std::string error;
    if (!parse_synth_options(words, options, error)) {
        out << "archive_synth: " << error << std::endl;
        print_synth_usage(out, program);
        return ExitUsage;
    }
    if (options.help) {
        print_synth_usage(out, program);
        return ExitSuccess;
    }
    return run_archive_synth(options, out);
}
