#include "tools/input_provider/archive_reader.h"

#include <cstdlib>
#include <cstring>
#include <ostream>

#include "tools/input_provider/archive_number.h"
#include "tools/input_provider/channel_tag_index.h"

namespace {

// A tag (twelve characters) and its semicolon precede the value.
constexpr std::size_t kValueOffset = 13;

// Seconds from a time line: a hostile line may hold any number, and adding it
// to the file date must not be undefined behaviour; it wraps like the machine.
int64_t WrappingAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// A cut line is a C string: strtol stops at its end at the latest.
int64_t TimeLineSeconds(const char* line)
{
    return std::strtol(line, nullptr, 10);
}

// Days from 1970-01-01 to year-month-01 in the proleptic Gregorian calendar,
// without the host's time zone.
int64_t DaysFromCivil(int64_t year, int64_t month)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

CArchiveReader::CArchiveReader(std::ostream& console) : m_console(console)
{
}

int CArchiveReader::read_input_chunk(CArchiveFile& file, emulation_input& chunk)
{
    const CChannelTagIndex& tags = CChannelTagIndex::channels();
    bool found[kChannelCount] = {};
    int linesRead = 0;
    int count = 0;
    char* line = nullptr;
    std::size_t length = 0;
    while (file.nextLine(line, length)) {
        ++linesRead;
        // The plant's own shape: a tag, a semicolon, a plain decimal, nothing
        // else. Such a line names no other tag, so its tag alone decides.
        const int leadingChannel = tags.channelOfLeadingTag(line, length);
        if (leadingChannel >= 0 && length >= kValueOffset && line[kValueOffset - 1] == ';') {
            double value;
            const char* end;
            if (ParsePlainDecimal(line + kValueOffset, value, end) && end == line + length) {
                if (!found[leadingChannel]) {
                    found[leadingChannel] = true;
                    chunk.m_values[leadingChannel] = value;
                    ++count;
                }
                continue;
            }
        }
        const char* const semicolon = static_cast<const char*>(std::memchr(line, ';', length));
        if (semicolon != nullptr) {
            // A value line; one without the tag of an unfound channel is ignored.
            const int channel = tags.firstUnfoundChannel(line, length, found);
            if (channel >= 0) {
                found[channel] = true;
                chunk.m_values[channel] = ParseArchiveNumber(semicolon + 1);
                ++count;
            }
            continue;
        }
        if (!m_bNewBlock) {
            m_bNewBlock = true;
            m_lSec = TimeLineSeconds(line);
            continue;
        }
        // This time line closes the open block and opens the next one.
        chunk.m_TimeStamp.tv_sec = WrappingAdd(chunk.m_TimeStamp.tv_sec, m_lSec);
        m_lSec = TimeLineSeconds(line);
        fillMissing(chunk, found, count, false);
        return count;
    }
    if (linesRead == 0) {
        return count;
    }
    chunk.m_TimeStamp.tv_sec = WrappingAdd(chunk.m_TimeStamp.tv_sec, m_lSec);
    m_bNewBlock = false;
    fillMissing(chunk, found, count, true);
    return count;
}

void CArchiveReader::fillMissing(emulation_input& chunk, const bool found[], int& count,
                                 bool report) const
{
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (found[channel]) {
            continue;
        }
        if (report) {
            m_console << g_ChannelTags[channel] << " is NaN" << std::endl;
        }
        chunk.m_values[channel] = g_MissingValue;
        ++count;
    }
}

int64_t get_DateFromFileName(const std::string& name)
{
    const size_t length = name.size();
    if (length <= 9) {
        return 0;
    }
    const char* text = name.c_str();
    const long year = std::strtol(text + length - 10, nullptr, 10);
    const long month = std::strtol(text + length - 5, nullptr, 10);
    const long day = std::strtol(text + length - 2, nullptr, 10);
    if (month < 1 || month > 12 || year < 1970 || day < 1 || day > 31) {
        return 0;
    }
    // Counting the day on from the first of the month rolls a day past the
    // month's end into the next month, as the calendar arithmetic of the
    // archive tools always did.
    const int64_t days = DaysFromCivil(year, month) + (day - 1);
    return days * 86400;
}
