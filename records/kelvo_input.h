#ifndef STEAMGEN_RECORDS_KELVO_INPUT_H
#define STEAMGEN_RECORDS_KELVO_INPUT_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "records/channel_map.h"

// One time step of plant sensor readings. The memory image is the message sent
// on the input queue: 736 bytes, native x86-64 layout. Never reorder, resize
// or pad the fields; the player and the service compile this same declaration
// and every byte of it crosses the queue as it stands.
struct CKelvoInput {
    // Seconds since the epoch, then nanoseconds: the layout of timespec. The
    // player writes the recording's wall-clock time counted as if it were UTC.
    struct timespec m_TimeStamp;
    // Channel k at byte 16 + 8 k, in the channel order of channel_map.h; a
    // missing reading is the quiet NaN (g_MissingValue).
    double m_values[kChannelCount];
    // Exactly 1: initialise from the initial values file. Any other value: no.
    int64_t m_readInitValueFromFile;
};

static_assert(sizeof(struct timespec) == 16, "the time stamp is two 64-bit integers");
static_assert(sizeof(CKelvoInput) == 736, "input record is 736 bytes on the queue");
static_assert(offsetof(CKelvoInput, m_TimeStamp) == 0, "input record layout");
static_assert(offsetof(CKelvoInput, m_values) == 16, "input record layout");
static_assert(offsetof(CKelvoInput, m_readInitValueFromFile) == 728, "input record layout");

#endif
