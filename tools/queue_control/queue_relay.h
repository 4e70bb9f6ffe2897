#ifndef STEAMGEN_TOOLS_QUEUE_CONTROL_QUEUE_RELAY_H
#define STEAMGEN_TOOLS_QUEUE_CONTROL_QUEUE_RELAY_H

#include <iosfwd>
#include <string>
#include <vector>

// A relay runs the one program that writes a queue (input_player for the
// input queue, steamgen_service for the output queue) on a queue of its own
// and forwards every message of it, in order, into the real queue. When the
// program has ended and its last message is forwarded, the relay ends the
// stream with an empty message. The reader (steamgen_service, output_drain)
// takes a message that is not one record as the end of its input: it handles
// every record before it and then ends by itself. So a run ends in data order
// and nothing is stopped while a record is still on its way.
//
// The program's own queue exists because the program removes its queue name
// when it ends (the player) or shuts down (the service): the relay, holding
// both queues open, can still reach them afterwards. Forwarding also lets the
// relay count the records and read their plant time.

// Exit statuses of a relay beyond its program's own: the program's exit
// status is the relay's, 128 + N when signal N ended it (as with env, nohup
// and timeout, the statuses a program running another program leaves free).
constexpr int kRelayExitFailed = 125;     // the relay itself failed: a queue, the log
constexpr int kRelayExitCannotRun = 126;  // the program exists but could not be run
constexpr int kRelayExitNotFound = 127;   // there is no such program

enum class RelayQueue { kInput, kOutput };

struct CRelayOptions {
    RelayQueue queue = RelayQueue::kInput;
    std::vector<std::string> command;  // the program and its arguments
    std::string log;                   // the program's stdout and stderr; empty: the relay's own
    bool progress = false;             // an updating progress line when stdout is a terminal
    std::string summary;               // a file for the records per plant day; empty: none
};

// Runs the relay to its end and returns its exit status. SIGTERM, SIGINT
// and SIGHUP are passed on to the program as SIGTERM; the relay then ends
// with the program, without ending the stream (the run is being stopped).
// The program never outlives the relay (it is killed if the relay dies).
// Progress goes to out, failures to err.
int RunRelay(const CRelayOptions& options, std::ostream& out, std::ostream& err);

#endif
