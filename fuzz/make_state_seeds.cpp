// Writes the seed inputs of saved_state_fuzzer into a folder: the state the
// service's module leaves after stretches of the compact plant story, as a
// whole state file (form byte 0) or as a body alone (form byte 1).
// Deterministic; run again when the state's layout or the stories change:
//   build-fuzz/fuzz/make_state_seeds fuzz/corpus/saved_state

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/file_system.h"
#include "service/report/report_manager.h"
#include "service/report/state_store.h"
#include "service/steamgen/steamgen_module.h"
#include "service/steamgen/steamgen_saved_state.h"
#include "tools/archive_synth/archive_synthesizer.h"

namespace {

// The state file the module writes at its orderly end after the records.
std::string StateAfter(const std::vector<CKelvoInput>& records, int folders)
{
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / ("steamgen_state_seeds_" + std::to_string(getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const std::string state = (scratch / "steamgen_state.bin").string();
    std::vector<std::string> outputs;
    for (int i = 0; i < folders; ++i) {
        outputs.push_back((scratch / ("out" + std::to_string(i))).string());
    }
    std::ostringstream console;
    std::streambuf* const standardOutput = std::cout.rdbuf(console.rdbuf());
    {
        CReportManager clock;
        CSteamgenModule module(outputs, &clock);
        module.enableRestarts(state, (scratch / "steamgen_state.log").string());
        for (const CKelvoInput& record : records) {
            clock.updateCurrentTime(record.m_TimeStamp);
            CKelvoOutput output{};
            module.run(record, &output);
        }
        module.beforeStop(ServiceStop::kInterrupt);
    }
    std::cout.rdbuf(standardOutput);
    std::ifstream in(state, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    fs::remove_all(scratch);
    return bytes.str();
}

std::string BodyOf(const std::string& file)
{
    uint64_t sequence = 0;
    std::string body;
    std::string problem;
    if (!ParseStateFile(file, kSteamgenStateLayout, sequence, body, problem)) {
        std::fprintf(stderr, "make_state_seeds: the module's state is refused: %s\n", problem.c_str());
        std::exit(1);
    }
    return body;
}

void Write(const std::string& folder, const std::string& name, char form, const std::string& bytes)
{
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << form << bytes;
    if (!out) {
        std::fprintf(stderr, "make_state_seeds: cannot write %s/%s\n", folder.c_str(), name.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_state_seeds FOLDER\n");
        return 2;
    }
    setenv("TZ", "UTC", 1);
    const std::string folder = argv[1];
    std::filesystem::create_directories(folder);

    // Right after the preparation, as a whole file and as a body.
    const std::string prepared = StateAfter(SynthesizedRecords("compact", 2), 1);
    Write(folder, "seed-prepared-file", '\0', prepared);
    Write(folder, "seed-prepared-body", '\1', BodyOf(prepared));
    // A lateral alarm standing, registered in the day data, two folders.
    Write(folder, "seed-alarm-two-folders-body", '\1', BodyOf(StateAfter(SynthesizedRecords("compact", 330), 2)));
    // After a late record: the day's files belong to a later day than the
    // last record.
    std::vector<CKelvoInput> late = SynthesizedRecords("compact", 40);
    late.push_back(late.back());
    late.back().m_TimeStamp.tv_sec -= 86400;
    Write(folder, "seed-after-a-late-record-body", '\1', BodyOf(StateAfter(late, 1)));
    return 0;
}
