#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_TIME_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_TIME_H

#include <cstdint>
#include <string>

// The times of a result line and the plant day whose file it goes into. The
// plant's local time is the process's zone (TZ), the zone the service's
// daily files follow, so a result line and the service's day agree.
struct CResultTime {
    std::string utc;    // "2024-03-15T11:38:30Z"; empty outside years 1..9999
    std::string local;  // "2024-03-15T14:38:30+03:00"; empty outside years 1..9999
    std::string day;    // "2024-03-15", the local date; always a valid date
};

// Whole seconds only: the exact stamp is in the line's time_sec and
// time_nsec. A stamp beyond the calendar's four-digit years gets empty texts
// and the first or last day of that calendar, so that every record has a day
// file however wrong its stamp.
CResultTime ResultTimeOf(int64_t seconds);

#endif
