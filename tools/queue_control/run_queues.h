#ifndef STEAMGEN_TOOLS_QUEUE_CONTROL_RUN_QUEUES_H
#define STEAMGEN_TOOLS_QUEUE_CONTROL_RUN_QUEUES_H

#include <iosfwd>
#include <string>

// The two queues of one run, named by STEAMGEN_INPUT_MQ / STEAMGEN_OUTPUT_MQ
// (or the defaults), made before any program of the run starts: the service
// and the player then find them ready, records wait in them whichever program
// starts first, and nobody has to wait for another program's readiness.

// The queue a relay of produce (queue_relay.h) gives its program: the name
// of the queue it feeds with "_relay" appended.
std::string RelayQueueName(const std::string& queueName);

// Creates the input and the output queue with the shared attributes and mode
// 0660 (whatever the umask). A queue of either name that exists already is an
// error: its records and owner are unknown. On failure nothing created stays.
// Returns kToolExitSuccess or kToolExitFailure with the reason on err.
int CreateRunQueues(std::ostream& err);

// Removes the names of both queues and of their relay queues. A name that
// does not exist is no error. Returns kToolExitSuccess or kToolExitFailure.
int RemoveRunQueues(std::ostream& err);

#endif
