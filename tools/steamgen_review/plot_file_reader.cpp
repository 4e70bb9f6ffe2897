/*
 * Turns the text of a day's plot file into PlotFile blocks. The text is cut into line views, and
 * the first line must be START. A loop then walks the lines by index. A head line "t<n>;<time>"
 * opens a block, and its nine following lines must carry, in order, the tags ExpectedTag gives for
 * that generator; these tags are precomputed into a table. A block with a wrong line is logged in
 * problems, and the scan resumes at that line. END stops the scan and hands the rest of the file
 * to trailerPath and notes.
 */
#include "tools/steamgen_review/plot_file_reader.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

constexpr int kSteamgens = 4;
constexpr std::size_t kLinesPerBlock = 10;

// Fills value and says whether the whole text is one number. A nan or out-of-range result still
// passes, so a missing value is kept as NaN instead of the block being dropped.
bool ParseNumber(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    // The common case, a plain number, without strtod's locale work; "nan",
    // "-nan" and anything from_chars does not take whole go the long way.
    const char* last = text.data() + text.size();
    const std::from_chars_result fast = std::from_chars(text.data(), last, value);
    if (fast.ec == std::errc() && fast.ptr == last && std::isfinite(value)) {
        return true;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot take, so any trailing character, a space or a
    // stray letter, fails the whole value.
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

bool ParseBlockHead(std::string_view line, int& sg, std::string& timeText, double& second)
{
    // Example: "t3;123.5" gives sg 3 and second 123.5. The second character must be a digit
    // 1..kSteamgens and the semicolon must sit at index 2. A negative or non-finite second rejects
    // the line.
    if (line.size() < 4 || line[0] != 't' || line[2] != ';' || line[1] < '1' || line[1] > '0' + kSteamgens) {
        return false;
    }
    sg = line[1] - '0';
    timeText.assign(line.substr(3));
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
    // The lines as views into the text: a day's file has some 58,000.
    std::vector<std::string_view> lines;
    // Guesses the line count from the byte count. It only spares regrowth and does not limit how
    // many lines are taken.
    lines.reserve(text.size() / 16);
    {
        const std::string_view all(text);
        std::size_t start = 0;
        for (std::size_t end; (end = all.find('\n', start)) != std::string_view::npos; start = end + 1) {
            lines.push_back(all.substr(start, end - start));
        }
        // A last line without its line end was cut off while being written
        // (the service was killed): its value may be cut short too, so it
        // is left out.
    }
    file.blocks.reserve(lines.size() / kLinesPerBlock);
    if (lines.empty() || lines[0] != "START") {
        file.problems.push_back("line 1: not a plot file of the steam-generator module (no START)");
        return file;
    }
    file.started = true;
    // Built once per call, so the check of each line is a plain prefix compare. Index 0 of each
    // row is unused, because line k of a block is the k-th line after its head.
    std::string tags[kSteamgens][kLinesPerBlock];
    for (int n = 1; n <= kSteamgens; ++n) {
        for (std::size_t k = 1; k < kLinesPerBlock; ++k) {
            tags[n - 1][k] = ExpectedTag(n, k);
        }
    }

    // Index 0 is the START line; i always points at the first line not yet looked at.
    std::size_t i = 1;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (line == "END") {
            file.finished = true;
            // Of the lines after END, the first is the trailer path. The rest, minus the empty
            // ones, are notes.
            if (i + 1 < lines.size()) {
                file.trailerPath.assign(lines[i + 1]);
            }
            for (std::size_t k = i + 2; k < lines.size(); ++k) {
                if (!lines[k].empty()) {
                    file.notes.emplace_back(lines[k]);
                }
            }
            break;
        }
        PlotBlock block;
        if (!ParseBlockHead(line, block.sg, block.timeText, block.second)) {
            // A line that is not a head, such as stray text between blocks, is kept as a note;
            // empty lines are dropped.
            if (!line.empty()) {
                file.notes.emplace_back(line);
            }
            ++i;
            continue;
        }
        block.line = i + 1;
        // A block needs its head plus nine lines, i through i+9. With 58 lines and a head at i =
        // 50, 60 > 58, so the scan ends there.
        if (i + kLinesPerBlock > lines.size()) {
            file.problems.push_back("line " + std::to_string(block.line) + ": the last block (SG " +
                                    std::to_string(block.sg) + " at " + block.timeText +
                                    ") is cut off; left out");
            break;
        }
        bool whole = true;
        for (std::size_t k = 1; k < kLinesPerBlock && whole; ++k) {
            const std::string_view valueLine = lines[i + k];
            const std::string& tag = tags[block.sg - 1][k];
            PlotValue value;
            // The size check only makes room for the ';'. An empty value after it then fails in
            // ParseNumber.
            whole = valueLine.size() > tag.size() && valueLine.compare(0, tag.size(), tag) == 0 &&
                    valueLine[tag.size()] == ';';
            if (whole) {
                value.text.assign(valueLine.substr(tag.size() + 1));
                whole = ParseNumber(value.text, value.value);
            }
            if (!whole) {
                file.problems.push_back("line " + std::to_string(i + k + 1) + ": \"" + std::string(valueLine) + "\" where " +
                                        tag + ";<value> was due; the block of SG " + std::to_string(block.sg) +
                                        " at " + block.timeText + " is left out");
                // The bad line becomes the next candidate, so a head found where a value was due
                // starts its own block.
                i += k;  // go on looking for the next block from here
                break;
            }
            if (k == 1) {
                block.hotTemperature = value;
                continue;
            }
            PlotRow& row = block.rows[(k - 2) / 4];
            PlotValue* const slots[] = {&row.lateral, &row.squeezing, &row.rotation, &row.flag};
            *slots[(k - 2) % 4] = std::move(value);
        }
        // whole is still true only when all nine lines passed. After a break it is false, and i
        // has already been moved.
        if (whole) {
            file.blocks.push_back(std::move(block));
            i += kLinesPerBlock;
        }
    }
    return file;
}
