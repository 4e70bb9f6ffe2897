#ifndef STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_NUMBER_H
#define STEAMGEN_TOOLS_INPUT_PROVIDER_ARCHIVE_NUMBER_H

// The value of an archive value line: the text after its first semicolon read
// by the rules of strtod in the POSIX locale (leading blanks and a sign
// accepted, a decimal point whatever the host locale, reading stops at the
// first character that cannot continue the number, "nan" and exponents
// accepted, no number gives 0.0).
//
// The result is always the very double strtod returns, bit for bit. Plain
// decimals as the plant writes them ("280.1234", "-1.5e2") take a short path
// that gives the same bits; everything else goes to strtod itself.
//
// text must be terminated by a NUL at the latest (strtod may read up to it).
double ParseArchiveNumber(const char* text);

// The short path alone: true for a plain decimal whose value it gives exactly
// as strtod would; value then holds it and end points after the number's
// last character. False for any other text (value and end untouched).
bool ParsePlainDecimal(const char* text, double& value, const char*& end);

#endif
