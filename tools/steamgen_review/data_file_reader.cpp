/*
 * Decodes the data file with a Cursor that walks the byte string, taking fixed-size values and
 * throwing DataFileError with the offset of the failing item. TakeBlock reads the block header,
 * then its registrations through the type-specific readers, then its records. It checks each count
 * against the bytes left before looping. DecodeDataFilePartly catches the first error and keeps
 * the date and the blocks finished before it; DecodeDataFile throws that error again when decoding
 * stopped early.
 */
#include "tools/steamgen_review/data_file_reader.h"

#include <cctype>
#include <cstring>

namespace {

constexpr std::size_t kDateTextSize = 10;  // DD.MM.YYYY
// A registration holds at most one pair per monitored parameter.
constexpr int32_t kMaxPairs = 3;
// Seconds of day: 0..86399, and 86400 on a leap second.
constexpr int32_t kLastTimeOfDay = 86400;

// Holds a reference to the bytes, so the string must outlive the Cursor; the position only moves
// forward.
class Cursor {
public:
    explicit Cursor(const std::string& bytes) : m_bytes(bytes) {}

    bool atEnd() const { return m_position == m_bytes.size(); }
    std::size_t position() const { return m_position; }
    std::size_t remaining() const { return m_bytes.size() - m_position; }

    // what: the name of the item in the layout, for the message.
    template <typename T>
    T take(const char* what)
    {
        if (remaining() < sizeof(T)) {
            throw DataFileError(m_position, std::string("truncated: the file ends inside the ") + what + " (" +
                                                std::to_string(remaining()) + " of " + std::to_string(sizeof(T)) +
                                                " bytes there)");
        }
        T value;
        // memcpy avoids unaligned reads, and values are taken in host byte order as the layout
        // states.
        std::memcpy(&value, m_bytes.data() + m_position, sizeof(T));
        m_position += sizeof(T);
        return value;
    }

    // A count read at `at` that announces items of at least itemSize bytes
    // each must fit in what is left.
    void checkCount(int32_t count, std::size_t itemSize, std::size_t at, const char* what) const
    {
        if (count < 0) {
            throw DataFileError(at, std::string("not a data file of the steam-generator module: negative ") + what +
                                        " " + std::to_string(count));
        }
        // Dividing remaining by itemSize keeps count * itemSize from overflowing in the test: 10
        // items of 12 bytes with 100 left gives 10 > 8, so the file is truncated.
        if (static_cast<std::size_t>(count) > remaining() / itemSize) {
            throw DataFileError(at, std::string("truncated: ") + what + " " + std::to_string(count) + " needs at least " +
                                        std::to_string(count * itemSize) + " bytes, the file has " +
                                        std::to_string(remaining()) + " more");
        }
    }

    std::string takeDate()
    {
        // Checked first so that an empty file gets its own message instead of a truncation at byte
        // 0.
        if (m_bytes.empty()) {
            throw DataFileError(0, "empty file: not even the date text DD.MM.YYYY");
        }
        for (std::size_t i = 0; i < kDateTextSize; ++i) {
            if (i >= m_bytes.size()) {
                throw DataFileError(i, "truncated: the file ends inside the date text DD.MM.YYYY");
            }
            const char c = m_bytes[i];
            const bool dot = i == 2 || i == 5;
            // Positions 2 and 5 must be dots and the others digits; the values of day, month and
            // year are not checked.
            if (dot ? c != '.' : !std::isdigit(static_cast<unsigned char>(c))) {
                throw DataFileError(i, "not a data file of the steam-generator module: it does not begin with a date "
                                       "text DD.MM.YYYY");
            }
        }
        m_position = kDateTextSize;
        return m_bytes.substr(0, kDateTextSize);
    }

private:
    const std::string& m_bytes;
    std::size_t m_position = 0;
};

int32_t TakeTime(Cursor& cursor, const char* what)
{
    const std::size_t at = cursor.position();
    const int32_t time = cursor.take<int32_t>(what);
    // 86400 is allowed for a leap second; negative or larger values mean the bytes do not follow
    // this layout.
    if (time < 0 || time > kLastTimeOfDay) {
        throw DataFileError(at, std::string("not a data file of the steam-generator module: ") + what + " " +
                                    std::to_string(time) + " is not a second of a day");
    }
    return time;
}

DecodedResidual TakeMovementResidual(Cursor& cursor)
{
    DecodedResidual residual;
    residual.time = TakeTime(cursor, "registration time");
    const std::size_t at = cursor.position();
    const int32_t pairCount = cursor.take<int32_t>("pair count");
    // Zero pairs is rejected, as are more than kMaxPairs.
    if (pairCount < 1 || pairCount > kMaxPairs) {
        throw DataFileError(at, "not a data file of the steam-generator module: a registration with " +
                                    std::to_string(pairCount) + " pairs (1 to 3 expected)");
    }
    for (int32_t p = 0; p < pairCount; ++p) {
        const std::size_t parameterAt = cursor.position();
        const int32_t parameter = cursor.take<int32_t>("parameter index");
        if (parameter < kParameterRotation || parameter > kParameterSqueezing) {
            throw DataFileError(parameterAt, "not a data file of the steam-generator module: parameter index " +
                                                 std::to_string(parameter) + " (0 to 2 expected)");
        }
        residual.pairs.emplace_back(parameter, cursor.take<double>("registered value"));
    }
    return residual;
}

DecodedResidual TakeTemperatureResidual(Cursor& cursor)
{
    DecodedResidual residual;
    residual.time = TakeTime(cursor, "registration time");
    // Type 5 carries no parameter index, so 0 is stored to give it the same pair shape as type 3.
    residual.pairs.emplace_back(0, cursor.take<double>("registered value"));
    return residual;
}

DecodedBlock TakeBlock(Cursor& cursor)
{
    DecodedBlock block;
    block.offset = cursor.position();
    block.type = cursor.take<int32_t>("task type");
    if (block.type != kMovementTaskType && block.type != kTemperatureTaskType) {
        throw DataFileError(block.offset, "not a data file of the steam-generator module: task type " +
                                              std::to_string(block.type) + " (3 or 5 expected)");
    }
    block.number = cursor.take<int32_t>("task number");
    const std::size_t countAt = cursor.position();
    block.count = cursor.take<int32_t>("count of values");
    const int32_t expectedCount = block.type == kMovementTaskType ? kMovementValueCount : kTemperatureValueCount;
    if (block.count != expectedCount) {
        throw DataFileError(countAt, "not a data file of the steam-generator module: a type " +
                                         std::to_string(block.type) + " task with " + std::to_string(block.count) +
                                         " values (" + std::to_string(expectedCount) + " expected)");
    }

    const std::size_t residualsAt = cursor.position();
    const int32_t residualCount = cursor.take<int32_t>("registration count");
    // The smallest registration: a time and one value (type 5), or a time,
    // a pair count and one pair (type 3).
    const std::size_t smallestResidual = block.type == kMovementTaskType ? 4 + 4 + 4 + 8 : 4 + 8;
    cursor.checkCount(residualCount, smallestResidual, residualsAt, "registration count");
    for (int32_t i = 0; i < residualCount; ++i) {
        block.residuals.push_back(block.type == kMovementTaskType ? TakeMovementResidual(cursor)
                                                                  : TakeTemperatureResidual(cursor));
    }

    const std::size_t recordsAt = cursor.position();
    const int32_t recordCount = cursor.take<int32_t>("record count");
    // A record is a 4-byte time plus count doubles: 28 bytes for type 3 and 12 for type 5. The
    // check comes before reserve, so a huge count never allocates.
    cursor.checkCount(recordCount, 4 + 8 * static_cast<std::size_t>(block.count), recordsAt, "record count");
    block.records.reserve(static_cast<std::size_t>(recordCount));
    for (int32_t i = 0; i < recordCount; ++i) {
        DecodedRecord record;
        record.time = TakeTime(cursor, "record time");
        for (int32_t v = 0; v < block.count; ++v) {
            record.values.push_back(cursor.take<double>("record value"));
        }
        block.records.push_back(std::move(record));
    }
    return block;
}

}  // namespace

DataFileError::DataFileError(std::size_t byte, const std::string& reason)
    : std::runtime_error("at byte " + std::to_string(byte) + ": " + reason), m_byte(byte), m_reason(reason)
{
}

DataFileDecoding DecodeDataFilePartly(const std::string& bytes)
{
    DataFileDecoding decoding;
    Cursor cursor(bytes);
    try {
        // When complete is false, dateRead tells the caller whether the date was still taken.
        decoding.file.date = cursor.takeDate();
        decoding.dateRead = true;
        // There is no block count: blocks are read until the bytes end exactly, so any trailing
        // bytes must form a whole block.
        while (!cursor.atEnd()) {
            decoding.file.blocks.push_back(TakeBlock(cursor));
        }
    } catch (const DataFileError& error) {
        decoding.complete = false;
        decoding.errorByte = error.byte();
        decoding.error = error.reason();
    }
    return decoding;
}

DecodedDataFile DecodeDataFile(const std::string& bytes)
{
    DataFileDecoding decoding = DecodeDataFilePartly(bytes);
    if (!decoding.complete) {
        // Built from the stored offset and reason, so what() reads the same as the first throw.
        throw DataFileError(decoding.errorByte, decoding.error);
    }
    return std::move(decoding.file);
}
