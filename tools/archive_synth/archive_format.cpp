/*
 * Converts between calendar dates and day counts from 1970-01-01, checks "YYYY-MM-DD" text, names
 * the daily archive files and writes channel values with per-channel decimals. parse_civil_date
 * uses a round trip through both conversions to reject days that do not exist.
 * quantize_channel_value passes a value through the same text formatting that is written and reads
 * it back.
 */
#include "tools/archive_synth/archive_format.h"

#include <cstdio>
#include <cstdlib>

#include "records/channel_map.h"

// Example: for 2024-03-14, y = 2024, era = 5, yoe = 24, mp = 0, doy = 13 and doe = 8779, giving
// 730485 + 8779 - 719468 = 19796.
int64_t days_from_civil(const CCivilDate& date)
{
    // Counts in 400-year eras starting on 1 March, so that the leap day is
    // the last day of its year.
    const int64_t y = static_cast<int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // March maps to 0 and February to 11. The expression at 437 gives the days before that month
    // in a March-based year.
    const int64_t mp = (date.month + 9) % 12;
    const int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CCivilDate civil_from_days(int64_t days)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    // Takes out the leap days at 4-, 100- and 400-year boundaries before dividing by 365.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    CCivilDate date;
    date.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(yoe + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

bool parse_civil_date(const std::string& text, CCivilDate& date)
{
    int year = 0;
    int month = 0;
    int day = 0;
    char tail = 0;
    // The text must be exactly 10 characters. Anything after the day would fill tail and make the
    // count 4, which is rejected.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) {
        return false;
    }
    const CCivilDate candidate{year, month, day};
    const CCivilDate roundTrip = civil_from_days(days_from_civil(candidate));
    // A date that does not exist, such as 2023-02-30, converts to 2023-03-02, so the day no longer
    // matches and the date is rejected.
    if (year < 1970 || month < 1 || month > 12 || roundTrip.day != day || roundTrip.month != month) {
        return false;
    }
    date = candidate;
    return true;
}

std::string archive_file_name(const CCivilDate& date)
{
    char name[32];
    std::snprintf(name, sizeof(name), "qrm2_%04d_%02d_%02d", date.year, date.month, date.day);
    return name;
}

int channel_decimals(int channel)
{
    // Hot-leg channels up to the pressure channel, every channel from the cold-leg start and the
    // pressure channel get 2 decimals; all others get 4.
    const bool hotLeg = channel >= kHotLegChannelStart && channel < kPressureChannel;
    const bool coldLeg = channel >= kColdLegChannelStart;
    return (hotLeg || coldLeg || channel == kPressureChannel) ? 2 : 4;
}

int format_channel_value(int channel, double value, char* buffer, std::size_t size)
{
    return std::snprintf(buffer, size, "%.*f", channel_decimals(channel), value);
}

double quantize_channel_value(int channel, double value)
{
    char text[64];
    format_channel_value(channel, value, text, sizeof(text));
    // Example with 2 decimals: 280.456 becomes "280.46", which reads back as 280.46.
    return std::strtod(text, nullptr);
}
