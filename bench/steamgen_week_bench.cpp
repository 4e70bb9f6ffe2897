// A simulated plant week through the steam-generator module, as the service
// runs it (clock, module, daily files), to show that neither memory nor the
// cost of a record grows with the time the service has been running.
//
// Usage: steamgen_week_bench [SECONDS_PER_STEP] [--restarts]
//   SECONDS_PER_STEP  default 10: 60,480 records; 1 gives 604,800 records
//   --restarts        the module as the service runs it: its state kept for
//                     the next life (a state write at the first record of
//                     every hour, a record log append for every record)
//
// Prints per simulated day the resident memory, the mean cost of a record and
// the heap allocations per record, then the cost of the first and the last
// thousand computed records, and per day the worst single step (an hourly
// write of the report and the data file, fsync included). With --restarts
// also the state file's size (the worst step then holds the hour's state
// write as well: the stall it adds), and at the
// end what a restart costs after a SIGKILL at the end of an hour (the state
// read and the hour's logged records replayed). The records: temperatures swinging by 3 degC over
// the day with plant noise, a cool-down and heat-up of 40 degC on day 3, the
// hot-leg temperatures of one loop missing for a minute every hour, and the
// lateral displacement of every loop across its limit for a quarter of an
// hour every day.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench/plant_stream.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/steamgen/steamgen_module.h"

namespace {

std::size_t g_Allocations = 0;

constexpr int kSecondsPerDay = 86400;
constexpr int kDays = 7;
constexpr long kWeekStart = 1718064000;  // 2024-06-11 00:00:00 UTC
constexpr double kPi = 3.141592653589793;

double Now()
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double ResidentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Mean hot-leg temperature of a loop at a second of the week.
double WeekHot(long second, int sg)
{
    const double day = static_cast<double>(second % kSecondsPerDay) / kSecondsPerDay;
    double hot = 280.0 + 3.0 * std::sin(2.0 * kPi * day) + 0.3 * bench::Noise(second, sg);
    // Day 3, 02:00 to 06:00: down by 40 degC and back, 10 degC an hour.
    const long intoDay3 = second - 2L * kSecondsPerDay - 7200;
    if (intoDay3 >= 0 && intoDay3 < 4 * 3600) {
        const double hours = intoDay3 / 3600.0;
        hot -= 10.0 * std::min(hours, 4.0 - hours) * 2.0;
    }
    return hot;
}

void FillWeekRecord(long second, CKelvoInput& input)
{
    input = CKelvoInput{};
    input.m_TimeStamp.tv_sec = kWeekStart + second;
    const bool alarm = second % kSecondsPerDay >= 36000 && second % kSecondsPerDay < 36900;
    const bench::Pattern gauges = alarm ? bench::Pattern::Alarms : bench::Pattern::Steady;
    std::array<bench::CLegMeans, 4> means;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const std::array<double, 8> readings = bench::GaugesAt(gauges, static_cast<std::size_t>(second), sg);
        for (int j = 0; j < kGaugesPerSteamgen; ++j) {
            input.m_values[kGaugeChannelStart + kGaugesPerSteamgen * sg + j] = 100.0 + readings[j];
        }
        for (int j = 0; j < kGaugesPerPump; ++j) {
            input.m_values[kPumpGaugeChannelStart + kGaugesPerPump * sg + j] = 50.0;
        }
        const bool gap = sg == 2 && second % 3600 >= 1200 && second % 3600 < 1260;
        means[sg] = {gap ? g_MissingValue : WeekHot(second, sg), 250.0 + 0.3 * bench::Noise(second, 50 + sg),
                     160.0 + 0.1 * bench::Noise(second, 60)};
    }
    bench::SetLegMeans(means, input);
}

struct CDay {
    double seconds = 0.0;
    std::size_t records = 0;
    std::size_t allocations = 0;
    double residentMegabytes = 0.0;
    double heapInUseMegabytes = 0.0;
    double worstStep = 0.0;       // seconds
    double stateKilobytes = 0.0;  // at the day's end
};

std::uintmax_t FileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

double Mean(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double value : values) {
        sum += value;
    }
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double Median(std::vector<double> values)
{
    if (values.empty()) {
        return 0.0;
    }
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

}  // namespace

// Counts every allocation of the program's C++ code. GCC cannot see that the
// replaced operator delete pairs with this malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    ++g_Allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

int main(int argc, char** argv)
{
    long secondsPerStep = 10;
    bool restarts = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--restarts") {
            restarts = true;
        } else {
            secondsPerStep = std::atol(argv[i]);
        }
    }
    if (secondsPerStep <= 0 || secondsPerStep > 3600) {
        std::fprintf(stderr, "usage: %s [SECONDS_PER_STEP 1..3600] [--restarts]\n", argv[0]);
        return 2;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    char folderTemplate[] = "/tmp/steamgen_week.XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = folderTemplate;

    std::vector<CDay> days(kDays);
    // Seconds of every computed record; written all over in advance (not
    // with zeros, which fresh pages hold already), so that its pages do not
    // show as growth of the resident memory.
    std::vector<double> perRecord(static_cast<std::size_t>(kDays) * kSecondsPerDay / secondsPerStep, -1.0);
    std::size_t computed = 0;
    int failures = 0;
    const std::string state = folder + "/steamgen_state.bin";
    const std::string log = folder + "/steamgen_state.log";
    // The state and the log as a SIGKILL at the end of day 5's 23rd hour
    // leaves them.
    const std::string killed = folder + "/killed";
    const long killAt = 4L * kSecondsPerDay + 23 * 3600 - secondsPerStep;
    {
        // The module's console lines (the gaps' missing temperatures) are
        // formed but not written.
        std::cout.setstate(std::ios_base::badbit);
        CReportManager clock;
        CSteamgenModule module({folder + "/out"}, &clock);
        if (restarts) {
            module.enableRestarts(state, log);
        }
        CKelvoInput input{};
        CKelvoOutput output{};
        for (long second = 0; second < static_cast<long>(kDays) * kSecondsPerDay; second += secondsPerStep) {
            FillWeekRecord(second, input);
            const std::size_t allocationsBefore = g_Allocations;
            const double start = Now();
            clock.updateCurrentTime(input.m_TimeStamp);
            const int result = module.run(input, &output);
            const double seconds = Now() - start;
            if (result != 0) {
                ++failures;
            }
            CDay& day = days.at(second / kSecondsPerDay);
            if (second > 0) {  // the first record prepares the module
                day.seconds += seconds;
                day.records += 1;
                day.allocations += g_Allocations - allocationsBefore;
                day.worstStep = std::max(day.worstStep, seconds);
                perRecord.at(computed++) = seconds;
            }
            if ((second + secondsPerStep) / kSecondsPerDay != second / kSecondsPerDay) {
                day.residentMegabytes = ResidentMegabytes();  // the day's last record
                day.heapInUseMegabytes = static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
                day.stateKilobytes = static_cast<double>(FileSize(state)) / 1024.0;
            }
            if (restarts && second == killAt) {
                std::filesystem::create_directories(killed);
                std::filesystem::copy_file(state, killed + "/steamgen_state.bin");
                std::filesystem::copy_file(log, killed + "/steamgen_state.log");
            }
        }
    }
    double resume = 0.0;
    std::uintmax_t logged = 0;
    if (restarts) {
        // The next life takes up the killed one's state at the next record.
        logged = (FileSize(killed + "/steamgen_state.log") - 32) / (sizeof(CKelvoInput) + 4);
        CReportManager clock;
        CSteamgenModule module({killed + "/out"}, &clock);
        module.enableRestarts(killed + "/steamgen_state.bin", killed + "/steamgen_state.log");
        CKelvoInput input{};
        CKelvoOutput output{};
        FillWeekRecord(killAt + secondsPerStep, input);
        const double start = Now();
        clock.updateCurrentTime(input.m_TimeStamp);
        module.run(input, &output);
        resume = Now() - start;
    }
    std::cout.clear();
    std::filesystem::remove_all(folder);
    perRecord.resize(computed);

    std::printf("%ld s per record, %zu records computed, %d failed steps\n", secondsPerStep, perRecord.size(),
                failures);
    std::printf("%-5s %10s %14s %16s %14s %18s%s\n", "day", "records", "RSS end (MB)", "heap used (MB)",
                "us per record", "allocs per record", restarts ? "   worst step (ms)   state (KB)" : "   worst step (ms)");
    for (std::size_t d = 0; d < days.size(); ++d) {
        const CDay& day = days[d];
        std::printf("%-5zu %10zu %14.2f %16.3f %14.2f %18.2f", d + 1, day.records, day.residentMegabytes,
                    day.heapInUseMegabytes,
                    day.records ? 1e6 * day.seconds / static_cast<double>(day.records) : 0.0,
                    day.records ? static_cast<double>(day.allocations) / static_cast<double>(day.records) : 0.0);
        std::printf(" %18.2f", 1e3 * day.worstStep);
        if (restarts) {
            std::printf(" %12.1f", day.stateKilobytes);
        }
        std::printf("\n");
    }
    if (restarts) {
        std::printf("restart after a SIGKILL at 22:59:%02ld of day 5: %.1f ms (state read, %ju logged records "
                    "replayed, files reopened, state written)\n",
                    60 - secondsPerStep % 60 == 60 ? 0L : 60 - secondsPerStep % 60, 1e3 * resume, logged);
    }
    // The thermal-history integral starts with the 3000th computed record.
    const std::size_t full = kTempHistoryLength;
    const std::size_t n = 1000;
    if (perRecord.size() < full + 2 * n) {
        return 0;
    }
    const std::vector<double> first(perRecord.begin() + full, perRecord.begin() + full + n);
    const std::vector<double> last(perRecord.end() - n, perRecord.end());
    std::printf("first %zu records with a full history: mean %.2f us, median %.2f us\n", n, 1e6 * Mean(first),
                1e6 * Median(first));
    std::printf("last  %zu records:                     mean %.2f us, median %.2f us\n", n, 1e6 * Mean(last),
                1e6 * Median(last));
    return 0;
}
