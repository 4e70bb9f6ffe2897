#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_READER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_RESULT_CSV_READER_H

// A day file's line read back into the record it was written from
// (result_csv.h): every value to the bit, an empty field as NaN. The time
// texts are not read (the stamp is in time_sec and time_nsec). A line that
// is not whole (a field missing or extra, a number that does not read, a
// line torn by a crash) is refused as a whole: half a record is never
// trusted.

#include <string>

#include "records/kelvo_output.h"

bool ParseResultCsvLine(const std::string& line, CKelvoOutput& record);

#endif
