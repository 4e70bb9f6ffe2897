/*
 * Builds and recognises output_recorder's day file names and lists which days a folder holds.
 * ParseDayFileName accepts a name only as the prefix, a ten-character day, then exactly ".csv" or
 * ".csv.gz". ListDayFiles relies on that parser and then keeps only regular files that are not
 * links, sorting each day into the growing or the finished set. DayRuleNumber and DayRuleText
 * convert a day between its text and its numeric form.
 */
#include "records/result_day_files.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

const std::string kPrefix = "results_";
const std::string kGrowing = ".csv";
const std::string kFinished = ".csv.gz";
constexpr std::size_t kDayLength = 10;  // YYYY-MM-DD

// Checks only the shape: digits, with dashes at positions 4 and 7. A day such as "2024-13-45"
// passes.
bool IsDay(const std::string& text)
{
    if (text.size() != kDayLength) {
        return false;
    }
    for (std::size_t i = 0; i < kDayLength; ++i) {
        const bool dash = i == 4 || i == 7;
        if (dash ? text[i] != '-' : !std::isdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

long DayRuleNumber(const std::string& day)
{
    // For "2024-03-15" this gives 2024*10000 + 3*100 + 15 = 20240315.
    return std::stol(day.substr(0, 4)) * 10000 + std::stol(day.substr(5, 2)) * 100 + std::stol(day.substr(8, 2));
}

std::string DayRuleText(long day)
{
    char text[48];
    // Splits 20240315 into 20240315/10000 = 2024, 20240315/100%100 = 3 and 20240315%100 = 15,
    // giving "2024-03-15".
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", day / 10000, day / 100 % 100, day % 100);
    return text;
}

std::string DayFileName(const std::string& day, bool finished)
{
    return kPrefix + day + (finished ? kFinished : kGrowing);
}

bool ParseDayFileName(const std::string& name, std::string& day, bool& finished)
{
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) {
        return false;
    }
    const std::string rest = name.substr(kPrefix.size());
    const std::string candidate = rest.substr(0, kDayLength);
    // A name that ends right after the day, such as "results_2024-03-15", gets an empty suffix and
    // is rejected. So are the recorder's ".tmp" names, because their suffix is neither accepted
    // form.
    const std::string suffix = rest.size() > kDayLength ? rest.substr(kDayLength) : std::string();
    if (!IsDay(candidate) || (suffix != kGrowing && suffix != kFinished)) {
        return false;
    }
    day = candidate;
    finished = suffix == kFinished;
    return true;
}

bool ListDayFiles(const std::string& folder, CDayFiles& files, std::string& error)
{
    files = CDayFiles{};
    std::error_code code;
    // Stops at the first error, whether from opening the folder or from advancing, and leaves it
    // in code. Days gathered before the error are then discarded by the false return.
    for (std::filesystem::directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code)) {
        std::string day;
        bool finished = false;
        if (!ParseDayFileName(entry->path().filename().string(), day, finished)) {
            continue;
        }
        std::error_code typeCode;
        // is_regular_file follows links, so the is_symlink test is what excludes a link that
        // points to a regular file.
        if (!entry->is_regular_file(typeCode) || entry->is_symlink(typeCode)) {
            continue;
        }
        (finished ? files.finished : files.growing).insert(day);
    }
    if (code) {
        error = "cannot read the folder " + folder + ": " + code.message();
        return false;
    }
    return true;
}
