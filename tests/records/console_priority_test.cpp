// The journal priority of every kind of console line the monitor prints:
// faults at err, degraded operation at warning, routine at the stream's own.

#include "records/console_priority.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One row of the table: name is the test's name, line is the console text, and expected is the
// priority it must get.
struct PriorityCase {
    const char* name;
    const char* line;
    ConsolePriority expected;
};

// gtest uses this to print a parameter. Without it, a failing case would print the struct's raw
// bytes instead of its short name.
void PrintTo(const PriorityCase& line, std::ostream* os)
{
    *os << line.name;
}

// Parameterised over kLines; each row becomes one test named after its name field.
class ConsoleLinePriority : public ::testing::TestWithParam<PriorityCase> {};

// Every line is judged as if printed on an info stream. An expected err, warning or notice must
// therefore come from a rule. Rows expecting info pass whether a rule matches them or they fall
// back to the stream's priority.
TEST_P(ConsoleLinePriority, FollowsTheTable)
{
    EXPECT_EQ(ConsolePriorityOf(GetParam().line, kPriorityInfo), GetParam().expected) << GetParam().line;
}

// Rows with the same opening get different priorities, so the rules must read beyond the first
// words. "Cannot lock folder" is err when the program does not start but warning when it runs
// without the lock. A refused state file is warning when kept aside but err when it cannot be
// kept. "written again" is notice alone and warning with writes missing. A replaced recorder queue
// is warning, while a distrusted one is err. "Error open file" is warning, although "Error during
// computations" is err.
const PriorityCase kLines[] = {
    {"QueueOpenFailed", "Input_receiver: mq_open failed, error: Permission denied", kPriorityErr},
    {"EndOfStream", "Input_receiver: mq_receive failed, error: Bad message", kPriorityErr},
    {"SendFailed", "Output_provider: failed to write output to mq, error: Bad file descriptor", kPriorityErr},
    {"QueueRefused", "Queue /steamgen_input_mq_m refused (owner 1001, mode 0666): any user may write to it",
     kPriorityErr},
    {"QueueOfAnotherSize", "Queue /steamgen_input_mq_m refused (messages of 592 bytes): it carries records of 736 bytes",
     kPriorityErr},
    {"SecondMonitor",
     "Folder /var/lib/steamgen is in use by another steamgen_service (the folder is locked); this one does not start",
     kPriorityErr},
    {"WorkingDirectoryNotLocked", "Cannot lock folder ., error: Permission denied; this one does not start",
     kPriorityErr},
    {"ResultLostAtTheStop",
     "Output_provider: result of 2024.03.15_14:38:30 not sent at the stop: the output queue stayed full for 2 s",
     kPriorityErr},
    {"FileNotWritten", "Cannot write file /var/lib/steamgen/reports/x.kel, error: No space left on device",
     kPriorityErr},
    {"FolderNotMade", "Cannot create folder /var/lib/steamgen/reports/qrm2_2024_03, error: Permission denied",
     kPriorityErr},
    {"InitialValuesDamaged",
     "Initial values file steamgen_init.dat: line 12 holds no number; references taken from the live record",
     kPriorityErr},
    {"InvalidTemperature", "Invalid temperature (401)", kPriorityErr},
    {"ComputationFailed", "Error during computations", kPriorityErr},
    {"NoInitialValuesFile", "Error open file steamgen_init.dat", kPriorityWarning},
    {"SensorsLost", "All values in input_sg.temperature_cold for sg #1 are NaN, skipping", kPriorityWarning},
    {"LateRecord",
     "Record of 2024.03.14_23:59:58 is earlier than the day in progress 15.03.2024: computed and sent, not written "
     "to the files",
     kPriorityWarning},
    {"RecorderLateRecord",
     "output_recorder: Record of 2024-03-14T23:59:58+03:00 is earlier than the day in progress 2024-03-15: written to "
     "no day file until later records confirm its day; the records held are kept in results/held_results_1710449998.csv",
     kPriorityWarning},
    {"RecorderFarAheadRecord",
     "output_recorder: Record of 2034-03-15T12:05:00+03:00 is far ahead of the day in progress 2024-03-14: written to "
     "no day file until later records confirm its day; the records held are kept in results/held_results_2025854700.csv",
     kPriorityWarning},
    {"RecorderStillHolding",
     "output_recorder: Still holding records out of the day files: 4 so far, the latest of 2034-03-15T13:05:00+03:00; "
     "the day in progress is 2024-03-14",
     kPriorityWarning},
    {"RecorderCutLine",
     "output_recorder: results/results_2024-03-15.csv ended in a line cut off by a crash or a full disk; its 17 bytes "
     "were cut away",
     kPriorityWarning},
    {"FarAheadRecord",
     "Record of 2030.03.15_10:00:00 is far ahead of the day in progress 15.03.2024: computed and sent, not written to "
     "the files until later records confirm its day",
     kPriorityWarning},
    {"ImpossibleTime",
     "Record of 1969.12.31_23:59:59 has a time no plant can send: computed and sent, not written to any file",
     kPriorityWarning},
    {"StillKeepingOut",
     "Still keeping records out of the files: 361 so far, the latest of 2030.03.15_11:00:00; the day in progress is "
     "15.03.2024",
     kPriorityWarning},
    {"QueueNameRemoved", "Input_receiver: queue /steamgen_input_mq_m was removed, opening the name again",
     kPriorityWarning},
    {"RecorderQueueReplaced",
     "output_recorder: queue /steamgen_output_mq_m now leads to another queue, opening the name again",
     kPriorityWarning},
    {"RecorderForeignDayFile",
     "output_recorder: results/results_2024-03-16.csv is not this recorder's day file (a FIFO): set aside as "
     "results/results_2024-03-16.csv.aside1",
     kPriorityWarning},
    {"RecorderQueueDistrusted", "output_recorder: queue /steamgen_output_mq_m is no longer trusted, opening the name again",
     kPriorityErr},
    {"NoLock", "Cannot lock folder /r, error: No locks available; running without its lock", kPriorityWarning},
    {"MonthFolderNotOwn",
     "Folder /r/qrm2_2024_03 is not the service's own (a symbolic link); its files go into /r", kPriorityWarning},
    {"DayConfirmed", "Records confirm the day 16.03.2024: its files are opened, 3 records were kept out of the files",
     kPriorityNotice},
    {"RecorderNewDay", "output_recorder: day 2024-03-15 into results/results_2024-03-15.csv", kPriorityInfo},
    {"RestartWithGap", "File /r/qrm2_2024_03_15.sgplot is written again, 3 writes missing", kPriorityWarning},
    {"Restart", "File /r/qrm2_2024_03_15.sgplot is written again", kPriorityNotice},
    {"ConsoleDropped", "console: 12 lines dropped while standard output was not read", kPriorityWarning},
    {"Interrupt", "interrupt received", kPriorityNotice},
    {"StateRefused",
     "State file steamgen_state.bin refused: from the future (its last record is 2024.03.15_14:40:00); kept as "
     "steamgen_state.bin.refused1",
     kPriorityWarning},
    {"StateNotKeptAside",
     "State file steamgen_state.bin refused: damaged: the body ends early; it cannot be kept aside (error: Read-only "
     "file system), so this run saves no state",
     kPriorityErr},
    {"RecordLogRefused",
     "Record log steamgen_state.log refused: a log of another state; kept as steamgen_state.log.refused1, the state "
     "is taken without it",
     kPriorityWarning},
    {"PlotNotContinued",
     "Plot file /r/qrm2_2024_03_15.sgplot: the earlier run's plot moments are not continued (they are no longer as "
     "that run left them); the files kept aside hold them",
     kPriorityWarning},
    {"ColdStart",
     "Cold start: the thermal history is empty; the thermal correction is in force after 3000 computed steps",
     kPriorityNotice},
    {"Resumed",
     "Resumed from the state of 2024.03.15_14:40:00, 10 s before this record; 12 records replayed from the record log",
     kPriorityNotice},
    {"QueueOpened", "Input_receiver: mq_open success", kPriorityInfo},
    {"Prepared", "Prepare steamgen_selection module", kPriorityInfo},
    {"InitialValuesRead", "Read initial value from file steamgen_init.dat", kPriorityInfo},
};

// The name generator turns each row's name field into the test name; gtest accepts only letters,
// digits and underscores there, which every name keeps to.
INSTANTIATE_TEST_SUITE_P(Lines, ConsoleLinePriority, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

// When no rule matches, the priority passed in is returned, so one function serves a stream read
// at err and one read at info.
TEST(ConsolePriorityTable, ALineNoRuleMatchesKeepsItsStreamsPriority)
{
    // Nothing in this recorder line matches a rule, so on an err stream it keeps err rather than
    // being lowered.
    EXPECT_EQ(ConsolePriorityOf("output_recorder: cannot open /x: No such file", kPriorityErr), kPriorityErr);
    // The "output_recorder:" opening alone sets no priority: an unmatched recorder line on an info
    // stream stays info.
    EXPECT_EQ(ConsolePriorityOf("output_recorder: recording /q into /x", kPriorityInfo), kPriorityInfo);
}

}  // namespace
