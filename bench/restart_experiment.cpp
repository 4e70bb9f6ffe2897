// The restart experiment: what a restart of the monitor at 14:40 of day 1 of
// the default plant scenario does to its results, for the services of a
// build's bin folder (so that two builds can be compared).
//
// The scenario (archive_synth, 2 days at 10 s) replays through the real
// steamgen_service twice without a stop (with and without steamgen_init.dat
// holding the cold plant of 00:00), then once per restart case: the service
// receives day 1 up to 14:40 and ends by SIGTERM (what systemctl restart
// does) or SIGKILL, and a second life on the same working and output folder
// receives the rest while the producer goes on (no initial values flag) or
// starts anew (its first record asks for steamgen_init.dat). Per case it
// prints the alarm episodes of each day and the rows flagged incorrect as
// steamgen_review counts them in the output folder, and the largest
// deviation of a result after the restart from the uninterrupted run's
// (millimetre fields; rotation in rad).
//
// Usage: restart_experiment --bin DIR [--review PROGRAM] [--work DIR]
//   --bin DIR         the folder of the steamgen_service to try (and of
//                     archive_synth)
//   --review PROGRAM  the steamgen_review that counts (default DIR's)
//   --work DIR        scratch folder (default: a new one under $TMPDIR)

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_output.h"
#include "support/service_life.h"
#include "support/test_support.h"
#include "tools/init_values/init_values_file.h"

namespace {

namespace fs = std::filesystem;

struct Settings {
    std::string bin;
    std::string review;
    std::string work;
};

std::string InitFileText(const CKelvoInput& record)
{
    return InitValuesText(record.m_TimeStamp.tv_sec, record.m_values);
}

struct Run {
    std::map<int64_t, CKelvoOutput> outputs;
    std::string summary;  // steamgen_review --short
};

struct Case {
    const char* producer;
    bool initFile;
    bool producerAnew;
};

class Experiment {
public:
    Experiment(const Settings& settings, std::vector<CKelvoInput> records)
        : m_settings(settings), m_records(std::move(records))
    {
    }

    // One or two lives over all records; restart 0: none.
    Run run(bool initFile, std::size_t restart, int signal, bool producerAnew)
    {
        const std::string out = m_settings.work + "/out";
        const std::string work = m_settings.work + "/service";
        fs::remove_all(out);
        fs::remove_all(work);
        fs::create_directories(work);
        if (initFile) {
            WriteFile(work + "/steamgen_init.dat", InitFileText(m_records.front()));
        }
        Run result;
        const std::string service = m_settings.bin + "/steamgen_service";
        const std::size_t end = m_records.size();
        if (restart == 0) {
            ServiceLife life(service, work, out);
            feed(life, 0, end, true);
            life.stop(SIGTERM);
            collect(life, result);
        } else {
            {
                ServiceLife first(service, work, out);
                feed(first, 0, restart, true);
                first.stop(signal);
            }
            ServiceLife second(service, work, out);
            feed(second, restart, end, producerAnew);
            second.stop(SIGTERM);
            collect(second, result);
        }
        ChildProcess review(m_settings.review, {"--short", out});
        review.wait(600);
        result.summary = review.output();
        return result;
    }

    const std::vector<CKelvoInput>& records() const { return m_records; }

private:
    void feed(ServiceLife& life, std::size_t first, std::size_t last, bool initFlag)
    {
        if (!life.feed(m_records, first, last, initFlag)) {
            std::fprintf(stderr, "restart_experiment: %s\n", life.failure().c_str());
            std::exit(1);
        }
    }
    static void collect(const ServiceLife& life, Run& result)
    {
        for (const CKelvoOutput& output : life.outputs()) {
            result.outputs[output.m_TimeStamp.tv_sec] = output;
        }
    }

    const Settings& m_settings;
    std::vector<CKelvoInput> m_records;
};

// "2, 4" and the flagged rows of every day, from steamgen_review --short.
std::string Counts(const std::string& summary, std::string& flagged)
{
    std::string episodes;
    flagged.clear();
    const std::vector<std::string> lines = SplitLines(summary);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.find("Alarm episodes: ") != std::string::npos) {
            episodes += (episodes.empty() ? "" : ", ") + line.substr(line.find(": ") + 2);
        }
        if (line.find("Rows flagged incorrect") != std::string::npos) {
            std::string day = line.find(": none") != std::string::npos ? "none" : "";
            for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind("    SG ", 0) == 0; ++j) {
                day += (day.empty() ? "" : "; ") + lines[j].substr(4);
            }
            flagged += (flagged.empty() ? "" : " | ") + day;
        }
    }
    return episodes;
}

void Deviation(const Run& run, const Run& reference, double& millimetres, double& radians)
{
    millimetres = 0.0;
    radians = 0.0;
    for (const auto& entry : run.outputs) {
        const auto found = reference.outputs.find(entry.first);
        if (found == reference.outputs.end()) {
            continue;
        }
        const CKelvoOutput& a = entry.second;
        const CKelvoOutput& b = found->second;
        for (int i = 0; i < kRowCount; ++i) {
            const double pairs[][2] = {{a.m_LongitudinalDisplacement[i], b.m_LongitudinalDisplacement[i]},
                                       {a.m_LateralDisplacement[i], b.m_LateralDisplacement[i]},
                                       {a.m_LongitudinalSqueezing[i], b.m_LongitudinalSqueezing[i]},
                                       {a.m_Dxd[i], b.m_Dxd[i]},
                                       {a.m_Dyd[i], b.m_Dyd[i]}};
            for (const auto& pair : pairs) {
                if (!std::isnan(pair[0]) && !std::isnan(pair[1])) {
                    millimetres = std::max(millimetres, std::fabs(pair[0] - pair[1]));
                }
            }
            if (!std::isnan(a.m_AngleOfRotation[i]) && !std::isnan(b.m_AngleOfRotation[i])) {
                radians = std::max(radians, std::fabs(a.m_AngleOfRotation[i] - b.m_AngleOfRotation[i]));
            }
        }
    }
}

int Usage()
{
    std::fprintf(stderr, "usage: restart_experiment --bin DIR [--review PROGRAM] [--work DIR]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--bin") {
            settings.bin = fs::absolute(argv[i + 1]).string();
        } else if (option == "--review") {
            settings.review = fs::absolute(argv[i + 1]).string();
        } else if (option == "--work") {
            settings.work = fs::absolute(argv[i + 1]).string();
        } else {
            return Usage();
        }
    }
    if (settings.bin.empty() || argc % 2 == 0) {
        return Usage();
    }
    if (settings.review.empty()) {
        settings.review = settings.bin + "/steamgen_review";
    }
    TempDir scratch;
    if (settings.work.empty()) {
        settings.work = scratch.path();
    }
    ScopedQueueNames queues;
    const std::string archive = settings.work + "/archive";
    ChildProcess synth(settings.bin + "/archive_synth", {"--output", archive});
    if (!synth.wait(600) || synth.exitStatus() != 0) {
        std::fprintf(stderr, "restart_experiment: archive_synth failed: %s\n", synth.output().c_str());
        return 1;
    }
    std::string error;
    std::vector<CKelvoInput> records = ReadArchiveRecords(archive, error);
    if (records.empty()) {
        std::fprintf(stderr, "restart_experiment: %s\n", error.c_str());
        return 1;
    }
    const int64_t at1440 = records.front().m_TimeStamp.tv_sec + 14 * 3600 + 40 * 60;
    std::size_t restart = 0;
    while (restart < records.size() && records[restart].m_TimeStamp.tv_sec <= at1440) {
        ++restart;
    }
    Experiment experiment(settings, std::move(records));

    const Run withoutFile = experiment.run(false, 0, 0, false);
    const Run withFile = experiment.run(true, 0, 0, false);
    std::string flagged;
    const std::string episodes = Counts(withoutFile.summary, flagged);
    std::printf("service: %s/steamgen_service\n", settings.bin.c_str());
    std::printf("uninterrupted: episodes per day %s; flagged: %s\n", episodes.c_str(), flagged.c_str());
    const Case cases[] = {
        {"producer goes on, no steamgen_init.dat", false, false},
        {"producer goes on, steamgen_init.dat (cold 00:00)", true, false},
        {"producer anew, steamgen_init.dat (cold 00:00)", true, true},
        {"producer anew, no steamgen_init.dat", false, true},
    };
    for (int signal : {SIGTERM, SIGKILL}) {
        for (const Case& c : cases) {
            const Run run = experiment.run(c.initFile, restart, signal, c.producerAnew);
            double millimetres = 0.0;
            double radians = 0.0;
            Deviation(run, c.initFile ? withFile : withoutFile, millimetres, radians);
            const std::string episodes = Counts(run.summary, flagged);
            std::printf("%s at 14:40, %s: episodes per day %s; flagged: %s; largest deviation %.3g mm, %.3g rad\n",
                        signal == SIGTERM ? "SIGTERM" : "SIGKILL", c.producer, episodes.c_str(), flagged.c_str(),
                        millimetres, radians);
            std::fflush(stdout);
        }
    }
    return 0;
}
