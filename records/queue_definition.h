#ifndef STEAMGEN_RECORDS_QUEUE_DEFINITION_H
#define STEAMGEN_RECORDS_QUEUE_DEFINITION_H

#include <mqueue.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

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
// exactly kQueuePermissions; *created (when given) tells whether this call
// made it, which is what decides whether a program may later remove the name.
// An existing queue is used only when it is trusted (see QueueDistrust) and
// carries messages of exactly one record: otherwise it is closed again,
// refused with one line on standard output that names the queue and why, and
// the call fails (EPERM for an untrusted queue, EMSGSIZE for a queue of
// another message size). Returns the descriptor, or (mqd_t)-1 with errno set.
//   "Queue <name> refused (owner <uid>, mode <octal>): <reason>"
//   "Queue <name> refused (messages of <n> bytes): it carries records of <m> bytes"
mqd_t OpenInputQueue(int oflag, bool* created = nullptr);
mqd_t OpenOutputQueue(int oflag, bool* created = nullptr);

// Opens the input queue only if it exists (no creation), with the same
// checks; for emptying a queue at the end of a run.
mqd_t OpenExistingInputQueue(int oflag);

// Who this program is for the trust check: its effective user and every
// group it is in (effective and supplementary).
struct QueueCredentials {
    uid_t user;
    std::vector<gid_t> groups;
};
QueueCredentials ProcessCredentials();

// Only trusted writers may feed the monitor or read its results. A queue that
// somebody else created first is trusted when
//  - it belongs to this program's user or to root and no other user may
//    write to it (mode bit 0002), or
//  - it belongs to another user, its group is one of this program's groups
//    and users outside that group have no access at all (the plant shares the
//    queues through one group: producer, monitor and consumer are its members).
// The owner and mode are read from the open descriptor, so what is checked is
// the very queue that will be used. Returns why a queue with these owner,
// group and mode bits is refused (e.g. "any user may write to it"), or ""
// when it is trusted.
std::string QueueDistrust(const struct stat& info, const QueueCredentials& who);

// Whether a queue name still leads to the queue a program holds open, and
// whether that queue is still trusted. Another program may remove the name
// (and a later one create a new queue under it): the holder would then wait
// on a queue nobody can reach any more. Its owner may also widen its mode
// (or give it away) after it was opened: the holder would then go on reading
// or feeding a queue that anybody may write.
enum class QueueNameState {
    kSame,        // the name leads to the open queue, trusted as at the open
    kRemoved,     // no queue has that name now
    kReplaced,    // the name leads to another queue (or one this program may not open)
    kDistrusted,  // the open queue's owner or mode fails QueueDistrust now
    kUnknown,     // the check itself failed (e.g. no descriptor left): assume nothing
};
// How often a program that waits on a queue makes that check: a producer or
// consumer that opens the name anew is heard within this many seconds.
constexpr int kQueueNameCheckSeconds = 2;
// "queue <name> was removed" / "queue <name> now leads to another queue" /
// "queue <name> is no longer trusted", the start of the line a program
// prints before it closes the queue and opens the name again (where a queue
// still untrusted is refused with its owner, mode and reason, as at any open).
std::string QueueNameChange(const std::string& name, QueueNameState state);
// Opens the name again without creating anything, with the access mode of
// the held descriptor, and compares the two queues' inodes; then checks the
// held queue's owner and mode as an open does.
QueueNameState CheckQueueName(mqd_t queue, const std::string& name);

// Closes the queue. With removeName (the program made this queue, or removing
// a run's queue is its job) the name is removed as well, but only while it
// still leads to this very queue: a queue made since under the same name
// belongs to somebody else.
void CloseQueue(mqd_t queue, const std::string& name, bool removeName);

#endif
