#ifndef STEAMGEN_TOOLS_OUTPUT_RECEIVER_OUTPUT_DRAIN_H
#define STEAMGEN_TOOLS_OUTPUT_RECEIVER_OUTPUT_DRAIN_H

// output_drain keeps the output queue empty during an emulation so that the
// service never blocks in its send; every record is received and discarded.
// It installs no signal handler: the watchdog ends it with SIGTERM, and the
// queue name is then left as it is.

// Exit statuses of output_drain.
enum OutputDrainExit {
    kDrainExitSuccess = 0,  // reception ended (a receive that did not yield one whole record)
    kDrainExitFailure = 1,  // the output queue could not be opened
};

// Opens (creating if missing) the output queue, receives until a receive does
// not return exactly one output record, then closes the queue and removes its
// name if this drain created the queue. Returns the exit status.
int RunOutputDrain();

#endif
