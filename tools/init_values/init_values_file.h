#ifndef STEAMGEN_TOOLS_INIT_VALUES_INIT_VALUES_FILE_H
#define STEAMGEN_TOOLS_INIT_VALUES_INIT_VALUES_FILE_H

#include <cstdint>
#include <string>

#include "records/channel_map.h"

// The initial values file "steamgen_init.dat" that the service reads when the
// first record of a run asks for it: line 1 the time stamp (seconds since the
// epoch), lines 2..90 the values of channels 0..88 in the channel order of
// the record (records/channel_map.h), "nan" for a missing value.

// The file's text. A value is written in the shortest form that reads back
// (strtod, as the service reads it) to the same double.
std::string InitValuesText(int64_t seconds, const double (&values)[kChannelCount]);

// Writes text to path without ever leaving a partial file there: a new file
// is made beside it (mode 0644 less the umask), made durable, and then given
// the name, which fails when the name exists (a file, a link, anything) and
// replace is false; with replace it takes the name over (a link is replaced,
// never followed). The folder is synced. False with the reason in error; the
// path is then as it was and no temporary file is left.
bool WriteFileAtomically(const std::string& path, const std::string& text, bool replace, std::string& error);

#endif
