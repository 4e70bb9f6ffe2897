// The CSV tables of a real emulation against the service's own files: every
// plot block's digits, every double of the data file to the bit, each line
// under its own date; and the service's folder left as it was.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/emulation_run.h"
#include "support/test_support.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/review_tables.h"

namespace {

// The compact story (both days, every kind of event) at a record every 10 s.
constexpr int kStep = 10;
// Upper limit handed to RunSynthesizedEmulation for the whole emulation of the story.
constexpr double kEmulationTimeout = 600.0;

using Table = std::vector<std::vector<std::string>>;

// Splits one CSV line on every comma, with no quoting. An empty line gives no cells at all, and
// "a,,b" gives three cells with an empty middle.
std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, ',')) {
        cells.push_back(cell);
    }
    // std::getline drops the empty field after a final comma, so "a,b," would give only two cells;
    // this restores the third, empty one so that a line keeps its column count when its last cells
    // are blank.
    if (!line.empty() && line.back() == ',') {
        cells.push_back("");
    }
    return cells;
}

// The header and the lines of one day (first column the date).
Table ReadCsv(const std::string& path, const std::string& date)
{
    Table table;
    std::istringstream lines(ReadFile(path));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells = SplitCsv(line);
        // The first line is always kept as the header; after that only lines whose first cell
        // equals the date are kept, so row 0 is the header and the rest belong to that one day.
        if (table.empty() || cells[0] == date) {
            table.push_back(cells);
        }
    }
    return table;
}

// Plot file: (plot time, SG) -> the nine value texts of the block, in file
// order (temperature, then per row lateral, squeezing, rotation, flag).
std::map<std::pair<std::string, int>, std::vector<std::string>> PlotBlocks(const std::string& text)
{
    std::map<std::pair<std::string, int>, std::vector<std::string>> blocks;
    std::istringstream lines(text);
    std::vector<std::string>* block = nullptr;
    for (std::string line; std::getline(lines, line);) {
        // A block header such as "t2;52800" starts a block: the digit after 't' is the SG and the
        // text after position 3 is the plot time, giving the key {"52800", 2}. A repeated header
        // appends to the same block.
        if (line.size() > 3 && line[0] == 't' && line[2] == ';') {
            block = &blocks[{line.substr(3), line[1] - '0'}];
        } else if (block != nullptr && line.find(';') != std::string::npos) {
            // Each following line with a ';' adds the text after its first ';' to the current
            // block. Any other line closes the block.
            block->push_back(line.substr(line.find(';') + 1));
        } else {
            block = nullptr;
        }
    }
    return blocks;
}

// The ISO 8601 time of a second of the day three hours east of UTC.
std::string IsoOf(const std::string& date, int second)
{
    // For example, date "2024-03-14" and second 52680 give 14, 878 % 60 = 38 and 0, so the result
    // is "2024-03-14T14:38:00+03:00".
    char text[40];
    std::snprintf(text, sizeof(text), "%sT%02d:%02d:%02d+03:00", date.c_str(), second / 3600, second / 60 % 60,
                  second % 60);
    return text;
}

// Passes only when the CSV text parses back to exactly the same 64-bit pattern. This means the CSV
// must carry enough digits to round-trip the double, and 0.0 and -0.0 count as different.
bool SameBits(const std::string& text, double value)
{
    const double read = std::strtod(text.c_str(), nullptr);
    return std::memcmp(&read, &value, sizeof(double)) == 0;
}

// Path, size and modification time of everything below a folder.
std::set<std::string> Snapshot(const std::string& folder)
{
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        ::stat(entry.path().c_str(), &status);
        // The nanosecond modification time is part of each entry, so rewriting a file makes the
        // sets differ even if its size stays the same.
        entries.insert(entry.path().string() + " " + std::to_string(status.st_size) + " " +
                       std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec));
    }
    return entries;
}

int Review(std::vector<std::string> args, std::string& out, std::string& err)
{
    args.insert(args.begin(), "steamgen_review");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    argv.push_back(nullptr);
    std::ostringstream outStream;
    std::ostringstream errStream;
    // The review runs in-process with string streams in place of stdout and stderr, so its
    // messages can be shown when an assertion fails.
    const int status = ReviewMain(static_cast<int>(args.size()), argv.data(), outStream, errStream);
    out = outStream.str();
    err = errStream.str();
    return status;
}

TEST(ReviewTables, CsvHoldsThePlotFilesDigitsAndTheDataFilesBits)
{
    TempDir dir;
    ScopedQueueNames queues;
    // Runs the "compact" story with a record every kStep seconds. The service writes into dir's
    // "output" folder, and the review is then pointed at that folder.
    const EmulationRun run = RunSynthesizedEmulation(dir.path(), "compact", kStep, kEmulationTimeout);
    ASSERT_TRUE(run.ok) << run.failure;
    const std::string output = dir.file("output");
    const std::set<std::string> before = Snapshot(output);

    std::string out;
    std::string err;
    ScopedTimeZone zone("MSK-3");  // the review reads the files as a service three hours east of UTC wrote them
    ASSERT_EQ(Review({"--csv", dir.file("tables"), output}, out, err), kReviewSuccess) << err;
    EXPECT_EQ(Snapshot(output), before) << "the service's folder is only read";

    std::size_t blocksCompared = 0;
    std::size_t chartValuesCompared = 0;
    for (const char* day : {"14", "15"}) {
        const std::string prefix = std::string("qrm2_2024_03_") + day;
        const std::string date = std::string("2024-03-") + day;
        SCOPED_TRACE(prefix);

        const auto blocks = PlotBlocks(ReadFile(output + "/" + prefix + ".sgplot"));
        const Table minutes = ReadCsv(dir.file("tables/minutes.csv"), date);
        ASSERT_GT(minutes.size(), 1u);
        const std::vector<std::string>& header = minutes[0];
        // 38 columns: date and time, then nine per SG for four SGs. Column 37 is therefore the
        // last flag, SG 4 row 1.
        ASSERT_EQ(header.size(), 2u + 4 * 9);
        EXPECT_EQ(header[0], "date");
        EXPECT_EQ(header[1], "time");
        EXPECT_EQ(header[2], "sg1_hot_temperature_degC");
        EXPECT_EQ(header[3], "sg1_row0_lateral_mm");
        EXPECT_EQ(header[37], "sg4_row1_correct");
        std::set<std::string> times;
        for (const auto& entry : blocks) {
            times.insert(entry.first.first);
        }
        // Plot times are counted once across all four SGs, because one CSV line holds every SG of
        // a minute.
        EXPECT_EQ(minutes.size() - 1, times.size()) << "one line per plot minute";
        for (std::size_t i = 1; i < minutes.size(); ++i) {
            const std::vector<std::string>& line = minutes[i];
            ASSERT_EQ(line.size(), header.size()) << i;
            // 2024-03-14T14:38:00+03:00: the plot time is the second of the day.
            ASSERT_EQ(line[1].size(), 25u) << line[1];
            EXPECT_EQ(line[1].substr(0, 11), date + "T");
            EXPECT_EQ(line[1].substr(19), "+03:00");
            const int second = std::stoi(line[1].substr(11, 2)) * 3600 + std::stoi(line[1].substr(14, 2)) * 60 +
                               std::stoi(line[1].substr(17, 2));
            for (int sg = 1; sg <= 4; ++sg) {
                auto block = blocks.find({std::to_string(second), sg});
                // SG n owns columns 2 + 9(n-1) up to 2 + 9n; for example SG 2 owns columns 11 to
                // 19.
                const std::vector<std::string> cells(line.begin() + 2 + 9 * (sg - 1), line.begin() + 2 + 9 * sg);
                // An SG with no block at that plot time must leave all nine of its cells empty.
                if (block == blocks.end()) {
                    EXPECT_EQ(cells, std::vector<std::string>(9, "")) << line[1] << " SG " << sg;
                    continue;
                }
                // Doubles as doubles (the file's digits, "280" as "280.0"),
                // flags as integers.
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    // In block order (temperature, then lateral, squeezing, rotation and flag for
                    // row 0 and again for row 1), cells 4 and 8 are the two flags. They are
                    // compared verbatim; every other cell must equal CsvNumberText of the file's
                    // digits.
                    const bool flag = c == 4 || c == 8;
                    EXPECT_EQ(cells[c], flag ? block->second[c] : CsvNumberText(block->second[c]))
                        << line[1] << " SG " << sg << " column " << c;
                    if (!flag && !cells[c].empty()) {
                        // A non-empty number cell must contain '.' or an exponent, so that a tool
                        // reading the table sees a floating-point value.
                        EXPECT_NE(cells[c].find_first_of(".e"), std::string::npos) << cells[c];
                    }
                }
                ++blocksCompared;
            }
        }

        const DecodedDataFile data = DecodeDataFile(ReadFile(output + "/qrm2_2024_03/" + prefix + "_KelvoM.dat"));
        const Table movement = ReadCsv(dir.file("tables/movement_chart.csv"), date);
        const Table temperature = ReadCsv(dir.file("tables/temperature_chart.csv"), date);
        const Table registrations = ReadCsv(dir.file("tables/registrations.csv"), date);
        EXPECT_EQ(movement[0], (std::vector<std::string>{"date", "time", "run", "sg", "row", "rotation_rad",
                                                         "squeezing_mm", "lateral_mm"}));
        std::size_t movementLine = 1;
        std::size_t temperatureLine = 1;
        std::size_t registrationLine = 1;
        for (const DecodedBlock& block : data.blocks) {
            // Block numbers 1 to 8 map two to an SG: number 3 gives SG 2, row 0, and number 4
            // gives SG 2, row 1.
            const std::string sg = std::to_string((block.number - 1) / 2 + 1);
            const std::string row = std::to_string((block.number - 1) % 2);
            // Type 3 blocks go to the movement chart and every other type to the temperature
            // chart. Each table has its own cursor, so the CSV lines must follow the data file's
            // record order.
            const Table& table = block.type == 3 ? movement : temperature;
            std::size_t& next = block.type == 3 ? movementLine : temperatureLine;
            for (const DecodedRecord& record : block.records) {
                ASSERT_LT(next, table.size());
                const std::vector<std::string>& line = table[next++];
                // Five leading cells (date, time, run, sg, row) come before the record's values.
                ASSERT_EQ(line.size(), 5 + record.values.size());
                EXPECT_EQ(line[3], sg);
                EXPECT_EQ(line[4], row);
                EXPECT_EQ(line[1], IsoOf(date, record.time));
                for (std::size_t v = 0; v < record.values.size(); ++v) {
                    EXPECT_TRUE(SameBits(line[5 + v], record.values[v])) << line[5 + v];
                    ++chartValuesCompared;
                }
            }
            // Only movement blocks carry residuals, and each parameter/value pair must become one
            // registration line, in order.
            if (block.type != 3) {
                continue;
            }
            for (const DecodedResidual& residual : block.residuals) {
                for (const auto& [parameter, value] : residual.pairs) {
                    ASSERT_LT(registrationLine, registrations.size());
                    const std::vector<std::string>& line = registrations[registrationLine++];
                    EXPECT_EQ(line[3], sg);
                    EXPECT_EQ(line[1], IsoOf(date, residual.time));
                    EXPECT_EQ(line[5], std::to_string(parameter));
                    EXPECT_TRUE(SameBits(line[7], value)) << line[7];
                }
            }
        }
        // The cursors must reach the end of each table exactly, so the CSV may hold no line
        // without a matching record.
        EXPECT_EQ(movementLine, movement.size());
        EXPECT_EQ(temperatureLine, temperature.size());
        EXPECT_EQ(registrationLine, registrations.size());
    }
    // These lower bounds keep the test from passing on empty or almost empty tables.
    EXPECT_GT(blocksCompared, 200u);
    EXPECT_GT(chartValuesCompared, 500u);
}

}  // namespace
