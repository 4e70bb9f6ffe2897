// The data file decoder against files built byte by byte from the layout:
// what it gives back from a whole file, and where it says a cut-off or
// foreign file stops making sense.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/steamgen_review/data_file_reader.h"

namespace {

class Bytes {
public:
    Bytes& text(const std::string& text)
    {
        m_bytes += text;
        return *this;
    }
    Bytes& i32(int32_t value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    Bytes& f64(double value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    std::size_t size() const { return m_bytes.size(); }
    const std::string& str() const { return m_bytes; }

private:
    std::string m_bytes;
};

// A movement block of SG 2 row 0 (task 3) with one registration at 52710
// (lateral 10.1 and squeezing 3.2) and two chart records, then a temperature
// block of the same row with one record.
Bytes WholeFile()
{
    Bytes file;
    file.text("14.03.2024");
    file.i32(3).i32(3).i32(3);                                  // type, number, count
    file.i32(1).i32(52710).i32(2).i32(1).f64(10.1).i32(2).f64(3.2);  // one registration, two pairs
    file.i32(2);                                                 // two records
    file.i32(52700).f64(1e-4).f64(0.5).f64(9.9);
    file.i32(52710).f64(-2e-4).f64(3.2).f64(10.1);
    file.i32(5).i32(3).i32(1);
    file.i32(0);
    file.i32(1).i32(86399).f64(281.25);
    return file;
}

TEST(DataFileReader, DecodesEveryBlockOfAWholeFile)
{
    const DecodedDataFile file = DecodeDataFile(WholeFile().str());
    EXPECT_EQ(file.date, "14.03.2024");
    ASSERT_EQ(file.blocks.size(), 2u);
    const DecodedBlock& movement = file.blocks[0];
    EXPECT_EQ(movement.type, 3);
    EXPECT_EQ(movement.number, 3);
    EXPECT_EQ(movement.offset, 10u);
    ASSERT_EQ(movement.residuals.size(), 1u);
    EXPECT_EQ(movement.residuals[0].time, 52710);
    EXPECT_EQ(movement.residuals[0].pairs,
              (std::vector<std::pair<int32_t, double>>{{kParameterLateral, 10.1}, {kParameterSqueezing, 3.2}}));
    ASSERT_EQ(movement.records.size(), 2u);
    EXPECT_EQ(movement.records[1].time, 52710);
    EXPECT_EQ(movement.records[1].values, (std::vector<double>{-2e-4, 3.2, 10.1}));
    const DecodedBlock& temperature = file.blocks[1];
    EXPECT_EQ(temperature.type, 5);
    ASSERT_EQ(temperature.records.size(), 1u);
    EXPECT_EQ(temperature.records[0].values, std::vector<double>{281.25});
}

TEST(DataFileReader, DateAloneIsAFileWithoutCharts)
{
    const DecodedDataFile file = DecodeDataFile("05.03.2012");
    EXPECT_EQ(file.date, "05.03.2012");
    EXPECT_TRUE(file.blocks.empty());
}

struct BadFile {
    const char* name;
    std::string bytes;
    std::size_t byte;      // where it stops making sense
    const char* reason;    // part of the message
};

void PrintTo(const BadFile& bad, std::ostream* os)
{
    *os << bad.name;
}

class DataFileReaderBad : public ::testing::TestWithParam<BadFile> {};

TEST_P(DataFileReaderBad, SaysAtWhichByteAndWhy)
{
    const BadFile& bad = GetParam();
    try {
        DecodeDataFile(bad.bytes);
        FAIL() << "decoded";
    } catch (const DataFileError& error) {
        EXPECT_EQ(error.byte(), bad.byte) << error.what();
        EXPECT_NE(std::string(error.what()).find(bad.reason), std::string::npos) << error.what();
        EXPECT_EQ(std::string(error.what()).rfind("at byte " + std::to_string(bad.byte) + ": ", 0), 0u);
    }
    // The partial decoding keeps the blocks before the problem.
    const DataFileDecoding partial = DecodeDataFilePartly(bad.bytes);
    EXPECT_FALSE(partial.complete);
    EXPECT_EQ(partial.errorByte, bad.byte);
}

std::string Cut(const Bytes& file, std::size_t size)
{
    return file.str().substr(0, size);
}

// Byte offsets in WholeFile(): header 10..21, registration count 22, the
// registration 26..57, record count 58, records 62..117, temperature block
// from 118 (type 118, number 122).
const BadFile kBadFiles[] = {
    {"Empty", "", 0, "empty file"},
    {"CutInsideTheDate", "14.03.20", 8, "truncated"},
    {"NoDateText", std::string("\x03\0\0\0\x01\0\0\0\x03\0\0\0", 12), 0, "date text"},
    {"CutInsideTheHeader", Cut(WholeFile(), 16), 14, "truncated: the file ends inside the task number"},
    {"CutInsideARegistration", Cut(WholeFile(), 40), 22, "registration count 1 needs"},
    {"CutInsideARecord", Cut(WholeFile(), 100), 58, "record count 2 needs"},
    {"CutInsideTheRecordCount", Cut(WholeFile(), 60), 58, "inside the record count"},
    {"CutInsideTheSecondBlock", Cut(WholeFile(), 124), 122, "inside the task number"},
    {"UnknownTaskType", Bytes().text("14.03.2024").i32(7).i32(1).i32(3).str(), 10, "task type 7"},
    {"CountOfValuesNotOfTheType", Bytes().text("14.03.2024").i32(3).i32(1).i32(4).str(), 18, "type 3 task with 4"},
    {"UnknownParameter",
     Bytes().text("14.03.2024").i32(3).i32(1).i32(3).i32(1).i32(100).i32(1).i32(7).f64(1.0).i32(0).str(), 34,
     "parameter index 7"},
    {"TimeOutsideADay", Bytes().text("14.03.2024").i32(5).i32(1).i32(1).i32(0).i32(1).i32(90000).f64(1.0).str(), 30,
     "90000 is not a second of a day"},
    {"NegativeRecordCount", Bytes().text("14.03.2024").i32(5).i32(1).i32(1).i32(0).i32(-1).str(), 26,
     "negative record count"},
};

INSTANTIATE_TEST_SUITE_P(Files, DataFileReaderBad, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(DataFileReader, PartialDecodingKeepsTheBlocksBeforeACut)
{
    const DataFileDecoding partial = DecodeDataFilePartly(Cut(WholeFile(), 124));
    EXPECT_TRUE(partial.dateRead);
    ASSERT_EQ(partial.file.blocks.size(), 1u);
    EXPECT_EQ(partial.file.blocks[0].records.size(), 2u);
}

}  // namespace
