// Writes the seed inputs of steamgen_record_fuzzer into a folder: windows of
// synthesized plant days (archive_synth's stories, a record per minute or
// less), each a file of whole input records with the first asking for the
// initial values file as the player's first record does, a few with run
// options behind them. Deterministic; run again only when the stories change:
//   build-fuzz/fuzz/make_record_seeds fuzz/corpus/steamgen_record

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/archive_synth/plant_story.h"

namespace {

constexpr std::size_t kMaxRecords = 32;

struct Step {
    int64_t time;
    int day;  // 0 for the first day of the story
    int secondOfDay;
    CKelvoInput record;
};

std::vector<Step> Story(const char* name, int step)
{
    CSynthSettings settings;
    settings.step = step;
    CArchiveSynthesizer synthesizer(*find_plant_story(name), settings);
    std::vector<Step> steps;
    CSynthStep next;
    int64_t firstDay = -1;
    while (synthesizer.next(next)) {
        Step entry{};
        entry.time = next.timeStamp;
        const int64_t day = next.timeStamp / 86400;
        if (firstDay < 0) {
            firstDay = day;
        }
        entry.day = static_cast<int>(day - firstDay);
        entry.secondOfDay = next.secondOfDay;
        entry.record.m_TimeStamp.tv_sec = next.timeStamp;
        std::memcpy(entry.record.m_values, next.values, sizeof next.values);
        steps.push_back(entry);
    }
    return steps;
}

// Records of the story from day/second on, every `every`-th, at most count.
std::vector<CKelvoInput> Window(const std::vector<Step>& story, int day, int second, std::size_t every,
                                std::size_t count)
{
    std::vector<CKelvoInput> records;
    std::size_t taken = 0;
    for (const Step& step : story) {
        if (step.day < day || (step.day == day && step.secondOfDay < second)) {
            continue;
        }
        if (taken++ % every == 0 && records.size() < count) {
            records.push_back(step.record);
        }
    }
    if (!records.empty()) {
        records.front().m_readInitValueFromFile = 1;
    }
    return records;
}

void Write(const std::string& folder, const std::string& name, const std::vector<CKelvoInput>& records,
           const std::string& options = std::string())
{
    std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(records.data()),
               static_cast<std::streamsize>(records.size() * sizeof(CKelvoInput)));
    file.write(options.data(), static_cast<std::streamsize>(options.size()));
    if (!file) {
        std::fprintf(stderr, "make_record_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        std::exit(1);
    }
}

// Options: zone, flags, fault kind, part, first call (2), calls (2), bytes (2).
std::string Options(std::vector<unsigned> bytes)
{
    std::string options;
    for (unsigned byte : bytes) {
        options += static_cast<char>(byte);
    }
    return options;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_record_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::vector<Step> compact = Story("compact", 1);
    const std::vector<Step> plant = Story("plant", 60);

    // The compact story once a minute: its events, midnight, the full history.
    Write(folder, "seed-compact-minutes", Window(compact, 0, 0, 60, kMaxRecords));
    // Every second around midnight: the plot minutes and the day switch.
    Write(folder, "seed-compact-midnight-seconds", Window(compact, 0, 86400 - 30, 1, kMaxRecords));
    // Plant day 1: the heat-up begins; across midnight into day 2.
    Write(folder, "seed-plant-heat-up", Window(plant, 0, 9 * 3600, 1, kMaxRecords));
    Write(folder, "seed-plant-midnight", Window(plant, 0, 23 * 3600 + 30 * 60, 1, kMaxRecords));
    // Plant day 2: a failed gauge, a gauge jump, squeezing and rotation alarms.
    Write(folder, "seed-plant-failed-gauge", Window(plant, 1, 4 * 3600 + 50 * 60, 2, kMaxRecords));
    Write(folder, "seed-plant-gauge-jump", Window(plant, 1, 7 * 3600 + 55 * 60, 1, 40));
    Write(folder, "seed-plant-squeezing-alarm", Window(plant, 1, 9 * 3600 + 55 * 60, 1, 50));
    Write(folder, "seed-plant-rotation-alarm", Window(plant, 1, 12 * 3600 + 55 * 60, 1, 50));

    // Late records across midnight, and a month's gap to the same day.
    std::vector<CKelvoInput> late = Window(plant, 0, 86400 - 120, 1, 6);
    late.insert(late.begin() + 4, late[1]);
    Write(folder, "seed-late-record-across-midnight", late);
    std::vector<CKelvoInput> gap = Window(plant, 1, 10 * 3600, 1, 12);
    for (std::size_t i = 6; i < gap.size(); ++i) {
        gap[i].m_TimeStamp.tv_sec += 31 * 86400;
    }
    Write(folder, "seed-month-gap", gap);

    // Run options: two folders, an earlier run of the day and an initial
    // values file; the hour in summer time; file faults.
    const std::vector<CKelvoInput> hour = Window(plant, 1, 13 * 3600 + 50 * 60, 1, 20);
    Write(folder, "seed-hour-two-folders-earlier-run", hour, Options({0, 7}));
    Write(folder, "seed-hour-summer-time", hour, Options({2, 0}));
    Write(folder, "seed-disk-full-plot", hour, Options({0, 0, 1, 1, 20, 0, 40, 0, 200, 0}));
    Write(folder, "seed-device-fails-report", hour, Options({0, 0, 2, 2, 5, 0, 30, 0, 0, 0}));
    Write(folder, "seed-read-only-folder", hour, Options({0, 0, 3, 0, 0, 0, 25, 0, 0, 0}));
    Write(folder, "seed-folder-removed", hour, Options({1, 1, 4, 0, 30, 0, 0, 0, 0, 0}));
    return 0;
}
