#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SELECTION_INTERNAL_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SELECTION_INTERNAL_H

// Building blocks of CSGSelection. They belong to the selection unit alone;
// this header exists so that its tests can reach them. Other units use
// CSGSelection.

#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "service/steamgen/steamgen_internal_definitions.h"

// Splits the record into four per-steam-generator inputs, index 0..3 in
// order. A steam generator is unusable (isNaN) exactly when one of its eight
// gauges or the pressure is missing; its series then stop where the missing
// value was found. Missing pump gauges and temperatures are carried as NaN.
std::vector<CSteamgenInput> KelvoInput2SteamgenInput(const CKelvoInput& input);
// The same into result, whose entries (and their storage) are reused.
void KelvoInput2SteamgenInput(const CKelvoInput& input, std::vector<CSteamgenInput>& result);

// Reads the initial values file: line 1 the seconds since the epoch, lines
// 2..90 the values of channels 0..88 ("nan" gives NaN; otherwise the leading
// number of the line, text after it ignored); later lines are not read.
// True when the time line and all 89 values were read: the record then holds
// the file's seconds (nanoseconds 0) and values. Otherwise false, with the
// record untouched and problem (when given) saying what is missing: the file
// cannot be opened, is empty, ends early ("49 of 89 values, the file ends at
// line 50"), or a line holds no number ("line 12 holds no number"; a line of
// letters is a missing value, not 0.0). m_readInitValueFromFile is never
// changed. Prints nothing.
bool ReadInitValue(const std::string& path, CKelvoInput& input, std::string* problem = nullptr);

// Mean of the entries that are numbers, in index order, written to mean with
// result 0; -1 with mean untouched when there is no such entry.
int get_mean(const std::vector<double>& values, double& mean);

#endif
