// The reader of the monitor's saved state on arbitrary bytes, and the
// service's module taking up whatever it accepts.
//
// Input: byte 0 chooses the form of the rest: even, a whole state file as the
// service finds it on disk (header, body, checksum); odd, a body alone, put
// into a state file with a sound header and checksum, so that mutations get
// past the checksum into the body's reader.
//
// Checked on every input, besides the sanitizers:
// - a state file is taken or refused with a reason, never anything else;
// - an accepted body is the one the writer writes for what was read: written
//   again, it is the same bytes (the reader takes nothing the writer would
//   not write, and loses nothing it does);
// - the module of the service (restarts on, its files in memory) takes up an
//   accepted state at a record a second after the state's last one: it says
//   it resumed, computes that record and a second one, and ends in order;
//   the state it leaves is read back and taken.
//
// STEAMGEN_FUZZ_CONSOLE=1 shows the module's console lines on stderr.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz/memory_file_system.h"
#include "fuzz/plant_record.h"
#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/report/state_store.h"
#include "service/steamgen/steamgen_module.h"
#include "service/steamgen/steamgen_saved_state.h"

namespace {

const std::string kState = "steamgen_state.bin";
const std::string kLog = "steamgen_state.log";
const std::string kFolder = "out";

void Fail(const std::string& what)
{
    std::fprintf(stderr, "saved_state_fuzzer: %s\n", what.c_str());
    std::abort();
}

bool Decode(const std::string& file, CSteamgenSavedState& state, std::string& body)
{
    uint64_t sequence = 0;
    std::string problem;
    if (!ParseStateFile(file, kSteamgenStateLayout, sequence, body, problem)) {
        if (problem.empty()) {
            Fail("a state file refused without a reason");
        }
        return false;
    }
    if (!DecodeSteamgenState(body, state, problem)) {
        if (problem.empty()) {
            Fail("a body refused without a reason");
        }
        return false;
    }
    return true;
}

// A record a second after the time stamp, where it can be one.
bool After(const struct timespec& last, CKelvoInput& record)
{
    if (last.tv_sec > std::numeric_limits<int64_t>::max() - 2) {
        return false;
    }
    record = PlantRecord(last.tv_sec + 1);
    record.m_TimeStamp.tv_nsec = last.tv_nsec;
    return true;
}

void TakeUp(const std::string& file, const CSteamgenSavedState& state)
{
    CKelvoInput first;
    CKelvoInput second;
    if (!After(state.info.lastRecord, first) || !After(first.m_TimeStamp, second)) {
        return;
    }
    MemoryFileSystem fileSystem;
    fileSystem.addDirectory(kFolder);
    fileSystem.addFile(kState, file);

    std::ostringstream console;
    std::streambuf* const standardOutput = std::cout.rdbuf(console.rdbuf());
    {
        CReportManager clock;
        CSteamgenModule module({kFolder}, &clock, fileSystem);
        module.enableRestarts(kState, kLog);
        for (const CKelvoInput& record : {first, second}) {
            clock.updateCurrentTime(record.m_TimeStamp);
            CKelvoOutput output{};
            if (module.run(record, &output) == 0 && !module.hasResumed()) {
                break;
            }
        }
        module.beforeStop(ServiceStop::kInterrupt);
    }
    std::cout.rdbuf(standardOutput);
    if (std::getenv("STEAMGEN_FUZZ_CONSOLE") != nullptr) {
        std::cerr << console.str();
    }
    if (console.str().find("Resumed from the state of ") == std::string::npos) {
        Fail("an accepted state was not taken up:\n" + console.str());
    }
    CSteamgenSavedState left;
    std::string body;
    if (!Decode(fileSystem.files().at(kState), left, body)) {
        Fail("the state the module left is refused");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string file = (data[0] & 1) != 0 ? MakeStateFile(rest, kSteamgenStateLayout, 1) : rest;
    CSteamgenSavedState state;
    std::string body;
    if (!Decode(file, state, body)) {
        return 0;
    }
    if (EncodeSteamgenState(state.info, state.tracking, state.steamgens) != body) {
        Fail("an accepted body is not what the writer writes for it");
    }
    TakeUp(file, state);
    return 0;
}
