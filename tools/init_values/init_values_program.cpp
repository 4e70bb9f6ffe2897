/*
 * Runs steamgen_init: it reads the options, turns TIME into seconds of the archive's clock and
 * scans the whole archive for the record nearest that moment. It refuses a record more than an
 * hour away unless --force is given, then writes the file atomically. It finishes by warning about
 * any channels the record lacks. ParseInitOptions returns -1 to let SteamgenInitMain go on, or an
 * exit status to stop there. --force both allows a far record and lets an existing file be
 * replaced.
 */
#include "tools/init_values/init_values_program.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ostream>
#include <sstream>
#include <vector>

#include "records/program_options.h"
#include "tools/init_values/init_values_file.h"
#include "tools/input_provider/input_player.h"

namespace {

constexpr const char* kDefaultOutput = "steamgen_init.dat";
// A record farther from the moment asked than this is a different plant
// state (another power, another temperature): taken only with --force.
constexpr int64_t kFarthestRecordSeconds = 3600;

// Filled by ParseInitOptions. archive and time are the two words after the options.
struct CInitOptions {
    std::string archive;
    std::string time;
    std::string output = kDefaultOutput;
    bool force = false;
};

// The channel order of the value lines, from the record's own tag table.
std::string ChannelOrder()
{
    struct Group {
        int first;
        int count;
        const char* what;
    };
    // Each group prints as the range first..first+count-1: a group with first 32 and count 24
    // heads as "Channels 32-55".
    const Group groups[] = {
        {kGaugeChannelStart, kSteamgenCount * kGaugesPerSteamgen,
         "steam-generator displacement gauges (mm);\nchannel 8(n-1)+(j-1) being gauge j = 1..8 of SG n"},
        {kHotLegChannelStart, kSteamgenCount * kTemperaturesPerLeg,
         "hot-leg temperatures (degC);\nchannel 32+6(n-1)+(j-1) being point j = 1..6 of loop n"},
        {kPressureChannel, 1, "the primary pressure (kgf/cm2), one for all four loops"},
        {kPumpGaugeChannelStart, kSteamgenCount * kGaugesPerPump,
         "main coolant pump gauges (mm);\nchannel 57+2(n-1)+(j-1) being gauge j = 1..2 of pump n"},
        {kColdLegChannelStart, kSteamgenCount * kTemperaturesPerLeg,
         "cold-leg temperatures (degC);\nchannel 65+6(n-1)+(j-1) being point j = 1..6 of loop n"},
    };
    std::ostringstream text;
    text << "Channel order: line 1 of the file is the time stamp, line k + 2 the value of channel k.\n";
    for (const Group& group : groups) {
        text << "\nChannels " << group.first << "-" << group.first + group.count - 1 << ", " << group.what
             << ", in this order:\n";
        for (int i = 0; i < group.count; ++i) {
            // A line break follows every sixth tag and the group's last one, so a group of 8
            // prints rows of 6 and 2.
            text << g_ChannelTags[group.first + i] << (i % 6 == 5 || i + 1 == group.count ? "\n" : " ");
        }
    }
    return text.str();
}

void PrintInitHelp(std::ostream& out)
{
    const std::string body =
        "Finds the record of the archive (a folder of archive files whose names begin with\n"
        "\"qrm2\", read in name order, or one archive file) nearest TIME, reading it exactly as\n"
        "input_player does, and writes it as the initial values file that steamgen_service reads\n"
        "when the first record of a run asks for it: line 1 the record's time stamp (seconds\n"
        "since the epoch), lines 2 to 90 the values of the 89 channels, \"nan\" for a missing one.\n"
        "The file appears whole or not at all; an existing one is replaced only with --force.\n"
        "TIME is the archive's own clock, the file's date and the seconds of its day, as\n"
        "YYYY-MM-DDTHH:MM:SS or \"YYYY-MM-DD HH:MM:SS\"; of two records equally near, the earlier\n"
        "is taken. A record more than an hour from TIME (a gap in the archive, a mistyped date)\n"
        "is refused unless --force: it would be another plant state. The whole archive is read:\n"
        "give the day's file to read only that day.\n"
        "\n" +
        ChannelOrder() +
        "\n"
        "Options:\n"
        "  -o, --output FILE  the file to write (default steamgen_init.dat, where the service\n"
        "                     looks for it in its working folder)\n"
        "  -f, --force        replace an existing file, and take the nearest record even when it\n"
        "                     is more than an hour from TIME\n"
        "  -h, --help         show this help and exit\n"
        "      --version      show the version and exit\n"
        "\n"
        "Exit status:\n"
        "  0  the file was written\n"
        "  1  the archive holds no record or cannot be read, its nearest record is more than an\n"
        "     hour from TIME or the file exists (either without --force), or the file cannot be\n"
        "     written\n"
        "  2  a bad command line\n";
    // CProgramHelp holds body.c_str(), which stays valid only while body lives, and body lives
    // until PrintHelp has returned.
    const CProgramHelp help = {kInitProgram, "[OPTION]... ARCHIVE TIME",
                               "Writes steamgen_init.dat from the archive's record nearest a moment.", body.c_str()};
    PrintHelp(help, out);
}

// -1: go on with options; else the exit status.
int ParseInitOptions(int argc, char** argv, CInitOptions& options, std::ostream& out, std::ostream& err)
{
    // 256 lies outside the range of option letters, so --version cannot clash with a short option.
    enum : int { kVersion = 256 };
    static const struct option kOptions[] = {
        {"output", required_argument, nullptr, 'o'}, {"force", no_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // Setting optind to 0 makes GNU getopt start over completely, so the parse works again when
    // SteamgenInitMain is called a second time in one process. opterr 0 silences getopt's own
    // messages, since the errors are reported below.
    optind = 0;
    opterr = 0;
    for (;;) {
        // The leading "+" stops at the first word that is not an option, and ":" makes a missing
        // value return ':' instead of '?'.
        const int option = getopt_long(argc, argv, "+:ho:f", kOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case 'h':
            PrintInitHelp(out);
            return kToolExitSuccess;
        case kVersion:
            PrintVersion(kInitProgram, out);
            return kToolExitSuccess;
        case 'o':
            if (*optarg == '\0') {
                PrintUsageError(kInitProgram, "empty output file", err);
                return kToolExitUsage;
            }
            options.output = optarg;
            break;
        case 'f':
            options.force = true;
            break;
        case ':':
            // getopt has already moved past the faulty word, so argv[optind - 1] is the word the
            // user typed.
            PrintUsageError(kInitProgram, (std::string("missing value for ") + argv[optind - 1]).c_str(), err);
            return kToolExitUsage;
        default:
            PrintUsageError(kInitProgram, (std::string("unknown option ") + argv[optind - 1]).c_str(), err);
            return kToolExitUsage;
        }
    }
    // Exactly two words must remain: fewer gets one message and more gets another.
    if (argc - optind != 2) {
        PrintUsageError(kInitProgram, argc - optind < 2 ? "give the archive and the time" : "too many words", err);
        return kToolExitUsage;
    }
    options.archive = argv[optind];
    options.time = argv[optind + 1];
    // Every exit status is 0 or more, so -1 cannot be mistaken for one.
    return -1;
}

std::string ArchiveTimeText(int64_t seconds)
{
    // The record's seconds count wall-clock time as UTC, so gmtime_r gives back the archive's own
    // date and time: 0 prints as 1970-01-01T00:00:00. If the conversion fails, the raw seconds are
    // shown instead.
    const time_t time = static_cast<time_t>(seconds);
    struct tm broken {};
    if (gmtime_r(&time, &broken) == nullptr) {
        return std::to_string(seconds);
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d", broken.tm_year + 1900, broken.tm_mon + 1,
                  broken.tm_mday, broken.tm_hour, broken.tm_min, broken.tm_sec);
    return text;
}

}  // namespace

bool ParseArchiveTime(const std::string& text, int64_t& seconds)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int length = 0;
    // The %n count is not part of the 7 matches. The length checks refuse trailing text and
    // shortened forms such as "2024-1-05T10:00:00", which is 18 long.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%n", &year, &month, &day, &separator, &hour, &minute,
                    &second, &length) != 7 ||
        static_cast<std::size_t>(length) != text.size() || text.size() != 19 || (separator != 'T' && separator != ' ')) {
        return false;
    }
    struct tm broken {};
    broken.tm_year = year - 1900;
    broken.tm_mon = month - 1;
    broken.tm_mday = day;
    broken.tm_hour = hour;
    broken.tm_min = minute;
    broken.tm_sec = second;
    // timegm reads the fields as UTC, which matches the archive's clock.
    const time_t time = timegm(&broken);
    // timegm normalises: 2024-02-30 would become 2024-03-01.
    if (broken.tm_year != year - 1900 || broken.tm_mon != month - 1 || broken.tm_mday != day ||
        broken.tm_hour != hour || broken.tm_min != minute || broken.tm_sec != second) {
        // Any field that normalisation changed is refused: hour 24 or second 60 would roll into
        // the next day or minute.
        return false;
    }
    seconds = static_cast<int64_t>(time);
    return true;
}

bool FindNearestRecord(const std::string& archive, int64_t target, CNearestRecord& nearest, std::string& error)
{
    // The reset makes an archive without a full record report found as false.
    nearest = CNearestRecord{};
    struct stat info {};
    if (::stat(archive.c_str(), &info) != 0) {
        error = archive + ": " + std::strerror(errno);
        return false;
    }
    // The player's lines about its files and missing channels are not this
    // program's business.
    std::ostringstream discard;
    std::vector<std::string> files;
    if (S_ISDIR(info.st_mode)) {
        // For a folder, the list comes from the player's own GetFileList, so the files are the
        // ones the player would read.
        if (GetFileList(archive, files, discard) != 0) {
            error = "cannot read the folder " + archive;
            return false;
        }
    } else if (S_ISREG(info.st_mode)) {
        files.push_back(archive);
    } else {
        error = archive + " is neither a folder nor a file";
        return false;
    }
    // One reader serves every file, and its messages go to discard.
    CArchiveReader reader(discard);
    uint64_t best = 0;
    for (const std::string& path : files) {
        CArchiveFile file(path);
        const int64_t fileDate = get_DateFromFileName(path);
        for (;;) {
            emulation_input chunk{};
            // Each chunk's time stamp is preset to the date from the file name before the reader
            // fills it. The stamp read back afterwards is the record's time.
            chunk.m_TimeStamp.tv_sec = fileDate;
            chunk.m_TimeStamp.tv_nsec = 0;
            // Anything but a full set of channels ends that file, and no later line of it is
            // looked at.
            if (reader.read_input_chunk(file, chunk) != kChannelCount) {
                break;
            }
            const int64_t time = chunk.m_TimeStamp.tv_sec;
            // The difference is taken in unsigned arithmetic so that no signed subtraction can
            // overflow: target 100 and time 40 give 60.
            const uint64_t distance = time >= target ? static_cast<uint64_t>(time) - static_cast<uint64_t>(target)
                                                     : static_cast<uint64_t>(target) - static_cast<uint64_t>(time);
            const bool earlierOfEqual = distance == best && time < nearest.record.m_TimeStamp.tv_sec;
            // The first record is always taken. After that only a nearer one, or an equally near
            // earlier one, replaces it: with target 100, a record at 105 is replaced by one at 95.
            if (!nearest.found || distance < best || earlierOfEqual) {
                nearest.found = true;
                nearest.record = chunk;
                nearest.file = path;
                best = distance;
            }
            // Clearing discard after each record keeps the player's messages from piling up in
            // memory over a whole archive.
            discard.str("");
        }
    }
    return true;
}

int SteamgenInitMain(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    CInitOptions options;
    const int status = ParseInitOptions(argc, argv, options, out, err);
    // Help, version and usage errors have already been handled and end the program here.
    if (status >= 0) {
        return status;
    }
    int64_t target = 0;
    if (!ParseArchiveTime(options.time, target)) {
        PrintUsageError(kInitProgram, ("bad time " + options.time + " (want YYYY-MM-DDTHH:MM:SS)").c_str(), err);
        return kToolExitUsage;
    }
    CNearestRecord nearest;
    std::string error;
    if (!FindNearestRecord(options.archive, target, nearest, error)) {
        err << kInitProgram << ": " << error << std::endl;
        return kToolExitFailure;
    }
    // A readable archive with no full record is a failure, not a usage error.
    if (!nearest.found) {
        err << kInitProgram << ": " << options.archive << " holds no record" << std::endl;
        return kToolExitFailure;
    }
    const int64_t seconds = nearest.record.m_TimeStamp.tv_sec;
    const int64_t distance = seconds >= target ? seconds - target : target - seconds;
    const std::string where = "the record of " + ArchiveTimeText(seconds) + " in " + nearest.file + " (" +
                              std::to_string(distance) + " s " + (seconds >= target ? "after" : "before") + " " +
                              ArchiveTimeText(target) + ")";
    // Exactly 3600 s away is still accepted, while 3601 s needs --force.
    if (distance > kFarthestRecordSeconds && !options.force) {
        err << kInitProgram << ": the nearest record is more than an hour away: " << where
            << "; --force takes it all the same" << std::endl;
        return kToolExitFailure;
    }
    // force is passed as the replace flag, so the same option also lets an existing file be
    // replaced.
    if (!WriteFileAtomically(options.output, InitValuesText(seconds, nearest.record.m_values), options.force, error)) {
        err << kInitProgram << ": " << error << std::endl;
        return kToolExitFailure;
    }
    out << kInitProgram << ": wrote " << options.output << " from " << where << std::endl;
    std::vector<std::string> missing;
    // The nan channels are listed only after the file is written. The warning names the first
    // missing tag and adds "..." when there are more: three missing print "(TAG, ...)".
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (std::isnan(nearest.record.m_values[channel])) {
            missing.push_back(g_ChannelTags[channel]);
        }
    }
    if (!missing.empty()) {
        err << kInitProgram << ": the record lacks " << missing.size() << " of " << kChannelCount
            << " channels (" << missing.front() << (missing.size() > 1 ? ", ..." : "")
            << "), written as nan: the service takes its references from the live record instead when a "
               "steam generator lacks a gauge, the pressure or every temperature of a leg"
            << std::endl;
    }
    return kToolExitSuccess;
}
