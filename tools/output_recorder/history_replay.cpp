#include "tools/output_recorder/history_replay.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "records/result_day_files.h"
#include "tools/output_recorder/own_day_file.h"
#include "tools/output_recorder/result_csv_reader.h"

namespace {

const char* const kPrefix = "output_recorder: alarm history: ";

// A result line is at most about 2 KiB (result_csv.cpp); a longer one is
// damage.
constexpr int kLongestLine = 8192;

struct DayFile {
    std::string name;
    bool finished;
};

// Reads one of the recorder's own files through gzip (which reads a plain
// file as it is); a file that is not read whole is said in one line.
std::size_t ReplayFile(const std::string& folder, const DayFile& file,
                       const std::function<void(const CKelvoOutput&)>& take, std::ostream& out)
{
    const std::string path = folder + "/" + file.name;
    std::string why;
    if (DayFileOwner(path, file.finished, why) != DayFileOwnership::kOwn) {
        out << kPrefix << file.name << " skipped: " << why << std::endl;
        return 0;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    gzFile in = fd >= 0 ? gzdopen(fd, "rb") : nullptr;
    if (in == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        out << kPrefix << file.name << " skipped: cannot be opened: " << std::strerror(errno) << std::endl;
        return 0;
    }
    std::vector<char> buffer(kLongestLine);
    std::size_t lines = 0;  // whole ones
    std::size_t reads = 0;
    std::size_t replayed = 0;
    std::size_t damaged = 0;
    bool torn = false;
    bool partial = false;  // the last read ended without a line end
    while (reads <= kMostLinesPerFile && gzgets(in, buffer.data(), kLongestLine) != nullptr) {
        ++reads;
        const std::size_t length = std::strlen(buffer.data());
        damaged += partial ? 1 : 0;
        partial = length == 0 || buffer[length - 1] != '\n';
        if (partial) {
            // A line longer than any result, or the torn end of a crash:
            // counted once what follows shows which.
            continue;
        }
        if (lines++ == 0) {
            continue;  // the header, checked above
        }
        CKelvoOutput record;
        if (ParseResultCsvLine(std::string(buffer.data(), length - 1), record)) {
            take(record);
            ++replayed;
        } else {
            ++damaged;
        }
    }
    int error = Z_OK;
    const char* text = gzerror(in, &error);
    if (error != Z_OK && error != Z_STREAM_END) {
        // zlib names the descriptor first ("<fd:3>: unexpected end of file").
        const char* reason = std::strrchr(text, ':');
        const char* why = reason == nullptr ? text : reason[1] == ' ' ? reason + 2 : reason + 1;
        out << kPrefix << file.name << " is damaged after line " << lines << " (" << why
            << "); its results up to there are replayed" << std::endl;
        torn = true;
    } else if (partial) {
        ++damaged;  // torn by a crash while it was written
    }
    if (!torn && reads > kMostLinesPerFile) {
        out << kPrefix << file.name << " has more than " << kMostLinesPerFile
            << " lines; the rest is not replayed" << std::endl;
    }
    gzclose(in);
    if (damaged > 0) {
        out << kPrefix << file.name << ": skipped " << damaged
            << " line(s) that do not read as results (a line torn by a crash is one)" << std::endl;
    }
    return replayed;
}

}  // namespace

std::string DayBefore(const std::string& day)
{
    struct tm date {};
    char rest = 0;
    if (std::sscanf(day.c_str(), "%4d-%2d-%2d%c", &date.tm_year, &date.tm_mon, &date.tm_mday, &rest) != 3) {
        return "";
    }
    date.tm_year -= 1900;
    date.tm_mon -= 1;
    date.tm_hour = 12;
    const time_t noon = timegm(&date) - 86400;
    struct tm before {};
    char text[16];
    if (gmtime_r(&noon, &before) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d", &before) != 10) {
        return "";
    }
    return text;
}

std::size_t ReplayDayFiles(const std::string& folder, const std::function<void(const CKelvoOutput&)>& take,
                           std::ostream& out)
{
    CDayFiles files;
    std::string error;
    if (!ListDayFiles(folder, files, error)) {
        out << kPrefix << error << std::endl;
        return 0;
    }
    std::string newest;
    for (const auto* days : {&files.growing, &files.finished}) {
        if (!days->empty() && *days->rbegin() > newest) {
            newest = *days->rbegin();
        }
    }
    if (newest.empty()) {
        return 0;
    }
    std::size_t replayed = 0;
    for (const std::string& day : {DayBefore(newest), newest}) {
        const bool plain = files.growing.count(day) != 0;
        if (plain || files.finished.count(day) != 0) {
            replayed += ReplayFile(folder, {DayFileName(day, !plain), !plain}, take, out);
        }
    }
    return replayed;
}
