#ifndef STEAMGEN_TOOLS_INIT_VALUES_INIT_VALUES_PROGRAM_H
#define STEAMGEN_TOOLS_INIT_VALUES_INIT_VALUES_PROGRAM_H

#include <cstdint>
#include <iosfwd>
#include <string>

#include "tools/input_provider/archive_reader.h"

// steamgen_init: writes the initial values file from the archive's record
// nearest a given moment. The archive is read with input_player's own file
// list and reader, so the file holds exactly the values the player would
// send for that record. Exit statuses: the project's tool statuses
// (records/program_options.h).

constexpr const char* kInitProgram = "steamgen_init";

// The record of the archive nearest a moment.
struct CNearestRecord {
    bool found = false;
    emulation_input record{};
    std::string file;  // the archive file it is in
};

// Seconds of the archive's clock (wall-clock date and time counted as UTC,
// as the records carry them) of "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD
// HH:MM:SS"; false for anything else or an invalid date or time.
bool ParseArchiveTime(const std::string& text, int64_t& seconds);

// Reads every record of archive (a folder of "qrm2" files, or one file) and
// keeps the one nearest target; the earlier of two equally near. False with
// error set when the archive cannot be read.
bool FindNearestRecord(const std::string& archive, int64_t target, CNearestRecord& nearest, std::string& error);

// The whole program: options, search, file. Returns the exit status.
int SteamgenInitMain(int argc, char** argv, std::ostream& out, std::ostream& err);

#endif
