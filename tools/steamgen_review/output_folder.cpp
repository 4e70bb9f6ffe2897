/*
 * Scans an output folder by file name. Plot files and run logs come from its top level, and report
 * and data files from month folders and the folder itself. Files gather in a map from day prefix
 * to run number, where 0 stands for the unsuffixed files. The fixed-width prefix makes the map's
 * order date order. Each day's numbered runs are then copied in ascending order, with the
 * unsuffixed run appended as the next number. Run logs are attached by prefix, and a run log alone
 * is enough to make a day.
 */
#include "tools/steamgen_review/output_folder.h"

#include <filesystem>
#include <map>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace {

enum class FileKind { Plot, Report, Data };

// Files of one day by run number; 0 stands for the current files until the
// numbers are known.
using DayRuns = std::map<int, RunFiles>;

// An empty run text gives 0. The regex allows 1 to 6 digits with no leading zero, so stoi fits an
// int. A second file of the same day, run and kind replaces the first, so the folder's own files,
// scanned last, win over a month folder's.
void Record(std::map<std::string, DayRuns>& days, const std::string& prefix, const std::string& runText,
            FileKind kind, const std::string& path)
{
    const int run = runText.empty() ? 0 : std::stoi(runText);
    RunFiles& files = days[prefix][run];
    std::string& slot = kind == FileKind::Plot ? files.plot : kind == FileKind::Report ? files.report : files.data;
    slot = path;
}

// Report and data files of the day in one folder (the month folder, or the
// output folder itself as the service's fall-back).
void ScanDailyFiles(const fs::path& folder, std::map<std::string, DayRuns>& days)
{
    // match[1] is the day prefix, match[2] the extension and match[3] the run digits.
    static const std::regex name(R"((qrm2_\d{4}_\d{2}_\d{2})_KelvoM\.(kel|dat)(?:\.run([1-9]\d{0,5}))?)");
    std::error_code error;
    // With an error code, an unreadable folder yields no entries instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (entry.is_regular_file(error) && std::regex_match(file, match, name)) {
            Record(days, match[1], match[3], match[2] == "kel" ? FileKind::Report : FileKind::Data,
                   entry.path().string());
        }
    }
}

}  // namespace

// Takes fixed positions, so prefix must be of the form qrm2_YYYY_MM_DD.
std::string DateOfPrefix(const std::string& prefix)
{
    // qrm2_YYYY_MM_DD
    return prefix.substr(5, 4) + "-" + prefix.substr(10, 2) + "-" + prefix.substr(13, 2);
}

bool ScanOutputFolder(const std::string& path, OutputFolder& folder, std::string& error)
{
    // Reset first, so a failed scan leaves no earlier days in folder.
    folder = OutputFolder{};
    folder.path = path;
    std::error_code code;
    if (!fs::is_directory(path, code)) {
        error = path + " is not a folder" + (code ? ": " + code.message() : std::string());
        return false;
    }
    static const std::regex plotName(R"((qrm2_\d{4}_\d{2}_\d{2})\.sgplot(?:\.run([1-9]\d{0,5}))?)");
    static const std::regex monthName(R"(qrm2_\d{4}_\d{2})");
    static const std::regex runLogName(R"((qrm2_\d{4}_\d{2}_\d{2})\.sgruns)");
    std::map<std::string, DayRuns> days;
    std::map<std::string, std::string> runLogs;
    fs::directory_iterator entries(path, code);
    if (code) {
        error = "cannot read the folder " + path + ": " + code.message();
        return false;
    }
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::smatch match;
        if (entry.is_regular_file(code) && std::regex_match(name, match, plotName)) {
            Record(days, match[1], match[2], FileKind::Plot, entry.path().string());
        } else if (entry.is_regular_file(code) && std::regex_match(name, match, runLogName)) {
            runLogs[match[1]] = entry.path().string();
        } else if (entry.is_directory(code) && std::regex_match(name, monthName)) {
            ScanDailyFiles(entry.path(), days);
        }
    }
    ScanDailyFiles(path, days);
    for (const auto& [prefix, runLog] : runLogs) {
        // operator[] creates an empty entry for the day.
        days[prefix];  // a day whose only file is its run log (the live day before its first minute)
    }

    if (days.empty()) {
        error = path +
                " is not an output folder of steamgen_service: it holds no qrm2_YYYY_MM_DD.sgplot and no "
                "qrm2_YYYY_MM/qrm2_YYYY_MM_DD_KelvoM.kel or .dat";
        return false;
    }
    for (auto& [prefix, runs] : days) {
        DayFiles day;
        day.prefix = prefix;
        day.date = DateOfPrefix(prefix);
        auto runLog = runLogs.find(prefix);
        if (runLog != runLogs.end()) {
            day.runLog = runLog->second;
        }
        // The ".runN" files in their order, then the current files as the
        // run after the last of them.
        int last = 0;
        // The map gives run numbers ascending. Gaps stay: run1, run3 and the current files become
        // 1, 3 and 4.
        for (auto& [number, files] : runs) {
            if (number != 0) {
                files.number = number;
                last = number;
                day.runs.push_back(files);
            }
        }
        // A day with only a run log has no runs at all.
        auto current = runs.find(0);
        if (current != runs.end()) {
            current->second.number = last + 1;
            current->second.current = true;
            day.runs.push_back(current->second);
        }
        folder.days.push_back(day);
    }
    return true;
}
