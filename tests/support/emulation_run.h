#ifndef STEAMGEN_TESTS_SUPPORT_EMULATION_RUN_H
#define STEAMGEN_TESTS_SUPPORT_EMULATION_RUN_H

#include <string>
#include <vector>

#include "records/kelvo_output.h"

// One emulation with the real programs: archive_synth writes a scenario's
// archive, input_player replays it into steamgen_service (in UTC, in a
// working folder without an initial values file), and the output queue is
// read in the drain's place. Once every output record has come, the service
// is stopped with SIGTERM, which finishes the day's files. Queue names are
// the caller's (ScopedQueueNames).
struct EmulationRun {
    bool ok = false;
    std::string failure;  // why not, with the programs' output
    std::vector<CKelvoOutput> outputs;
};

// scenario: an archive_synth scenario; step: seconds between records, 0 for
// the scenario's own; the archive goes to dir/archive, the service's files
// to dir/output.
EmulationRun RunSynthesizedEmulation(const std::string& dir, const std::string& scenario, int step,
                                     double timeoutSeconds);

#endif
