#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_NUMBER_TEXT_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_NUMBER_TEXT_H

#include <string>

// "%.17g" (or "nan"): the text of a double that reads back to the same bits,
// for the data file's values.
std::string ExactNumber(double value);

// "%.6g": the precision of the service's own text files, for showing.
std::string ShortNumber(double value);

#endif
