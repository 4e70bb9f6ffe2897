#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_OWN_DAY_FILE_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_OWN_DAY_FILE_H

#include <string>

// Whether an entry at a day file's name (day_file_names.h) is one this
// recorder wrote. A name proves nothing: another program, another user or a
// mistake may put anything there. The recorder's own day file is
//  - a regular file, never a link (not followed) or a FIFO or device,
//  - owned by this process's user,
//  - beginning with the recorder's header line (result_csv.h), read through
//    gzip for a finished day; a growing day may also end inside its header
//    (a crash just after it was made).
// Only such files are appended to, finished, brought back or removed by
// retention; anything else is left alone or, where the day in progress must
// be written, set aside under another name.
enum class DayFileOwnership {
    kNone,     // nothing at that name
    kOwn,
    kForeign,     // why says what it is instead
    kUnreadable,  // a regular file of this user that cannot be read as a day
                  // file (a damaged gzip file); why says so
};

DayFileOwnership DayFileOwner(const std::string& path, bool finished, std::string& why);

#endif
