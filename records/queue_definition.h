#ifndef STEAMGEN_RECORDS_QUEUE_DEFINITION_H
#define STEAMGEN_RECORDS_QUEUE_DEFINITION_H

#include <mqueue.h>
#include <sys/types.h>

#include <string>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"

// The two queues every program of the system opens identically. Whichever
// program opens a queue first creates it, so all of them must pass the same
// attributes; nobody opens exclusively.

// Names used when the environment does not name the queues. A run that must
// not meet a live service (tests, emulation) sets STEAMGEN_INPUT_MQ and
// STEAMGEN_OUTPUT_MQ to names of its own.
constexpr const char* kDefaultInputQueueName = "/steamgen_input_mq_m";
constexpr const char* kDefaultOutputQueueName = "/steamgen_output_mq_m";
constexpr const char* kInputQueueEnvironment = "STEAMGEN_INPUT_MQ";
constexpr const char* kOutputQueueEnvironment = "STEAMGEN_OUTPUT_MQ";

// At most ten records wait in a queue; a full queue blocks its sender, which is
// how the slowest program sets the pace of a run.
constexpr long kQueueMaxMessages = 10;
// A message is exactly one record's memory image.
constexpr long kInputMessageSize = sizeof(CKelvoInput);
constexpr long kOutputMessageSize = sizeof(CKelvoOutput);
// Owner and group only: a world-writable input queue would let any local user
// feed false readings into the monitor.
constexpr mode_t kQueuePermissions = 0660;

// The queue names in force for this process (environment, else the defaults).
std::string InputQueueName();
std::string OutputQueueName();

// The creation attributes {flags 0, 10 messages, messageSize, 0 current}.
struct mq_attr QueueAttributes(long messageSize);

// Opens (creating if missing) the input or output queue with the shared
// attributes and permissions; oflag is O_RDONLY or O_WRONLY, optionally with
// O_NONBLOCK. Returns the descriptor, or (mqd_t)-1 with errno set.
mqd_t OpenInputQueue(int oflag);
mqd_t OpenOutputQueue(int oflag);

#endif
