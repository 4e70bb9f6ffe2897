#ifndef STEAMGEN_TESTS_STEAMGEN_DATA_FILE_READER_H
#define STEAMGEN_TESTS_STEAMGEN_DATA_FILE_READER_H

// Decodes a day's "_KelvoM.dat" file the way a plotting program reads it:
// the ten-character date text, then day-data blocks in host byte order
// (type, number, count of values, the result block of the type, record
// count, records of a time and count-of-values doubles). Written from the
// file layout alone, independently of the writers under test.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

struct DecodedResidual {
    int32_t time = 0;
    std::vector<std::pair<int32_t, double>> pairs;  // (parameter, value); type 5: (0, value)
};

struct DecodedRecord {
    int32_t time = 0;
    std::vector<double> values;
};

struct DecodedBlock {
    int32_t type = 0;
    int32_t number = 0;
    int32_t count = 0;
    std::vector<DecodedResidual> residuals;
    std::vector<DecodedRecord> records;
};

struct DecodedDataFile {
    std::string date;
    std::vector<DecodedBlock> blocks;
};

class DataFileCursor {
public:
    explicit DataFileCursor(const std::string& bytes) : m_bytes(bytes) {}
    bool atEnd() const { return m_position == m_bytes.size(); }
    template <typename T>
    T take()
    {
        if (m_bytes.size() - m_position < sizeof(T)) {
            throw std::runtime_error("data file truncated at byte " + std::to_string(m_position));
        }
        T value;
        std::memcpy(&value, m_bytes.data() + m_position, sizeof(T));
        m_position += sizeof(T);
        return value;
    }
    std::string takeText(std::size_t size)
    {
        if (m_bytes.size() - m_position < size) {
            throw std::runtime_error("data file shorter than its date text");
        }
        std::string text = m_bytes.substr(m_position, size);
        m_position += size;
        return text;
    }

private:
    const std::string& m_bytes;
    std::size_t m_position = 0;
};

// Throws std::runtime_error on a truncated file or an unknown block type.
inline DecodedDataFile DecodeDataFile(const std::string& bytes)
{
    DataFileCursor cursor(bytes);
    DecodedDataFile file;
    file.date = cursor.takeText(10);  // DD.MM.YYYY, no line end
    while (!cursor.atEnd()) {
        DecodedBlock block;
        block.type = cursor.take<int32_t>();
        block.number = cursor.take<int32_t>();
        block.count = cursor.take<int32_t>();
        const int32_t residualCount = cursor.take<int32_t>();
        for (int32_t i = 0; i < residualCount; ++i) {
            DecodedResidual residual;
            residual.time = cursor.take<int32_t>();
            if (block.type == 3) {
                const int32_t pairCount = cursor.take<int32_t>();
                for (int32_t p = 0; p < pairCount; ++p) {
                    const int32_t parameter = cursor.take<int32_t>();
                    residual.pairs.emplace_back(parameter, cursor.take<double>());
                }
            } else if (block.type == 5) {
                residual.pairs.emplace_back(0, cursor.take<double>());
            } else {
                throw std::runtime_error("unexpected block type " + std::to_string(block.type));
            }
            block.residuals.push_back(residual);
        }
        const int32_t recordCount = cursor.take<int32_t>();
        for (int32_t i = 0; i < recordCount; ++i) {
            DecodedRecord record;
            record.time = cursor.take<int32_t>();
            for (int32_t v = 0; v < block.count; ++v) {
                record.values.push_back(cursor.take<double>());
            }
            block.records.push_back(record);
        }
        file.blocks.push_back(block);
    }
    return file;
}

#endif
