#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_FORMAT_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_ARCHIVE_FORMAT_H

#include <cstdint>
#include <string>

// The text forms of the archive files the player replays: one file per
// calendar day named "qrm2_YYYY_MM_DD"; in it, blocks of a time line (seconds
// from the start of the file's day) and one "tag;value" line per present
// channel. A missing reading has no line at all, as in the plant archive.

// A calendar date; days are counted as if the wall clock were UTC, which is
// how the player turns a file's date into record time stamps.
struct CCivilDate {
    int year = 2024;
    int month = 3;
    int day = 14;
};

// Days from 1970-01-01 to date (proleptic Gregorian), and back.
int64_t days_from_civil(const CCivilDate& date);
CCivilDate civil_from_days(int64_t days);
// Parses "YYYY-MM-DD" into date; false for anything else or an invalid date.
bool parse_civil_date(const std::string& text, CCivilDate& date);

// "qrm2_YYYY_MM_DD": the prefix the player's folder scan wants, the date in
// the last ten characters.
std::string archive_file_name(const CCivilDate& date);

// Decimals written for a channel: gauges 4 (0.1 um keeps the recovered angle
// within 1e-7 rad), temperatures and pressure 2.
int channel_decimals(int channel);
// The text of value on channel, without a line end; returns its length.
int format_channel_value(int channel, double value, char* buffer, std::size_t size);
// The value the player reads back from that text, so that the synthesizer's
// expectations use exactly the numbers the service will see.
double quantize_channel_value(int channel, double value);

#endif
