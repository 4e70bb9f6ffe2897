// The initial values file on arbitrary bytes, through the path the service
// takes when a record asks for it: ReadInitValue, then the selection's
// preparation, which reports a bad file and falls back to the live record.
//
// Checked on every input:
// - ReadInitValue accepts exactly the files a plain reading by its stated
//   rule accepts (a time line, then 89 lines each "nan" or beginning with a
//   number; getline's lines, strtol and strtod), with the same problem text,
//   and then holds exactly those values; a rejected file leaves the record
//   untouched, byte for byte.
// - The preparation prints the one line that names the file and its problem,
//   and prepares exactly as from the record it read: a rejected file from the
//   live record itself, so its references never hold zeros from the file
//   (every live reading then moves by exactly 0), an accepted one from the
//   file's values, bit for bit as a preparation handed those values directly,
//   but for the jump tracking: from the file it starts from the live
//   record's own movement, so the live record shows no jump however far it
//   lies from the file.
// - The computation's preparation takes the resulting means without fault.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/plant_record.h"
#include "fuzz/scratch_file.h"
#include "fuzz/text_lines.h"
#include "records/channel_map.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_selection.h"
#include "service/steamgen/steamgen_selection_internal.h"

namespace {

void Fail(const char* what)
{
    std::fprintf(stderr, "init_values_fuzzer: %s\n", what);
    std::abort();
}

// The stated rule: true with seconds and values, or false with the problem.
bool PlainRead(const std::string& text, long& seconds, double (&values)[kChannelCount], std::string& problem)
{
    const std::vector<std::string> lines = GetlineLines(text);
    if (lines.empty()) {
        problem = "the file is empty";
        return false;
    }
    char* end = nullptr;
    seconds = std::strtol(lines[0].c_str(), &end, 10);
    if (end == lines[0].c_str()) {
        problem = "line 1 holds no time stamp";
        return false;
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if (static_cast<std::size_t>(i) + 1 >= lines.size()) {
            problem = std::to_string(i) + " of 89 values, the file ends at line " + std::to_string(i + 1);
            return false;
        }
        const std::string& line = lines[i + 1];
        if (line == "nan") {
            values[i] = g_MissingValue;
            continue;
        }
        values[i] = std::strtod(line.c_str(), &end);
        if (end == line.c_str()) {
            problem = "line " + std::to_string(i + 2) + " holds no number";
            return false;
        }
    }
    return true;
}

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameMeans(const CSteamgenIinitialData& a, const CSteamgenIinitialData& b)
{
    const auto same = [](const std::vector<double>& x, const std::vector<double>& y) {
        if (x.size() != y.size()) {
            return false;
        }
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!SameBits(x[i], y[i])) {
                return false;
            }
        }
        return true;
    };
    return same(a.mean_temperature_hot, b.mean_temperature_hot) &&
           same(a.mean_temperature_cold, b.mean_temperature_cold) && same(a.mean_pressure, b.mean_pressure);
}

// What a preparation leaves: its result, means, console and the movements of
// the live record against its references.
struct Prepared {
    int result = 0;
    CSteamgenIinitialData initial;
    std::string console;
    std::vector<CSteamgenPreprocessed> preprocessed;
};

Prepared Prepare(CSGSelection& selection, const CKelvoInput& input, const CKelvoInput& live)
{
    Prepared prepared;
    std::ostringstream console;
    std::streambuf* const standard = std::cout.rdbuf(console.rdbuf());
    prepared.result = selection.prepare(input, prepared.initial);
    if (prepared.result == 0) {
        prepared.preprocessed = selection.preprocess(live);
    }
    std::cout.rdbuf(standard);
    prepared.console = console.str();
    return prepared;
}

// The same movements; the same correctness unless sameCorrectness is false.
bool SamePreprocessed(const std::vector<CSteamgenPreprocessed>& a, const std::vector<CSteamgenPreprocessed>& b,
                      bool sameCorrectness)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t sg = 0; sg < a.size(); ++sg) {
        if (a[sg].isNaN != b[sg].isNaN || a[sg].movement.size() != b[sg].movement.size() ||
            a[sg].pump_movement.size() != b[sg].pump_movement.size() ||
            (sameCorrectness && a[sg].selection_correctness != b[sg].selection_correctness)) {
            return false;
        }
        for (std::size_t i = 0; i < a[sg].movement.size(); ++i) {
            if (!SameBits(a[sg].movement[i], b[sg].movement[i])) {
                return false;
            }
        }
        for (std::size_t i = 0; i < a[sg].pump_movement.size(); ++i) {
            if (!SameBits(a[sg].pump_movement[i], b[sg].pump_movement[i])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ScratchFile file("steamgen_init.dat");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string& path = file.write(text);

    // The reading itself, against the plain rule.
    const CKelvoInput live = [] {
        CKelvoInput record = PlantRecord(1330950000);
        record.m_TimeStamp.tv_nsec = 250000000;
        record.m_readInitValueFromFile = 1;
        return record;
    }();
    CKelvoInput read = live;
    std::string problem;
    const bool accepted = ReadInitValue(path, read, &problem);

    long seconds = 0;
    double values[kChannelCount];
    std::string expectedProblem;
    const bool expectedAccepted = PlainRead(text, seconds, values, expectedProblem);
    if (accepted != expectedAccepted) {
        Fail(accepted ? "a file the rule rejects was accepted" : "a file the rule accepts was rejected");
    }
    if (!accepted) {
        if (problem != expectedProblem) {
            Fail("the problem differs from the rule's");
        }
        if (std::memcmp(&read, &live, sizeof read) != 0) {
            Fail("a rejected file changed the record");
        }
    } else {
        if (!problem.empty()) {
            Fail("an accepted file has a problem");
        }
        if (read.m_TimeStamp.tv_sec != seconds || read.m_TimeStamp.tv_nsec != 0 ||
            read.m_readInitValueFromFile != live.m_readInitValueFromFile) {
            Fail("the time stamp or the flag of an accepted file is wrong");
        }
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (!SameBits(read.m_values[channel], values[channel])) {
                Fail("a value differs from the rule's");
            }
        }
    }

    // The preparation from the file, against one handed the record it read.
    CSGSelection selection;
    selection.set_InitFilePath(path);
    const Prepared fromFile = Prepare(selection, live, live);
    CSGSelection direct;
    CKelvoInput handed = read;
    handed.m_readInitValueFromFile = 0;
    const Prepared expected = Prepare(direct, handed, live);

    const std::string firstLine = fromFile.console.substr(0, fromFile.console.find('\n') + 1);
    const std::string expectedLine =
        accepted ? "Read initial value from file " + path + "\n"
                 : "Initial values file " + path + ": " + problem + "; references taken from the live record\n";
    if (firstLine != expectedLine) {
        Fail("the preparation's first line does not name the file and its problem");
    }
    if (fromFile.console.substr(firstLine.size()) != expected.console) {
        Fail("the preparation's further lines differ");
    }
    if (fromFile.result != expected.result || !SameMeans(fromFile.initial, expected.initial) ||
        !SamePreprocessed(fromFile.preprocessed, expected.preprocessed, !accepted)) {
        Fail("the preparation differs from one from the record read");
    }
    for (const CSteamgenPreprocessed& entry : fromFile.preprocessed) {
        if (!entry.isNaN && entry.selection_correctness != std::vector<uint32_t>{1, 1}) {
            Fail("the live record the tracking started from shows a jump");
        }
    }
    if (!accepted) {
        // The live record is complete: prepared from it, it moves by nothing.
        if (fromFile.result != 0) {
            Fail("a rejected file did not fall back to the live record");
        }
        for (const CSteamgenPreprocessed& entry : fromFile.preprocessed) {
            for (double movement : entry.movement) {
                if (movement != 0.0) {
                    Fail("a reference of a rejected file is not the live reading");
                }
            }
        }
    }

    if (fromFile.result == 0) {
        // One computation for the process (it is large): a preparation
        // from the initial values file keeps its sensor rows and takes only
        // the references, which depend on this input alone.
        static CSGComputation computation;
        static bool rows = (computation.initialize_sensors(), true);
        (void)rows;
        std::ostringstream console;
        std::streambuf* const standard = std::cout.rdbuf(console.rdbuf());
        computation.prepare(fromFile.initial, true, true);
        std::cout.rdbuf(standard);
    }
    return 0;
}
