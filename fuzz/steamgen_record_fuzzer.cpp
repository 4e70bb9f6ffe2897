// The per-record path of the steam-generator module on arbitrary input
// records, fed exactly as the service's loop feeds them: the record's time
// stamped into the output and the clock (updateCurrentTime), then
// CSteamgenModule::run; a step of no output is skipped, a fatal result ends
// the run as it ends the service, and at the end the module is destroyed,
// which finishes the day's files. The files go through the file layer into
// memory (memory_file_system.h): that spares a scratch folder made and
// removed for every input and the fsync of every hourly write (some 2 ms an
// input on a plain disk, beside some 5 ms of the module's own work under the
// sanitizers), checks every file call against the promises of the daily
// files, and can make calls fail on purpose.
//
// Input: whole 736-byte records (the bytes of the input queue), then up to
// 16 bytes of run options (a missing byte is 0):
//   0     time zone: UTC, MSK-3, a zone with summer time (EET/EEST), one
//         three and a half hours west with summer time (NST/NDT)
//   1     bit 0: two output folders; bit 1: an earlier run of the first
//         record's day left its files (and a .tmp and a .run1); bit 2: the
//         initial values file exists (a record asking for it re-prepares)
//   2     file fault: none, a full disk (appends fail after some bytes), a
//         failing device (EIO on every call), a read-only folder, the output
//         folder removed, failing syncs
//   3     the files it hits: all, plot, report or data files
//   4..5  the file call at which it begins, 6..7 how many calls it lasts,
//   8..9  bytes an append lets through first (little-endian)
//
// Checked on every input, besides the sanitizers and the file layer's
// promises:
// - every step's output: its time stamp is the record's; a steam generator
//   whose record is unusable is all NaN with flags 0; an alarm flag is 1
//   exactly when a row's lateral displacement, squeezing or rotation is
//   outside its limits; flags are 0 or 1;
// - a record the day rule keeps out of the files (service/report/
//   kelvo_module.h: another date not yet confirmed, a time no plant can send)
//   makes no file call at all;
// - every console line "Cannot ... file F" is followed by "File F is written
//   again" before F is reported again (one line per fault, not per record),
//   unless the files moved to F's day in between: a day the files move to
//   again (by a confirmation or at midnight) has new files, whose faults
//   are their own;
// - with no fault: no such line; no ".tmp" left; every day has its plot
//   file, finished (END, the path of a plot file of the same or a later day,
//   no MISSING line) and read back whole by steamgen_review's reader, its
//   final report (no interim line) and a data file that decodes whole with
//   its date; both output folders hold the same bytes;
// - an earlier run's files keep their bytes (under their name or as .runN),
//   whatever faults there were;
// - after faults that ended before the service did: the last day's plot file
//   is finished.
//
// STEAMGEN_FUZZ_CONSOLE=1 shows the module's console lines on stderr.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/memory_file_system.h"
#include "fuzz/plant_record.h"
#include "fuzz/record_mutator.h"
#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/steamgen/steamgen_module.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "tools/steamgen_review/plot_file_reader.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

// More records make an input slower without reaching new states: an hour or
// a day is one time step away.
constexpr std::size_t kMaxRecords = 64;

const char* const kZones[] = {"UTC0", "MSK-3", "EET-2EEST,M3.5.0/3,M10.5.0/4", "NST3:30NDT,M3.2.0,M11.1.0"};

const std::string kFolder = "out";
const std::string kSecondFolder = "out2";

struct Options {
    int zone = 0;
    bool twoFolders = false;
    bool earlierRun = false;
    bool initFile = false;
    MemoryFileSystem::Fault fault;
};

unsigned Byte(const std::string& options, std::size_t i)
{
    return i < options.size() ? static_cast<unsigned char>(options[i]) : 0u;
}

Options ParseOptions(const std::string& bytes)
{
    Options options;
    options.zone = static_cast<int>(Byte(bytes, 0) % 4);
    options.twoFolders = (Byte(bytes, 1) & 1) != 0;
    options.earlierRun = (Byte(bytes, 1) & 2) != 0;
    options.initFile = (Byte(bytes, 1) & 4) != 0;
    const unsigned kind = Byte(bytes, 2) % 6;
    const char* const parts[] = {"", ".sgplot", "_KelvoM.kel", "_KelvoM.dat"};
    MemoryFileSystem::Fault& fault = options.fault;
    fault.part = parts[Byte(bytes, 3) % 4];
    fault.firstCall = static_cast<long>(Byte(bytes, 4) | Byte(bytes, 5) << 8);
    fault.calls = static_cast<long>(Byte(bytes, 6) | Byte(bytes, 7) << 8);
    fault.bytesBefore = Byte(bytes, 8) | Byte(bytes, 9) << 8;
    switch (kind) {
    case 1:
        fault.operations = MemoryFileSystem::kAppend;
        fault.error = ENOSPC;
        break;
    case 2:
        fault.operations = ~0u;
        fault.error = EIO;
        break;
    case 3:
        fault.operations = MemoryFileSystem::kOpen | MemoryFileSystem::kRename | MemoryFileSystem::kMakeDirectory |
                           MemoryFileSystem::kRemove;
        fault.error = EROFS;
        break;
    case 4:
        fault.removedFolder = kFolder;
        break;
    case 5:
        fault.operations = MemoryFileSystem::kSync;
        fault.error = EIO;
        break;
    default:
        break;
    }
    return options;
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "steamgen_record_fuzzer: %s\n", what.c_str());
    std::abort();
}

// Folders with and without an initial values file, made once per process.
struct InitFolders {
    std::string with;
    std::string without;

    InitFolders()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/steamgen_fuzz_XXXXXX";
        std::vector<char> path(pattern.begin(), pattern.end());
        path.push_back('\0');
        if (mkdtemp(path.data()) == nullptr) {
            Fail("cannot make a scratch folder");
        }
        const std::string root = path.data();
        with = root + "/with/";
        without = root + "/without/";
        mkdir(with.c_str(), 0700);
        mkdir(without.c_str(), 0700);
        const std::string text = InitValuesText(PlantRecord(1330905600));
        FILE* file = std::fopen((with + "steamgen_init.dat").c_str(), "w");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
            Fail("cannot write the initial values file");
        }
        s_root = root;
        std::atexit([] {
            std::error_code error;
            std::filesystem::remove_all(s_root, error);
        });
    }

    static std::string s_root;
};
std::string InitFolders::s_root;

void UseZone(int zone)
{
    static int current = -1;
    if (zone != current) {
        setenv("TZ", kZones[zone], 1);
        tzset();
        current = zone;
    }
}

// The local calendar day of a time stamp as the clock computes it.
long LocalDay(int64_t seconds)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm broken {};
    localtime_r(&time, &broken);
    return CalendarDay(broken);
}

// The module base's day rule, written down again from its description:
// whether a record the module computes (or prepares on) goes into the files.
class DayRule {
public:
    bool filed(int64_t seconds)
    {
        const long day = LocalDay(seconds);
        if (day / 10000 < 1970 || day / 10000 >= kLastPlausibleYear) {
            return false;
        }
        if (!m_open || day == m_day ||
            (day > m_day && seconds > m_last && seconds - m_last <= kNearSeconds)) {
            return file(day, seconds);
        }
        if (m_candidates > 0 && m_candidateDay == day && seconds >= m_candidateSecond &&
            seconds - m_candidateSecond <= kNearSeconds) {
            ++m_candidates;
        } else {
            m_candidateDay = day;
            m_candidates = 1;
        }
        m_candidateSecond = seconds;
        return m_candidates >= kConfirmingRecords && file(day, seconds);
    }
    // Whether a record went into the files, and the time stamp of the last one.
    bool anyFiled() const { return m_open; }
    int64_t lastFiled() const { return m_last; }
    // Whether a record would open the files of its day (the first record
    // filed, or one that moves the files to another day).
    bool opensFiles(int64_t seconds) const { return !m_open || LocalDay(seconds) != m_day; }

private:
    bool file(long day, int64_t seconds)
    {
        m_open = true;
        m_day = day;
        m_last = seconds;
        m_candidates = 0;
        return true;
    }

    bool m_open = false;
    long m_day = 0;
    int64_t m_last = 0;
    long m_candidateDay = 0;
    int m_candidates = 0;
    int64_t m_candidateSecond = 0;
};

std::string DayName(int64_t seconds, bool withDay)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm broken {};
    if (localtime_r(&time, &broken) == nullptr) {
        return std::string();
    }
    char name[96];
    if (withDay) {
        std::snprintf(name, sizeof name, "qrm2_%04ld_%02d_%02d", broken.tm_year + 1900L, broken.tm_mon + 1,
                      broken.tm_mday);
    } else {
        std::snprintf(name, sizeof name, "qrm2_%04ld_%02d", broken.tm_year + 1900L, broken.tm_mon + 1);
    }
    return name;
}

// An input record's steam generator is computed when its gauges and the
// pressure are numbers and each leg has a temperature.
bool Usable(const CKelvoInput& input, int sg)
{
    const auto anyNumber = [&](int first, int count) {
        for (int channel = first; channel < first + count; ++channel) {
            if (!std::isnan(input.m_values[channel])) {
                return true;
            }
        }
        return false;
    };
    for (int j = 0; j < kGaugesPerSteamgen; ++j) {
        if (std::isnan(input.m_values[kGaugeChannelStart + kGaugesPerSteamgen * sg + j])) {
            return false;
        }
    }
    return !std::isnan(input.m_values[kPressureChannel]) &&
           anyNumber(kHotLegChannelStart + kTemperaturesPerLeg * sg, kTemperaturesPerLeg) &&
           anyNumber(kColdLegChannelStart + kTemperaturesPerLeg * sg, kTemperaturesPerLeg);
}

bool OutsideLimits(double value, double limit)
{
    return value > limit || value < -limit;
}

void CheckOutput(const CKelvoInput& input, const CKelvoOutput& output)
{
    if (std::memcmp(&input.m_TimeStamp, &output.m_TimeStamp, sizeof input.m_TimeStamp) != 0) {
        Fail("an output's time stamp is not its record's");
    }
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const int32_t alarm = output.m_AlarmsFlag[sg];
        if ((alarm != 0 && alarm != 1) || (output.m_MCPCorrectnessFlag[sg] & ~1) != 0) {
            Fail("a flag other than 0 or 1");
        }
        bool outside = false;
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            if ((output.m_CorrectnessFlag[i] & ~1) != 0) {
                Fail("a correctness flag other than 0 or 1");
            }
            outside = outside || OutsideLimits(output.m_LateralDisplacement[i], 10.0) ||
                      OutsideLimits(output.m_LongitudinalSqueezing[i], 3.0) ||
                      OutsideLimits(output.m_AngleOfRotation[i], 0.002);
            if (!Usable(input, sg) &&
                (!std::isnan(output.m_LateralDisplacement[i]) || !std::isnan(output.m_LongitudinalSqueezing[i]) ||
                 !std::isnan(output.m_AngleOfRotation[i]) || !std::isnan(output.m_LongitudinalDisplacement[i]) ||
                 !std::isnan(output.m_Dxd[i]) || !std::isnan(output.m_Dyd[i]) || output.m_CorrectnessFlag[i] != 0)) {
                Fail("an unusable steam generator's row is not all NaN");
            }
        }
        if (alarm != (outside ? 1 : 0)) {
            Fail("an alarm flag disagrees with the row values");
        }
        if (!Usable(input, sg) && (!std::isnan(output.m_AbsTemperatureHot[sg]) || alarm != 0)) {
            Fail("an unusable steam generator has a temperature or an alarm");
        }
    }
}

// Where in the console a record that opened its day's files begins, and
// that day's name ("qrm2_YYYY_MM_DD").
struct OpenedDay {
    std::size_t offset;
    std::string name;
};

// "Cannot <operation> file <path>, error: ..." and "File <path> is written
// again...": never two of the former for a path without the latter between,
// nor without the path's day opened anew between (what closing the previous
// day says in the same record still belongs to that day's files).
void CheckFaultLines(const std::string& console, const std::vector<OpenedDay>& openedDays)
{
    std::map<std::string, bool> reported;
    std::istringstream lines(console);
    std::string line;
    auto opened = openedDays.begin();
    std::size_t offset = 0;
    while (std::getline(lines, line)) {
        for (; opened != openedDays.end() && opened->offset <= offset; ++opened) {
            for (auto& entry : reported) {
                if (entry.first.find(opened->name) != std::string::npos) {
                    entry.second = false;
                }
            }
        }
        offset += line.size() + 1;
        if (line.compare(0, 7, "Cannot ") == 0 && line.find(" file ") != std::string::npos &&
            line.compare(0, 14, "Cannot create ") != 0) {
            const std::size_t start = line.find(" file ") + 6;
            const std::string path = line.substr(start, line.find(", error: ") - start);
            if (reported[path]) {
                Fail("a file fault is reported twice without recovery: " + path);
            }
            reported[path] = true;
        } else if (line.compare(0, 5, "File ") == 0 && line.find(" is written again") != std::string::npos) {
            reported[line.substr(5, line.find(" is written again") - 5)] = false;
        }
    }
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Year, month, day of "<folder>/qrm2_YYYY_MM_DD.sgplot" as one ordered number.
bool PlotDay(const std::string& path, const std::string& folder, long double& day)
{
    const std::string prefix = folder + "/qrm2_";
    if (path.compare(0, prefix.size(), prefix) != 0 || !EndsWith(path, ".sgplot")) {
        return false;
    }
    const char* text = path.c_str() + prefix.size();
    char* end = nullptr;
    const long year = std::strtol(text, &end, 10);
    if (*end != '_') {
        return false;
    }
    const long month = std::strtol(end + 1, &end, 10);
    if (*end != '_') {
        return false;
    }
    const long dayOfMonth = std::strtol(end + 1, &end, 10);
    day = static_cast<long double>(year) * 10000 + month * 100 + dayOfMonth;
    return std::string(end) == ".sgplot";
}

void CheckPlotFile(const std::string& path, const std::string& folder, const std::string& text, bool faultFree)
{
    const PlotFile plot = ReadPlotFile(text);
    if (!plot.started || !plot.finished || !plot.problems.empty()) {
        Fail("a plot file is not finished or does not read back whole: " + path + ": " +
             (plot.problems.empty() ? std::string("no END") : plot.problems.front()) + "\n" + text);
    }
    long double own = 0;
    long double next = 0;
    if (!PlotDay(path, folder, own) || !PlotDay(plot.trailerPath, folder, next) || next < own) {
        Fail("a plot file's trailer names no plot file of the same or a later day: " + path + " -> " +
             plot.trailerPath);
    }
    if (faultFree && text.find("\nMISSING;") != std::string::npos) {
        Fail("a plot file without faults misses minutes: " + path);
    }
}

// An earlier run's file that this run left as it was.
bool UntouchedEarlier(const std::map<std::string, std::string>& earlier, const std::string& path,
                      const std::string& bytes)
{
    const auto found = earlier.find(path);
    return found != earlier.end() && found->second == bytes;
}

// A day's files of one folder, with no fault: all three there and whole.
// An earlier run's files of a day this run never had stay as they were.
void CheckFaultFreeFolder(const std::map<std::string, std::string>& files, const std::string& folder,
                          const std::map<std::string, std::string>& earlier)
{
    for (const auto& entry : files) {
        const std::string& path = entry.first;
        if (path.compare(0, folder.size() + 1, folder + "/") != 0 || path.find(".run") != std::string::npos) {
            continue;
        }
        if (UntouchedEarlier(earlier, path, entry.second)) {
            continue;
        }
        if (!EndsWith(path, ".sgplot")) {
            continue;
        }
        CheckPlotFile(path, folder, entry.second, true);
        // qrm2_YYYY_MM_DD: the month folder is the name without its day.
        const std::string name = path.substr(folder.size() + 1, path.size() - folder.size() - 1 - 7);
        const std::string month = name.substr(0, name.rfind('_'));
        const std::string report = folder + "/" + month + "/" + name + "_KelvoM.kel";
        const std::string data = folder + "/" + month + "/" + name + "_KelvoM.dat";
        const auto reportFile = files.find(report);
        const auto dataFile = files.find(data);
        if (reportFile == files.end() || dataFile == files.end()) {
            Fail("a day has a plot file but no report or data file: " + path);
        }
        static const std::string kTitle = "Отчет модуля перемещений:\n";
        if (reportFile->second.compare(0, kTitle.size(), kTitle) != 0 ||
            reportFile->second.find("Промежуточный отчет") != std::string::npos) {
            Fail("a day's report is not the final one: " + report);
        }
        // The data file's date is ten characters for years of four; a time
        // stamp beyond year 9999 widens it (as the text form does), which no
        // reader of the layout expects, and no plant record has.
        if (month.size() != std::string("qrm2_YYYY_MM").size()) {
            continue;
        }
        try {
            const DecodedDataFile decoded = DecodeDataFile(dataFile->second);
            const std::string day = name.substr(name.rfind('_') + 1);
            const std::string monthNumber = month.substr(month.rfind('_') + 1);
            if (decoded.date.compare(0, 6, day + "." + monthNumber + ".") != 0) {
                Fail("a data file's date is not its day's: " + data);
            }
        } catch (const DataFileError& error) {
            Fail("a data file does not decode: " + data + ": " + error.reason());
        }
    }
}

void CheckSameFolders(const std::map<std::string, std::string>& files, const std::map<std::string, std::string>& earlier)
{
    for (const auto& entry : files) {
        // Only the first folder holds an earlier run's files.
        if (entry.first.compare(0, kFolder.size() + 1, kFolder + "/") != 0 ||
            entry.first.find(".run") != std::string::npos || EndsWith(entry.first, ".tmp") ||
            UntouchedEarlier(earlier, entry.first, entry.second)) {
            continue;
        }
        const std::string twin = kSecondFolder + entry.first.substr(kFolder.size());
        const auto found = files.find(twin);
        if (found == files.end()) {
            Fail("a file of the first folder is missing in the second: " + entry.first);
        }
        std::string expected = entry.second;
        if (EndsWith(entry.first, ".sgplot")) {
            // The trailer names the folder's own next file.
            const std::string::size_type end = expected.find("END\n" + kFolder + "/");
            if (end != std::string::npos) {
                expected.replace(end + 4, kFolder.size(), kSecondFolder);
            }
        }
        if (found->second != expected) {
            Fail("the two folders' files differ: " + entry.first);
        }
    }
}

const std::string kEarlierTemporarySuffix = "_KelvoM.kel.tmp";
const std::string kEarlierTemporary = "half a rep";

// An earlier run of the day: its plot file, report, data file, an older run's
// plot file and an interrupted commit's temporary file.
std::map<std::string, std::string> EarlierRun(MemoryFileSystem& fileSystem, const std::string& folder,
                                              int64_t seconds)
{
    std::map<std::string, std::string> files;
    const std::string day = DayName(seconds, true);
    if (day.empty()) {
        return files;
    }
    const std::string month = folder + "/" + DayName(seconds, false);
    fileSystem.addDirectory(month);
    files[folder + "/" + day + ".sgplot"] = "START\nt1;3600\nearlier run\n";
    files[folder + "/" + day + ".sgplot.run1"] = "START\nt1;60\nearliest run\n";
    files[month + "/" + day + "_KelvoM.kel"] = "earlier report\n";
    files[month + "/" + day + "_KelvoM.dat"] = std::string("05.03.2012\0\1\2", 13);
    for (const auto& entry : files) {
        fileSystem.addFile(entry.first, entry.second);
    }
    fileSystem.addFile(month + "/" + day + kEarlierTemporarySuffix, kEarlierTemporary);
    return files;
}

void CheckEarlierRunKept(const std::map<std::string, std::string>& earlier,
                         const std::map<std::string, std::string>& files)
{
    for (const auto& entry : earlier) {
        bool kept = false;
        for (auto it = files.lower_bound(entry.first); it != files.end() && !kept; ++it) {
            if (it->first.compare(0, entry.first.size(), entry.first) != 0) {
                break;
            }
            kept = it->second == entry.second;
        }
        if (!kept) {
            Fail("an earlier run's file lost its bytes: " + entry.first);
        }
    }
}

struct NullBuffer : std::streambuf {
    int overflow(int character) override { return character; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseZone(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static InitFolders initFolders;
    const RecordStream stream = DecodeRecordStream(data, size);
    if (stream.records.size() > kMaxRecords) {
        return -1;  // not worth a run; libFuzzer keeps it out of the corpus
    }
    const Options options = ParseOptions(stream.options);
    UseZone(options.zone);

    MemoryFileSystem fileSystem;
    std::vector<std::string> folders = {kFolder};
    fileSystem.addDirectory(kFolder);
    if (options.twoFolders) {
        folders.push_back(kSecondFolder);
        fileSystem.addDirectory(kSecondFolder);
    }
    std::map<std::string, std::string> earlier;
    if (options.earlierRun && !stream.records.empty()) {
        earlier = EarlierRun(fileSystem, kFolder, stream.records.front().m_TimeStamp.tv_sec);
    }
    fileSystem.setFault(options.fault);

    std::ostringstream console;
    static const bool showConsole = std::getenv("STEAMGEN_FUZZ_CONSOLE") != nullptr;
    std::streambuf* const standard = std::cout.rdbuf(showConsole ? std::cerr.rdbuf() : console.rdbuf());

    CReportManager clock;
    std::unique_ptr<CSteamgenModule> module(new CSteamgenModule(folders, &clock, fileSystem));
    std::string initFolder = options.initFile ? initFolders.with : initFolders.without;
    module->SetInitialFilePath(initFolder);

    // The service's loop: receive, stamp the time, run, send.
    CKelvoInput input{};
    CKelvoOutput output{};
    bool prepared = false;
    DayRule dayRule;
    std::vector<OpenedDay> openedDays;
    for (const CKelvoInput& record : stream.records) {
        input = record;
        std::memcpy(&output.m_TimeStamp, &input.m_TimeStamp, sizeof output.m_TimeStamp);
        clock.updateCurrentTime(input.m_TimeStamp);
        const long callsBefore = fileSystem.calls();
        const std::size_t consoleBefore = console.str().size();
        const bool opensFiles = dayRule.opensFiles(input.m_TimeStamp.tv_sec);
        const int result = module->run(input, &output);
        // The rule judges every computed record and the one prepared on.
        const bool judged = prepared || result == 0;
        if (judged) {
            if (!dayRule.filed(input.m_TimeStamp.tv_sec)) {
                if (fileSystem.calls() != callsBefore) {
                    Fail("a record kept out of the files touched the files");
                }
            } else if (opensFiles) {
                openedDays.push_back({consoleBefore, DayName(input.m_TimeStamp.tv_sec, true)});
            }
        }
        if (result == CSteamgenModule::kInputIncomplete) {
            continue;
        }
        if (result != 0) {
            break;  // fatal: the service ends
        }
        if (prepared) {
            CheckOutput(input, output);
        }
        prepared = true;
    }
    const long faultsBeforeEnd = fileSystem.faultsHit();
    module.reset();
    std::cout.rdbuf(standard);

    const std::map<std::string, std::string> files = fileSystem.files();
    const bool faultFree = fileSystem.faultsHit() == 0;
    CheckFaultLines(console.str(), openedDays);
    if (options.fault.removedFolder.empty()) {
        CheckEarlierRunKept(earlier, files);
    }
    if (faultFree) {
        if (console.str().find("Cannot ") != std::string::npos ||
            console.str().find(" is written again") != std::string::npos) {
            Fail("a file fault is reported without a fault");
        }
        for (const auto& entry : files) {
            // An earlier run's one stays where this run had no file.
            const bool earlier = EndsWith(entry.first, kEarlierTemporarySuffix) && entry.second == kEarlierTemporary;
            if (EndsWith(entry.first, ".tmp") && !earlier) {
                Fail("a temporary file is left: " + entry.first);
            }
        }
        for (const std::string& folder : folders) {
            CheckFaultFreeFolder(files, folder, earlier);
        }
        if (options.twoFolders) {
            CheckSameFolders(files, earlier);
        }
    } else if (fileSystem.faultsHit() == faultsBeforeEnd && dayRule.anyFiled()) {
        // The plot file of the day in progress at the end (not always the
        // latest date: the files may have moved back to an earlier day).
        const std::string last = kFolder + "/" + DayName(dayRule.lastFiled(), true) + ".sgplot";
        const auto found = files.find(last);
        if (found != files.end() && !UntouchedEarlier(earlier, found->first, found->second)) {
            CheckPlotFile(last, kFolder, found->second, false);
        }
    }
    return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    RecordStream stream = DecodeRecordStream(data, size);
    RecordMutator mutator(seed, LLVMFuzzerMutate);
    const int rounds = 1 + static_cast<int>(seed % 3);
    for (int i = 0; i < rounds; ++i) {
        mutator.mutate(stream, kMaxRecords);
    }
    return EncodeRecordStream(stream, data, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed)
{
    RecordMutator mutator(seed, LLVMFuzzerMutate);
    const RecordStream stream =
        mutator.crossOver(DecodeRecordStream(data1, size1), DecodeRecordStream(data2, size2), kMaxRecords);
    return EncodeRecordStream(stream, out, maxOutSize);
}
