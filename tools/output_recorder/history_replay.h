#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_HISTORY_REPLAY_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_HISTORY_REPLAY_H

// What a restarted recorder knew before: the results of its own day files
// read back, oldest first, so that the alarm tracker, the alarm list and the
// last hour's trend come back as they were. Only the newest day present and
// the day before it are read (the plain file of a day when there is one,
// else its finished .csv.gz): together they hold more than the last 24
// hours, whatever the hour of the restart.
//
// Only the recorder's own files are read (own_day_file.h); anything else at
// a day's name, a file that is not whole gzip, or one with lines that do
// not read is skipped with one line on out, and the rest is replayed. The
// read is bounded: at most kMostLinesPerFile lines of at most
// kLongestLine bytes from each file, which is two days at one result a
// second.

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "records/kelvo_output.h"

constexpr std::size_t kMostLinesPerFile = 2 * 86400;

// Gives take() every result read, in the files' order; returns how many.
std::size_t ReplayDayFiles(const std::string& folder, const std::function<void(const CKelvoOutput&)>& take,
                           std::ostream& out);

// "2024-03-15" -> "2024-03-14"; empty for a text that is no date.
std::string DayBefore(const std::string& day);

#endif
