/*
 * Runs one end-to-end emulation with child processes. archive_synth builds the archive, and its
 * printed record counts tell how many outputs to expect. steamgen_service then starts in the work
 * folder and input_player replays the archive, while this process reads CKelvoOutput messages from
 * the output queue. Each early failure returns with a failure text, and ok is set only when all
 * expected outputs arrived and both children ended in time.
 */
#include "support/emulation_run.h"

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>

#include "records/queue_definition.h"
#include "support/test_support.h"

namespace {

// Records the archive holds, from archive_synth's lines "... (N records)".
std::size_t ArchiveRecords(const std::string& synthOutput)
{
    std::size_t total = 0;
    // Each match adds its captured count, so several lines are summed: "(10 records)" and "(5
    // records)" give 15.
    const std::regex line("\\((\\d+) records\\)");
    for (std::sregex_iterator it(synthOutput.begin(), synthOutput.end(), line), end; it != end; ++it) {
        total += std::stoul((*it)[1]);
    }
    return total;
}

}  // namespace

EmulationRun RunSynthesizedEmulation(const std::string& dir, const std::string& scenario, int step,
                                     double timeoutSeconds)
{
    EmulationRun run;
    const std::string archive = dir + "/archive";
    const std::string work = dir + "/work";
    std::vector<std::string> synthArgs = {"--scenario", scenario, "--output", archive};
    if (step > 0) {
        synthArgs.push_back("--step");
        synthArgs.push_back(std::to_string(step));
    }
    ChildProcess synth(ProgramPath("archive_synth"), synthArgs);
    if (!synth.wait(timeoutSeconds) || synth.exitStatus() != 0) {
        run.failure = "archive_synth failed: " + synth.output();
        return run;
    }
    const std::size_t records = ArchiveRecords(synth.output());
    // Fewer than two records leave nothing to receive, since the first sends no output. mkdir also
    // fails when work already exists.
    if (records < 2 || ::mkdir(work.c_str(), 0755) != 0) {
        run.failure = "no archive or no working folder: " + synth.output();
        return run;
    }

    const mqd_t queue = OpenOutputQueue(O_RDONLY);
    if (queue == static_cast<mqd_t>(-1)) {
        run.failure = std::string("cannot open the output queue: ") + std::strerror(errno);
        return run;
    }
    // Goes through sh so the service runs with work as its current directory: $0 is the folder, $1
    // the program and $2 its output folder. exec replaces the shell, so the later SIGTERM reaches
    // the service itself.
    ChildProcess service("/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", work, ProgramPath("steamgen_service"),
                                     dir + "/output"},
                         {{"TZ", "UTC"}});
    ChildProcess player(ProgramPath("input_player"), {archive});
    // The first record prepares the service and sends nothing.
    const std::size_t expected = records - 1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Stops at the expected count or the overall deadline. Each receive waits at most one second,
    // so the deadline and the service's state are checked regularly.
    while (run.outputs.size() < expected && std::chrono::steady_clock::now() < deadline) {
        const struct timespec until = DeadlineIn(1.0);
        CKelvoOutput output{};
        const ssize_t size =
            mq_timedreceive(queue, reinterpret_cast<char*>(&output), sizeof(output), nullptr, &until);
        // A message of any other size is not counted.
        if (size == static_cast<ssize_t>(sizeof(output))) {
            run.outputs.push_back(output);
        } else if (size < 0 && errno == ETIMEDOUT && !service.running()) {
            break;
        }
    }
    mq_close(queue);
    // The player is waited for first, so SIGTERM comes only after the whole archive was replayed
    // or the wait ran out.
    const bool playerDone = player.wait(timeoutSeconds) && player.exitStatus() == 0;
    service.signal(SIGTERM);
    const bool serviceDone = service.wait(timeoutSeconds);
    if (run.outputs.size() != expected || !playerDone || !serviceDone) {
        // Each child's output is cut to its first 2000 characters.
        run.failure = std::to_string(run.outputs.size()) + " of " + std::to_string(expected) +
                      " output records; player: " + player.output().substr(0, 2000) +
                      "\nservice: " + service.output().substr(0, 2000);
        return run;
    }
    run.ok = true;
    return run;
}
