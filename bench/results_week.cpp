// A week of results at a record a second, as output_recorder keeps them: the
// campaign scenario's first seven days (cold shutdown, heat-up, power, a
// failed gauge) synthesized at a step of one second, computed by the
// steam-generator module as the service runs it, and written by the
// recorder's own day files into FOLDER (TZ=UTC). bench/results_load.sh then
// loads the week in pandas.
//
// Usage: results_week FOLDER [DAYS]   (default 7 days: 604,800 records)
//
// Prints the recorder's cost per record (line and write) and per finished
// day (compression), and the sizes of the day files.

#include <sys/stat.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/steamgen/steamgen_module.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/output_recorder/results_folder.h"

namespace {

// CPU seconds of the process: the machine is shared, and the wall clock
// would count the other programs' time.
double Now()
{
    struct timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [DAYS]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int days = argc > 2 ? std::atoi(argv[2]) : 7;
    setenv("TZ", "UTC", 1);
    tzset();
    const std::string service = folder + ".service";
    std::filesystem::create_directories(service);

    CSynthSettings settings;
    settings.days = days;
    settings.step = 1;
    CArchiveSynthesizer synthesizer(*find_plant_story("campaign"), settings);

    std::ostringstream notices;
    CResultsFolder results(notices, std::cerr);
    if (!results.open(folder, 0)) {
        std::cerr << results.error() << std::endl;
        return 1;
    }
    double recorderSeconds = 0.0;
    double finishSeconds = 0.0;
    std::size_t records = 0;
    {
        std::cout.setstate(std::ios_base::badbit);  // the module's console lines
        CReportManager clock;
        CSteamgenModule module({service}, &clock);
        CKelvoInput input{};
        CKelvoOutput output{};
        for (CSynthStep step; synthesizer.next(step);) {
            input.m_TimeStamp.tv_sec = step.timeStamp;
            input.m_TimeStamp.tv_nsec = 0;
            std::memcpy(input.m_values, step.values, sizeof(input.m_values));
            input.m_readInitValueFromFile = 0;
            output = CKelvoOutput{};
            output.m_TimeStamp = input.m_TimeStamp;
            clock.updateCurrentTime(input.m_TimeStamp);
            if (module.run(input, &output) != 0 || !step.output) {
                continue;
            }
            const double start = Now();
            if (!results.append(output) || (++records % 64 == 0 && !results.flush())) {
                std::cerr << results.error() << std::endl;
                return 1;
            }
            recorderSeconds += Now() - start;
            const double finishStart = Now();
            while (results.collectFinished()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            finishSeconds += Now() - finishStart;
        }
        std::cout.clear();
    }
    const double start = Now();
    results.flush();
    results.close();
    recorderSeconds += Now() - start;
    std::filesystem::remove_all(service);

    std::printf("%zu records in %d days\n", records, days);
    std::printf("recorder, CPU time: %.2f us per record (line and write), %.2f s per finished day (gzip)\n",
                1e6 * recorderSeconds / static_cast<double>(records), finishSeconds / (days > 1 ? days - 1 : 1));
    std::uintmax_t plain = 0;
    std::uintmax_t packed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::uintmax_t size = entry.file_size();
        (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0 ? packed : plain) += size;
        std::printf("  %-32s %12ju bytes\n", name.c_str(), size);
    }
    std::printf("finished days %.1f MB, the day in progress %.1f MB\n", packed / 1e6, plain / 1e6);
    return 0;
}
