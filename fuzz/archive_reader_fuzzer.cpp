// The archive reader on arbitrary bytes. The input is one or more archive
// files for one CArchiveReader, which carries its block state from file to
// file as in a replay run: a byte 0x1E starts the next file, and means nothing
// to the reader, so no archive text is lost by using it. File n is dated n
// days after 5 March 2012, as consecutive archive names are. The files are
// held in memory (CArchiveFile::fromText), which cuts lines with the code that
// reads a file through its descriptor; reading that way takes a buffer of
// 1 MiB per file, which costs the sanitizers milliseconds, and its reading
// across buffer ends is tested with texts of megabytes in
// tests/tools/input_provider/archive_file_test.cpp.
//
// Every block is read the way the player reads it and checked against the
// reader's contract: a result of 0 or 89; after 89 every channel written (the
// chunk is preset with a signalling NaN, which no text reads as) and the time
// stamp the file date plus the seconds of the block's time line; after 0 the
// chunk and the block state untouched. Each block is also compared bit for
// bit, with the console lines and the block state, with a plain reading by
// the rule as the reader's header states it (every tag searched in every
// line, every number read by strtod), which the reader's index and its fast
// decimals must match exactly.
//
// The first line of every file is also read as an archive file name: the date
// is 0 or the seconds of a midnight, and timegm's where both are defined.

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/text_lines.h"
#include "records/channel_map.h"
#include "tools/input_provider/archive_file.h"
#include "tools/input_provider/archive_reader.h"

namespace {

constexpr int64_t kFirstFileDate = 1330905600;  // 2012-03-05 00:00:00 UTC
constexpr char kNextFile = '\x1e';

std::vector<std::string> SplitFiles(const uint8_t* data, size_t size)
{
    std::vector<std::string> files(1);
    for (size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == kNextFile) {
            files.emplace_back();
        } else {
            files.back() += c;
        }
    }
    return files;
}

double StrtodPosix(const char* text)
{
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, nullptr, posix);
}

// Whether tag occurs in line, byte by byte: memmem would feed libFuzzer's
// memmem hook, which costs most of the time.
bool Contains(const std::string& line, const char* tag)
{
    const std::size_t length = std::strlen(tag);
    for (std::size_t at = 0; at + length <= line.size(); ++at) {
        std::size_t k = 0;
        while (k < length && line[at + k] == tag[k]) {
            ++k;
        }
        if (k == length) {
            return true;
        }
    }
    return false;
}

// The reading rule, written as plainly as it is stated.
class PlainReader {
public:
    int read(const std::vector<std::string>& lines, std::size_t& next, emulation_input& chunk, std::string& console)
    {
        bool found[kChannelCount] = {};
        int count = 0;
        const std::size_t first = next;
        while (next < lines.size()) {
            const std::string& line = lines[next++];
            const char* const semicolon = static_cast<const char*>(std::memchr(line.data(), ';', line.size()));
            if (semicolon != nullptr) {
                for (int channel = 0; channel < kChannelCount; ++channel) {
                    if (!found[channel] && Contains(line, g_ChannelTags[channel])) {
                        found[channel] = true;
                        chunk.m_values[channel] = StrtodPosix(semicolon + 1);
                        ++count;
                        break;
                    }
                }
                continue;
            }
            const long seconds = std::strtol(line.c_str(), nullptr, 10);
            if (!m_open) {
                m_open = true;
                m_seconds = seconds;
                continue;
            }
            chunk.m_TimeStamp.tv_sec = Wrapped(chunk.m_TimeStamp.tv_sec, m_seconds);
            m_seconds = seconds;
            return fill(chunk, found, count, false, console);
        }
        if (next == first) {
            return count;
        }
        chunk.m_TimeStamp.tv_sec = Wrapped(chunk.m_TimeStamp.tv_sec, m_seconds);
        m_open = false;
        return fill(chunk, found, count, true, console);
    }

    int64_t seconds() const { return m_seconds; }
    bool open() const { return m_open; }

private:
    static int64_t Wrapped(int64_t a, int64_t b)
    {
        return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
    }

    static int fill(emulation_input& chunk, const bool found[], int count, bool report, std::string& console)
    {
        for (int channel = 0; channel < kChannelCount; ++channel) {
            if (!found[channel]) {
                if (report) {
                    console += std::string(g_ChannelTags[channel]) + " is NaN\n";
                }
                chunk.m_values[channel] = g_MissingValue;
                ++count;
            }
        }
        return count;
    }

    int64_t m_seconds = 0;
    bool m_open = false;
};

// Channels the reader did not write keep this: a signalling NaN, which no
// archive text reads as (strtod gives quiet NaNs only).
emulation_input PresetChunk(int64_t date)
{
    emulation_input chunk;
    const uint64_t bits = 0x7FF4DEADBEEF0001ULL;
    for (double& value : chunk.m_values) {
        std::memcpy(&value, &bits, sizeof value);
    }
    chunk.m_TimeStamp.tv_sec = date;
    chunk.m_TimeStamp.tv_nsec = 0;
    return chunk;
}

void Fail(const char* what, int file, int block)
{
    std::fprintf(stderr, "archive_reader_fuzzer: %s (file %d, block %d)\n", what, file, block);
    std::abort();
}

void CheckFileNameDate(const std::string& line)
{
    const std::string name = line.substr(0, 40);
    const int64_t date = get_DateFromFileName(name);
    if (date < 0 || date % 86400 != 0) {
        Fail("a file name's date is no midnight", 0, 0);
    }
    if (name.size() <= 9 || std::memchr(name.data(), '\0', name.size()) != nullptr) {
        return;
    }
    const char* text = name.c_str() + name.size() - 10;
    const long year = std::strtol(text, nullptr, 10);
    const long month = std::strtol(text + 5, nullptr, 10);
    const long day = std::strtol(text + 8, nullptr, 10);
    const bool valid = month >= 1 && month <= 12 && year >= 1970 && day >= 1 && day <= 31;
    if (!valid) {
        if (date != 0) {
            Fail("an invalid file name has a date", 0, 0);
        }
        return;
    }
    if (year > 100000) {
        return;  // beyond what struct tm holds for timegm
    }
    struct tm broken {};
    broken.tm_year = static_cast<int>(year - 1900);
    broken.tm_mon = static_cast<int>(month - 1);
    broken.tm_mday = static_cast<int>(day);
    if (static_cast<int64_t>(timegm(&broken)) != date) {
        Fail("a file name's date differs from timegm's", 0, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> files = SplitFiles(data, size);

    std::ostringstream console;
    CArchiveReader reader(console);
    PlainReader plain;
    for (std::size_t n = 0; n < files.size(); ++n) {
        const int fileNumber = static_cast<int>(n);
        const int64_t date = kFirstFileDate + static_cast<int64_t>(n) * 86400;
        const std::vector<std::string> lines = GetlineLines(files[n]);
        if (!lines.empty()) {
            CheckFileNameDate(lines.front());
        }
        CArchiveFile file = CArchiveFile::fromText(files[n]);
        std::size_t next = 0;
        // Every block takes at least one line, and one more call sees the end.
        for (int block = 0; block <= static_cast<int>(lines.size()) + 1; ++block) {
            emulation_input chunk = PresetChunk(date);
            emulation_input expected = chunk;
            const emulation_input before = chunk;
            const int64_t secondsBefore = reader.lSec();
            const bool openBefore = reader.newBlock();
            console.str(std::string());
            std::string expectedConsole;

            const int count = reader.read_input_chunk(file, chunk);
            const int expectedCount = plain.read(lines, next, expected, expectedConsole);

            if (count != 0 && count != kChannelCount) {
                Fail("a block count other than 0 or 89", fileNumber, block);
            }
            if (count == 0) {
                if (std::memcmp(&chunk, &before, sizeof chunk) != 0) {
                    Fail("a result of 0 changed the chunk", fileNumber, block);
                }
                if (reader.lSec() != secondsBefore || reader.newBlock() != openBefore) {
                    Fail("a result of 0 changed the block state", fileNumber, block);
                }
            } else {
                for (int channel = 0; channel < kChannelCount; ++channel) {
                    if (std::memcmp(&chunk.m_values[channel], &before.m_values[channel], sizeof(double)) == 0) {
                        Fail("a closed block left a channel unwritten", fileNumber, block);
                    }
                }
                if (chunk.m_TimeStamp.tv_nsec != 0) {
                    Fail("a block's nanoseconds are not 0", fileNumber, block);
                }
                if (openBefore && chunk.m_TimeStamp.tv_sec !=
                                      static_cast<int64_t>(static_cast<uint64_t>(date) +
                                                           static_cast<uint64_t>(secondsBefore))) {
                    Fail("a block's time is not the file date plus its time line", fileNumber, block);
                }
            }
            if (count != expectedCount) {
                Fail("the block count differs from the plain reading", fileNumber, block);
            }
            if (std::memcmp(&chunk, &expected, sizeof chunk) != 0) {
                Fail("the chunk differs from the plain reading", fileNumber, block);
            }
            if (reader.lSec() != plain.seconds() || reader.newBlock() != plain.open()) {
                Fail("the block state differs from the plain reading", fileNumber, block);
            }
            if (console.str() != expectedConsole) {
                Fail("the console lines differ from the plain reading", fileNumber, block);
            }
            if (count < kChannelCount) {
                break;
            }
            if (block == static_cast<int>(lines.size()) + 1) {
                Fail("more blocks than lines", fileNumber, block);
            }
        }
        if (next != lines.size()) {
            Fail("the player stopped before the end of the file", fileNumber, 0);
        }
    }
    return 0;
}
