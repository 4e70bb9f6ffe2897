/*
 * Entry point of the monitor. It answers the common options itself, then hands the remaining
 * words, as output folders, to RunService together with AddServiceModules, and RunService's result
 * becomes the exit status. ReadCommonOptions does one of three things: it answers the request
 * itself (help, version), it names a bad option, or it reports where the folders start. Only in
 * the last case is a trimmed argument vector built. That vector keeps the program name first and a
 * null at the end, so RunService sees the layout of an ordinary argv.
 */
#include <iostream>
#include <string>
#include <vector>

#include "records/program_options.h"
#include "service/service_modules.h"
#include "service/service_runtime.h"

namespace {

// The name, usage line, summary and long text handed to ReadCommonOptions; the name also begins
// the line about an unrecognized option.
const CProgramHelp kHelp = {
    "steamgen_service",
    "[OPTION]... OUTPUT_FOLDER...",
    "Monitors the displacement of the four steam generators of a PWR plant.",
    "Receives one 736-byte sensor record per time step from the input queue,\n"
    "computes per steam generator and gauge row the lateral and longitudinal\n"
    "displacement, the squeezing of the hot leg and the angle of rotation,\n"
    "checks them against their limits, sends one 592-byte result record per\n"
    "step on the output queue, and writes per day into every OUTPUT_FOLDER a\n"
    "movement report, a minute plot file and a binary data file.\n"
    "\n"
    "Every result is delivered: with ten results unread on the output queue the\n"
    "service waits until a consumer (output_recorder, output_drain) reads one,\n"
    "and reads no input meanwhile. A monitor without a consumer stops after\n"
    "ten steps.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             end of the options: every later word is an output folder\n"
    "\n"
    "Environment:\n"
    "  STEAMGEN_INPUT_MQ   the input queue (default /steamgen_input_mq_m)\n"
    "  STEAMGEN_OUTPUT_MQ  the output queue (default /steamgen_output_mq_m)\n"
    "  TZ                  the time zone of the service's day: the daily files\n"
    "                      switch at its midnight\n"
    "\n"
    "Files:\n"
    "  steamgen_init.dat   in the working directory: the plant state to take\n"
    "                      the reference readings from when the first record\n"
    "                      of a run asks for it; a time-stamp line, then 89\n"
    "                      value lines in channel order (\"nan\" for a missing\n"
    "                      value). A missing or incomplete file is reported and\n"
    "                      the references come from the live record.\n"
    "  steamgen_state.bin, steamgen_state.log\n"
    "                      in the working directory: the monitor's state and\n"
    "                      the records received since it. The next start takes\n"
    "                      them up (references, thermal history, the day so\n"
    "                      far) when the state's last record is at most 8 h 20\n"
    "                      min before its first record; otherwise they are kept\n"
    "                      aside as \".refusedN\" and the start is cold.\n"
    "  F/qrm2_YYYY_MM/qrm2_YYYY_MM_DD_KelvoM.kel\n"
    "                      the day's movement report (UTF-8)\n"
    "  F/qrm2_YYYY_MM/qrm2_YYYY_MM_DD_KelvoM.dat\n"
    "                      the day's thinned charts (binary)\n"
    "  F/qrm2_YYYY_MM_DD.sgplot\n"
    "                      the day's plot file, one block a minute\n"
    "  F/qrm2_YYYY_MM_DD.sgruns\n"
    "                      the day's run log: every start (cold or resumed),\n"
    "                      day, end of the warm-up and orderly end\n"
    "  . and every F       the working directory and every output folder are\n"
    "                      locked (flock on the folder itself) while the\n"
    "                      service runs, so that a second service on any of\n"
    "                      them refuses to start; a working directory that\n"
    "                      cannot be locked refuses the start too\n"
    "\n"
    "The queue names are never removed by the service: a restarted service\n"
    "meets the producer and the consumer on the same queues. A name removed or\n"
    "made anew while the service waits is opened again within seconds.\n"
    "\n"
    "Exit status:\n"
    "  0    the output queue failed, or the input queue failed after a\n"
    "       completed step (a message that is not one record ends the input)\n"
    "  1    no output folder, another service on the same folder, a working\n"
    "       directory that cannot be locked, a queue that cannot be opened, the\n"
    "       first receive failing, or SIGINT/SIGTERM (the result of the step in\n"
    "       hand is sent, waiting up to 2 s for room, and the daily files are\n"
    "       finished first)\n"
    "  255  the input queue failed after a step that sent nothing\n"
    "  other  the fatal result of a module\n",
};

}  // namespace

int main(int argc, char* argv[])
{
    // Index of the first word after the options, starting just past the program name.
    // ReadCommonOptions takes it by reference and sets where the folders begin: with prog -- a b
    // and firstWord returned as 2, the folders are a and b.
    int firstWord = 1;
    std::string badOption;
    switch (ReadCommonOptions(argc, argv, kHelp, std::cout, firstWord, badOption)) {
    // Help or version has been written to std::cout; no service runs.
    case CommonOptionsResult::kAnswered:
        return kExitSuccess;
    case CommonOptionsResult::kBadOption:
        // A mistyped option never becomes an output folder: the usage answer.
        std::cerr << kHelp.name << ": unrecognized option '" << badOption << "'" << std::endl;
        // Only the program name is passed, so the run sees no output folder at all, whatever else
        // was typed. When argc is 0 the count passed is 0, because argv[0] is then the null end.
        return RunService(argc > 0 ? 1 : 0, argv, AddServiceModules);
    case CommonOptionsResult::kRun:
        break;
    }
    // The program name stays first, where RunService finds it in an ordinary argv; the option
    // words before firstWord are dropped.
    std::vector<char*> words{argv[0]};
    words.insert(words.end(), argv + firstWord, argv + argc);
    // Keeps the argv convention that the entry after the last word is null.
    words.push_back(nullptr);
    // The count leaves out that null: with prog a b it is 3.
    return RunService(static_cast<int>(words.size()) - 1, words.data(), AddServiceModules);
}
