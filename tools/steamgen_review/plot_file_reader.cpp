#include "tools/steamgen_review/plot_file_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

constexpr int kSteamgens = 4;
constexpr std::size_t kLinesPerBlock = 10;

bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    if (*end != '\0') {
        return false;
    }
    // "nan" and "-nan" are how the stream writes a missing value.
    return errno == 0 || errno == ERANGE;
}

// The tag of line i (1..9) of the block of steam generator n.
std::string ExpectedTag(int n, std::size_t i)
{
    const std::string sg = std::to_string(n);
    if (i == 1) {
        return "20JEC" + sg + "1FT901_XQ01";
    }
    const std::size_t r = (i - 2) / 4;
    static const char* const kinds[] = {"0FG9%9", "0FG9%5", "0FG9%3", "0ZZ9%1"};
    std::string kind = kinds[(i - 2) % 4];
    kind.replace(kind.find('%'), 1, std::to_string(r));
    return "20JEA" + sg + kind + "_XQ01";
}

bool ParseBlockHead(const std::string& line, int& sg, std::string& timeText, double& second)
{
    if (line.size() < 4 || line[0] != 't' || line[2] != ';' || line[1] < '1' || line[1] > '0' + kSteamgens) {
        return false;
    }
    sg = line[1] - '0';
    timeText = line.substr(3);
    return ParseNumber(timeText, second) && std::isfinite(second) && second >= 0.0;
}

}  // namespace

PlotFile ReadPlotFile(const std::string& text)
{
    PlotFile file;
    file.empty = text.empty();
    if (file.empty) {
        return file;
    }
    std::vector<std::string> lines;
    {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        // A last line without its line end was cut off while being written
        // (the service was killed): its value may be cut short too.
        if (text.back() != '\n') {
            lines.pop_back();
        }
    }
    if (lines.empty() || lines[0] != "START") {
        file.problems.push_back("line 1: not a plot file of the steam-generator module (no START)");
        return file;
    }
    file.started = true;

    std::size_t i = 1;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        if (line == "END") {
            file.finished = true;
            if (i + 1 < lines.size()) {
                file.trailerPath = lines[i + 1];
            }
            for (std::size_t k = i + 2; k < lines.size(); ++k) {
                if (!lines[k].empty()) {
                    file.notes.push_back(lines[k]);
                }
            }
            break;
        }
        PlotBlock block;
        if (!ParseBlockHead(line, block.sg, block.timeText, block.second)) {
            if (!line.empty()) {
                file.notes.push_back(line);
            }
            ++i;
            continue;
        }
        block.line = i + 1;
        if (i + kLinesPerBlock > lines.size()) {
            file.problems.push_back("line " + std::to_string(block.line) + ": the last block (SG " +
                                    std::to_string(block.sg) + " at " + block.timeText +
                                    ") is cut off; left out");
            break;
        }
        bool whole = true;
        for (std::size_t k = 1; k < kLinesPerBlock && whole; ++k) {
            const std::string& valueLine = lines[i + k];
            const std::string tag = ExpectedTag(block.sg, k);
            PlotValue value;
            whole = valueLine.compare(0, tag.size() + 1, tag + ";") == 0;
            if (whole) {
                value.text = valueLine.substr(tag.size() + 1);
                whole = ParseNumber(value.text, value.value);
            }
            if (!whole) {
                file.problems.push_back("line " + std::to_string(i + k + 1) + ": \"" + valueLine + "\" where " +
                                        tag + ";<value> was due; the block of SG " + std::to_string(block.sg) +
                                        " at " + block.timeText + " is left out");
                i += k;  // go on looking for the next block from here
                break;
            }
            if (k == 1) {
                block.hotTemperature = value;
                continue;
            }
            PlotRow& row = block.rows[(k - 2) / 4];
            PlotValue* const slots[] = {&row.lateral, &row.squeezing, &row.rotation, &row.flag};
            *slots[(k - 2) % 4] = value;
        }
        if (whole) {
            file.blocks.push_back(block);
            i += kLinesPerBlock;
        }
    }
    return file;
}
