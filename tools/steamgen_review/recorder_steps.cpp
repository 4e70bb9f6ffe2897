/*
 * Reads the recorder's per-step CSV, plain or gzip, into RecorderStep values for one date. The
 * first line is the header. It fixes the field count and the columns of time_local and of every
 * generator, row and quantity, and a missing name rejects the file. Each later line is read whole
 * through gzgets and split on commas. It is kept only when it ended in a line end, has the
 * header's field count and carries the requested date.
 */
#include "tools/steamgen_review/recorder_steps.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

#include "records/result_day_files.h"

namespace {

const char* const kQuantityColumns[3] = {"lateral_mm", "squeezing_mm", "rotation_rad"};

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) {
        fields.push_back(field);
    }
    // getline drops a final empty field, so it is added back: "a,b," gives three fields, as the
    // header would count them. An empty line gives none, so it never matches the width.
    if (!line.empty() && line.back() == ',') {
        fields.emplace_back();
    }
    return fields;
}

// "2024-03-15T14:38:30+03:00": the date and the second of the local day.
bool LocalSecond(const std::string& text, std::string& date, double& second)
{
    if (text.size() < 19 || text[10] != 'T') {
        return false;
    }
    // Only fixed positions are read, so any offset after the seconds is ignored. For example,
    // "14:38:30" at indices 11..18 gives 14·3600 + 38·60 + 30 = 52710.
    date = text.substr(0, 10);
    second = std::atoi(text.substr(11, 2).c_str()) * 3600.0 + std::atoi(text.substr(14, 2).c_str()) * 60.0 +
             std::atoi(text.substr(17, 2).c_str());
    return true;
}

}  // namespace

std::string RecorderDayFile(const std::string& folder, const std::string& date)
{
    std::error_code code;
    // The finished name is tried first, so when both files exist the compressed one is read.
    for (const bool finished : {true, false}) {
        const std::string path = folder + "/" + DayFileName(date, finished);
        if (std::filesystem::is_regular_file(path, code)) {
            return path;
        }
    }
    return "";
}

bool ReadRecorderSteps(const std::string& path, const std::string& date, std::vector<RecorderStep>& steps,
                       std::string& error)
{
    // gzopen reads a plain file as it is, so one reader serves both forms.
    std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose);
    if (!file) {
        error = path + ": cannot be read";
        return false;
    }
    std::string line;
    char chunk[8192];
    bool header = true;
    int timeColumn = -1;
    int columns[kRecorderStepSteamgens][kRecorderStepRows][3];
    // The header's field count; data lines with any other count are dropped.
    std::size_t width = 0;
    for (;;) {
        line.clear();
        bool whole = false;
        // gzgets stops after at most 8191 characters or at a line end. A long line is therefore
        // assembled from several chunks until its '\n' arrives.
        while (gzgets(file.get(), chunk, sizeof chunk) != nullptr) {
            line += chunk;
            if (!line.empty() && line.back() == '\n') {
                line.pop_back();
                whole = true;
                break;
            }
        }
        // Nothing read and no line end means the end of the file, or a read failure, and ends the
        // loop.
        if (line.empty() && !whole) {
            break;
        }
        const std::vector<std::string> fields = Fields(line);
        if (header) {
            header = false;
            width = fields.size();
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i] == "time_local") {
                    timeColumn = static_cast<int>(i);
                }
            }
            for (int sg = 0; sg < kRecorderStepSteamgens; ++sg) {
                for (int row = 0; row < kRecorderStepRows; ++row) {
                    for (int q = 0; q < 3; ++q) {
                        const std::string name = "sg" + std::to_string(sg + 1) + "_row" + std::to_string(row) + "_" +
                                                 kQuantityColumns[q];
                        columns[sg][row][q] = -1;
                        // If a name appears twice, the last column with it is used.
                        for (std::size_t i = 0; i < fields.size(); ++i) {
                            if (fields[i] == name) {
                                columns[sg][row][q] = static_cast<int>(i);
                            }
                        }
                        // All 4 × 2 × 3 = 24 columns must be there; the first missing one ends the
                        // read.
                        if (columns[sg][row][q] < 0) {
                            error = path + ": no recorder day file (no column " + name + ")";
                            return false;
                        }
                    }
                }
            }
            if (timeColumn < 0) {
                error = path + ": no recorder day file (no column time_local)";
                return false;
            }
            continue;
        }
        // A line cut off by a crash at the file's end is left out, as the
        // recorder itself does.
        if (!whole || fields.size() != width) {
            continue;
        }
        RecorderStep step;
        std::string lineDate;
        // A time that does not parse, or that falls on another date, drops the line without an
        // error.
        if (!LocalSecond(fields[timeColumn], lineDate, step.second) || lineDate != date) {
            continue;
        }
        for (int sg = 0; sg < kRecorderStepSteamgens; ++sg) {
            for (int row = 0; row < kRecorderStepRows; ++row) {
                for (int q = 0; q < 3; ++q) {
                    const std::string& text = fields[columns[sg][row][q]];
                    // An empty field becomes NaN, so a missing value is told apart from a zero.
                    step.values[sg][row][q] = text.empty() ? std::nan("") : std::strtod(text.c_str(), nullptr);
                }
            }
        }
        steps.push_back(step);
    }
    // If header is still true, not even a header line was read.
    if (header) {
        error = path + ": empty, no recorder day file";
        return false;
    }
    return true;
}
