#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_TEXT_FILE_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_TEXT_FILE_H

#include <string>

// Writes contents as the whole file at path (created or replaced). False with
// "cannot write <path>: <system error text>" in error when that failed.
bool WriteWholeFile(const std::string& path, const std::string& contents, std::string& error);

// The whole file into contents; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& contents);

#endif
