#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_DATA_FILE_READER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_DATA_FILE_READER_H

// Decodes a day's "_KelvoM.dat" file the way a plotting program reads it:
// the ten-character date text DD.MM.YYYY (no line end), then day-data blocks
// in host byte order, 32-bit integers and IEEE-754 doubles with no gaps:
//
//   type (4), number (4), count of values (4),
//   result block: count (4), then per registration
//     type 3 (movement):    time (4), pair count (4), pairs of parameter (4) and value (8)
//     type 5 (temperature): time (4), value (8)
//   record count (4), then per record: time (4) and count-of-values doubles.
//
// Written from the file layout alone, independently of the service's writers,
// so that tests of those writers can use it as their reference.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Task types the steam-generator module writes, with their count of values:
// the movement chart {angle of rotation, squeezing, lateral displacement} and
// the hot-leg temperature chart.
constexpr int32_t kMovementTaskType = 3;
constexpr int32_t kTemperatureTaskType = 5;
constexpr int32_t kMovementValueCount = 3;
constexpr int32_t kTemperatureValueCount = 1;

// Parameter index of a movement registration (the order in which the service
// tests the limits), and the value index of a movement chart record.
enum MovementParameter : int32_t { kParameterRotation = 0, kParameterLateral = 1, kParameterSqueezing = 2 };
enum MovementValue : int { kValueRotation = 0, kValueSqueezing = 1, kValueLateral = 2 };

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
    std::size_t offset = 0;  // byte at which the block starts
};

struct DecodedDataFile {
    std::string date;  // DD.MM.YYYY
    std::vector<DecodedBlock> blocks;
};

// Where and why a data file stops making sense. byte() is the offset of the
// first byte that could not be taken as what the layout says comes there.
class DataFileError : public std::runtime_error {
public:
    DataFileError(std::size_t byte, const std::string& reason);
    std::size_t byte() const { return m_byte; }
    const std::string& reason() const { return m_reason; }

private:
    std::size_t m_byte;
    std::string m_reason;
};

// The whole file. Throws DataFileError when it is truncated or is not a data
// file of the steam-generator module: no date text, a task type other than 3
// or 5, a count of values that does not belong to the type, a registration
// with an unknown parameter or more pairs than parameters, a time outside a
// day, or counts that need more bytes than the file holds.
DecodedDataFile DecodeDataFile(const std::string& bytes);

// The same, but keeps what came before a problem: the date and every block
// decoded completely. complete is false when the file stops making sense;
// errorByte and error then say where and why.
struct DataFileDecoding {
    DecodedDataFile file;
    bool complete = true;
    bool dateRead = false;
    std::size_t errorByte = 0;
    std::string error;
};
DataFileDecoding DecodeDataFilePartly(const std::string& bytes);

#endif
