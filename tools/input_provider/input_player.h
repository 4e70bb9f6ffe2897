#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_INPUT_PLAYER_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_INPUT_PLAYER_H

#include <dirent.h>
#include <mqueue.h>

#include <iosfwd>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "tools/input_provider/archive_reader.h"
#include "tools/input_provider/replay_pace.h"

// input_player replays archived sensor files into the input queue, one record
// per archived block, as fast as the queue accepts them (the queue's ten
// places tie its pace to the service), or at the records' own time steps
// with --pace (replay_pace.h). The watchdog of a run stops it with
// SIGTERM; its handler only records the signal, and the player then ends by
// that signal once its console lines are out (player_stop.h).
//
// Console lines go to standard output; the per-record lines are flushed at
// each line end only on a terminal. The one error line operators' scripts do
// not know (a path that does not exist) goes to standard error.

// Exit statuses of input_player.
enum InputPlayerExit {
    kPlayerExitSuccess = 0,  // every file of the list was replayed (or none matched)
    kPlayerExitFailure = 1,  // no argument, queue not opened, path not found
};

// Only files whose names begin with this mask are replayed from a folder.
constexpr const char* szMask = "qrm2";

// Reads the command line into path; prints the usage and returns 1 without an
// argument. Words after the path are ignored.
int read_args(int argc, char** argv, std::string& path);

// Folder-scan filter: the entry's name begins with szMask.
bool needFile(const struct dirent* entry);

// Fills files with the full paths of the matching regular files of folder, in
// byte order of the names. Returns 1 (list empty) when the folder cannot be
// scanned, else 0.
int GetFileList(const std::string& folder, std::vector<std::string>& files);
// The same with its lines (" is file", "scandir failed: ...") on console.
int GetFileList(const std::string& folder, std::vector<std::string>& files, std::ostream& console);

// Sends one record, blocking while the queue is full. Returns 0, or 1 after
// printing why. A stop signal during the wait ends the process (player_stop.h).
int write_to_mq(mqd_t mq, const CKelvoInput& record);

// Replays one archive file with the run's reader; firstRecordFlag is 1 until
// the first record of the run has been sent. With a pace, each record waits
// for its due time before it is sent.
void ReplayFile(const std::string& path, mqd_t mq, CArchiveReader& reader, int64_t& firstRecordFlag,
                CReplayPace* pace = nullptr);

// The whole program after the options; pace as --pace gave it (0: none).
// Returns the exit status.
int RunInputPlayer(int argc, char** argv, double pace = 0);

#endif
