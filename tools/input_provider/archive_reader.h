#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_READER_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_READER_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iosfwd>
#include <string>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "tools/input_provider/archive_file.h"

// One archived time block: the first 728 bytes of CKelvoInput in the same
// layout, so the player copies it into the record in one piece.
struct emulation_input {
    struct timespec m_TimeStamp;     // file date + seconds from day start; nanoseconds 0
    double m_values[kChannelCount];  // channel order of the tag table; NaN when missing
};

static_assert(sizeof(emulation_input) == offsetof(CKelvoInput, m_readInitValueFromFile),
              "a chunk is the record without its last field");
static_assert(offsetof(emulation_input, m_values) == offsetof(CKelvoInput, m_values), "chunk layout");

// Archived sensor files, as the plant exports them: text blocks of one time
// line (no semicolon: seconds from the start of the file's day, an empty line
// counts as 0) followed by value lines "...TAG...;value...". A channel whose
// tag has no value line in a block is NaN in that block's chunk.
//
// One reader serves a whole replay run and keeps its block state from one file
// to the next. Plant archives rely on the resulting behaviour, so it is kept:
// - a time line closes the open block and at once opens the next one;
// - an empty line is a time line of second 0, so inside a block it splits it;
// - a file ending right after a time line leaves that block open: the first
//   time line of the next file closes it as an all-NaN chunk dated by that
//   next file;
// - missing channels are reported ("<tag> is NaN") only for the block closed by
//   the end of a file.
class CArchiveReader {
public:
    // Console lines (" is NaN" reports) go to console, one per line, flushed.
    explicit CArchiveReader(std::ostream& console);

    // Reads the next block of the file into chunk. The caller presets the
    // chunk's seconds to the file date and its nanoseconds to 0; the reader
    // adds the block's seconds. Returns kChannelCount when a block was closed
    // (every channel then holds a value or NaN), 0 when the file gave no line
    // (its end, or a file that never opened); the block state is then left as
    // it was.
    int read_input_chunk(CArchiveFile& file, emulation_input& chunk);

    // The block state, for tests: seconds of the latest time line, and whether
    // a block is open.
    int64_t lSec() const { return m_lSec; }
    bool newBlock() const { return m_bNewBlock; }

private:
    void fillMissing(emulation_input& chunk, const bool found[], int& count, bool report) const;

    std::ostream& m_console;
    int64_t m_lSec = 0;
    bool m_bNewBlock = false;
};

// The recording date of an archive file: the last ten characters of the name
// (or full path) are year, separator, month, separator, day, e.g.
// "qrm2_2012_03_05". Returns the seconds from the epoch to that date's
// midnight counted as UTC, whatever the host time zone, so that the player's
// time stamps are the archive's wall-clock times written as if they were UTC.
// A day past the month's end rolls into the next month (31 February 2012 is
// 2 March). Returns 0 for a name of nine characters or fewer, a month outside
// 1..12, a year before 1970 or a day outside 1..31.
int64_t get_DateFromFileName(const std::string& name);

#endif
