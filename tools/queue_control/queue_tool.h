#ifndef STEAMGEN_TOOLS_QUEUE_CONTROL_QUEUE_TOOL_H
#define STEAMGEN_TOOLS_QUEUE_CONTROL_QUEUE_TOOL_H

#include <iosfwd>

// steamgen_queues: the queues of an emulation run made, fed and removed by a
// program instead of by guesses in a script. Subcommands: create, remove
// (run_queues.h) and produce (queue_relay.h). Exit statuses: the project's
// tool statuses; produce passes on its program's.
int RunQueueTool(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
