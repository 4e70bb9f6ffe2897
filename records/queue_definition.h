#ifndef STEAMGEN_RECORDS_QUEUE_DEFINITION_H
#define STEAMGEN_RECORDS_QUEUE_DEFINITION_H

#include <mqueue.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"

// The two queues every program of the system opens identically. Whichever
// program opens a queue first creates it, so all of them must pass the same
// attributes.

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
// Owner and group only, exactly, whatever the umask of the creating program:
// the producer's group must be able to write the input queue, and a
// world-writable input queue would let any local user feed false readings
// into the monitor.
constexpr mode_t kQueuePermissions = 0660;

// The queue names in force for this process (environment, else the defaults).
std::string InputQueueName();
std::string OutputQueueName();

// The creation attributes {flags 0, 10 messages, messageSize, 0 current}.
struct mq_attr QueueAttributes(long messageSize);

// Opens the input or output queue; oflag is O_RDONLY or O_WRONLY, optionally
// with O_NONBLOCK. A missing queue is created with the shared attributes and
// exactly kQueuePermissions. An existing queue is opened with its own
// attributes, but only when it is trusted (see QueueDistrust): an untrusted
// one is closed again, refused with one line on standard output that names the
// queue, its owner and mode and the reason, and the call fails with EPERM.
// Returns the descriptor, or (mqd_t)-1 with errno set.
mqd_t OpenInputQueue(int oflag);
mqd_t OpenOutputQueue(int oflag);

// Opens the input queue only if it exists (no creation), with the same trust
// check; for emptying a queue at the end of a run.
mqd_t OpenExistingInputQueue(int oflag);

// Only trusted writers may feed the monitor or read its results. A queue that
// somebody else created first is trusted when it belongs to this program's
// user or to root and no other user may write to it (mode bit 0002). The
// owner and mode are read from the open descriptor, so what is checked is the
// very queue that will be used. Returns why a queue with these owner and mode
// bits is refused (e.g. "any user may write to it"), or "" when it is trusted.
std::string QueueDistrust(const struct stat& info, uid_t user);

#endif
