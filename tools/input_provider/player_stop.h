#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_PLAYER_STOP_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_PLAYER_STOP_H

// How input_player ends on SIGTERM (the watchdog of a run) or SIGINT.
//
// The player's per-record console lines are not flushed one by one when
// standard output is not a terminal, so ending at the signal itself would
// drop the lines still buffered, and the log would undercount the records
// sent. The handlers therefore only record the signal (and, being installed
// without SA_RESTART, end a blocked send at once). The player looks at the
// record at every record and in every wait of a send; on a stop it flushes
// standard output and then ends by that same signal with its default action,
// so whoever waits for the player sees the status it always saw.

// Installs the handlers for SIGTERM and SIGINT, leaving alone a signal that
// was ignored when the player started (emulate.sh starts the player with
// SIGINT ignored, so that Ctrl-C reaches only the watchdog).
void InstallStopHandlers();

// True once a stop signal has arrived.
bool StopRequested();

// After a stop signal: flushes standard output and ends the process by that
// signal; does not return then. Without one it returns at once.
void StopIfRequested();

#endif
