// A year of the service's day files reviewed: how long steamgen_review takes
// over a folder of 365 days, for the summary, the trend table, the CSV
// tables and the pages (the first time, and again: finished days are not
// written twice), against cat of the same files, and how much memory it
// holds (the days are reviewed one at a time, so it must not grow with the
// folder); and the largest file of the pages.
//
// Usage: review_year_bench [DAYS] [FOLDER]
//   DAYS    days of files (default 365)
//   FOLDER  keep the day files there and reuse them on the next run
//           (default: a temporary folder, removed at the end)
//
// The files are the service's own: the steam-generator module runs on a
// record a minute (a plot moment each minute, the day charts thinned as in
// a plant), with a day of lateral alarms every month and an SG without
// temperatures for an hour every week. Each review runs as the program does
// (ReviewMain), its console output discarded.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/plant_stream.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/steamgen/steamgen_module.h"
#include "tools/steamgen_review/review_program.h"

extern char** environ;

namespace {

constexpr long kStep = 60;
constexpr long kSecondsPerDay = 86400;
constexpr long kYearStart = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr double kPi = 3.141592653589793;

double Seconds(clockid_t clock)
{
    struct timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

long PeakResidentKilobytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void FillRecord(long second, CKelvoInput& input)
{
    input = CKelvoInput{};
    input.m_TimeStamp.tv_sec = kYearStart + second;
    const long day = second / kSecondsPerDay;
    const long ofDay = second % kSecondsPerDay;
    const bool alarm = day % 30 == 20 && ofDay >= 36000 && ofDay < 36900;
    const bench::Pattern gauges = alarm ? bench::Pattern::Alarms : bench::Pattern::Steady;
    std::array<bench::CLegMeans, 4> means;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const std::array<double, 8> readings = bench::GaugesAt(gauges, static_cast<std::size_t>(second / kStep), sg);
        for (int j = 0; j < kGaugesPerSteamgen; ++j) {
            input.m_values[kGaugeChannelStart + kGaugesPerSteamgen * sg + j] = 100.0 + readings[j];
        }
        for (int j = 0; j < kGaugesPerPump; ++j) {
            input.m_values[kPumpGaugeChannelStart + kGaugesPerPump * sg + j] = 50.0;
        }
        const bool gap = sg == 1 && day % 7 == 3 && ofDay >= 7200 && ofDay < 10800;
        const double swing = 3.0 * std::sin(2.0 * kPi * static_cast<double>(ofDay) / kSecondsPerDay);
        means[sg] = {gap ? g_MissingValue : 280.0 + swing + 0.3 * bench::Noise(second, sg),
                     250.0 + 0.3 * bench::Noise(second, 50 + sg), 160.0 + 0.1 * bench::Noise(second, 60)};
    }
    bench::SetLegMeans(means, input);
}

void WriteYear(const std::string& folder, long days)
{
    std::cout.setstate(std::ios_base::badbit);  // the module's console lines of the gaps
    {
        CReportManager clock;
        CSteamgenModule module({folder}, &clock);
        CKelvoInput input{};
        CKelvoOutput output{};
        for (long second = 0; second < days * kSecondsPerDay; second += kStep) {
            FillRecord(second, input);
            clock.updateCurrentTime(input.m_TimeStamp);
            module.run(input, &output);
        }
    }
    std::cout.clear();
}

struct Timing {
    double wall = 0.0;
    double cpu = 0.0;
    int status = 0;
};

Timing Review(std::vector<std::string> args)
{
    args.insert(args.begin(), "steamgen_review");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    Timing timing;
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    timing.status = ReviewMain(static_cast<int>(args.size()), argv.data(), out, err);
    timing.cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
    timing.wall = Seconds(CLOCK_MONOTONIC) - wall;
    if (timing.status != 0) {
        std::fprintf(stderr, "%s", err.str().c_str());
    }
    return timing;
}

std::uintmax_t FolderBytes(const std::string& folder)
{
    std::uintmax_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            bytes += entry.file_size();
        }
    }
    return bytes;
}

// cat of every file of the folder into /dev/null, as a child: the time the
// files take to be read at all.
Timing CatFiles(const std::string& folder)
{
    std::vector<std::string> args = {"cat"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            args.push_back(entry.path().string());
        }
    }
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Timing timing;
    const double wall = Seconds(CLOCK_MONOTONIC);
    pid_t pid = -1;
    int status = 1;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv.data(), ::environ) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    timing.wall = Seconds(CLOCK_MONOTONIC) - wall;
    struct rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    timing.cpu = static_cast<double>(children.ru_utime.tv_sec + children.ru_stime.tv_sec) +
                 1e-6 * static_cast<double>(children.ru_utime.tv_usec + children.ru_stime.tv_usec);
    timing.status = status;
    return timing;
}

std::uintmax_t LargestFile(const std::string& folder, std::string& name)
{
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.file_size() > largest) {
            largest = entry.file_size();
            name = entry.path().filename().string();
        }
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv)
{
    const long days = argc > 1 ? std::atol(argv[1]) : 365;
    if (days <= 0 || days > 3660) {
        std::fprintf(stderr, "usage: %s [DAYS 1..3660] [FOLDER]\n", argv[0]);
        return 2;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    std::string work;
    std::string folder;
    if (argc > 2) {
        folder = argv[2];
    } else {
        char workTemplate[] = "/tmp/steamgen_review_year.XXXXXX";
        if (mkdtemp(workTemplate) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        work = workTemplate;
        folder = work + "/output";
    }
    if (!std::filesystem::exists(folder)) {
        std::filesystem::create_directories(folder);
        const double start = Seconds(CLOCK_MONOTONIC);
        WriteYear(folder, days);
        std::printf("%ld days of files written by the module in %.1f s\n", days, Seconds(CLOCK_MONOTONIC) - start);
    }
    const std::string results = work.empty() ? folder + ".review" : work + "/review";
    std::filesystem::remove_all(results);
    std::printf("folder: %ld days, %.0f MB\n", days, static_cast<double>(FolderBytes(folder)) / 1e6);
    std::printf("%-28s %10s %10s %16s\n", "review", "wall (s)", "CPU (s)", "peak RSS (MB)");
    const Timing cat = CatFiles(folder);
    std::printf("%-28s %10.2f %10.2f %16s%s\n", "cat of the files", cat.wall, cat.cpu, "-",
                cat.status == 0 ? "" : "  (failed)");
    const struct {
        const char* name;
        std::vector<std::string> args;
    } runs[] = {
        {"summary", {folder}},
        {"--trend", {"--trend", folder}},
        {"--trend --csv", {"--trend", "--csv", results + "/tables", folder}},
        {"--trend --html", {"--trend", "--html", results + "/page", folder}},
        {"--trend --html again", {"--trend", "--html", results + "/page", folder}},
    };
    int failures = 0;
    for (const auto& run : runs) {
        const Timing timing = Review(run.args);
        failures += timing.status != 0;
        std::printf("%-28s %10.2f %10.2f %16.1f%s\n", run.name, timing.wall, timing.cpu,
                    static_cast<double>(PeakResidentKilobytes()) / 1024.0, timing.status == 0 ? "" : "  (failed)");
    }
    std::printf("(CPU: this process only; cat's is its own. Peak RSS is the process's high-water mark so far.)\n");
    std::string largestName;
    const std::uintmax_t largest = LargestFile(results + "/page", largestName);
    std::printf("largest file of the pages: %s, %.2f MB\n", largestName.c_str(), static_cast<double>(largest) / 1e6);
    if (!work.empty()) {
        std::filesystem::remove_all(work);
    }
    return failures == 0 ? 0 : 1;
}
