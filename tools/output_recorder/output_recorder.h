#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_OUTPUT_RECORDER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_OUTPUT_RECORDER_H

// output_recorder keeps the result records that output_drain throws away: it
// receives them from the output queue (the drain's place in a run) and
// writes one CSV line per record (columns in result_csv.h) into a folder of
// day files (results_folder.h), compressing each day once it is over.
//
// Each record's line is written before the next record is taken from the
// queue (into the page cache, without fsync), so a crash of the process, even
// SIGKILL, loses at most the record in hand; a crash of the machine may lose
// what the page cache held. SIGINT and SIGTERM (the watchdog's
// stop) end it after it has taken the records already waiting in the queue
// and written everything: the signals are blocked except while the loop
// waits in ppoll, and their handler only sets a flag. SIGPIPE is ignored, so
// a pipe closed under it is a write error like a full disk: reported once,
// status 1.
//
// Every record also goes through the live monitor (live_monitor.h): its
// alarm events are told at once, on the console or to the journal, and with
// --listen the live page and /metrics are served by HTTP threads of their
// own, which share only the live state with this loop.
//
// While the queue is quiet it checks every kQueueNameCheckSeconds that the
// name still leads to the queue it holds; when not, it says so on standard
// error ("output_recorder: queue <name> was removed, opening the name again")
// and opens the name anew, so that a service restarted on a new queue is
// still recorded. The same check finds a queue no longer trusted (its mode
// widened after the open): "output_recorder: queue <name> is no longer
// trusted, opening the name again", and the open refuses it as any open.

#include <ostream>

#include "records/program_options.h"

// The project's tool statuses.
enum OutputRecorderExit : int {
    kRecorderSuccess = kToolExitSuccess,  // stopped by SIGINT/SIGTERM, or reception ended, every line written
    kRecorderFailure = kToolExitFailure,  // the queue, the folder or a day file could not be opened, or a write failed
    kRecorderUsage = kToolExitUsage,      // unknown option or bad value, no folder or more than one, a file
};

// The whole program: options, then the recording. Returns the exit status.
int OutputRecorderMain(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
