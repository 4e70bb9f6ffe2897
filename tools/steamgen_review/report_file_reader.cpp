/*
 * Parses a movement report into the extremes and alarms it records. The first line must be the
 * title, or nothing is taken. Each later line is tried as an alarm line, then as a value line. A
 * line that is neither, and is not a known fixed line, is kept as a note. Both line kinds share
 * one code layout read by ParseCode, whose quantity digit maps back through CodeDigit; AlarmCode
 * builds the alarm form of the same code.
 */
#include "tools/steamgen_review/report_file_reader.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const char* const kTitle = "Отчет модуля перемещений:";
// The lines of the layout that carry no data.
const char* const kFixedLines[] = {
    "Зарегистрированные сигнализации:",
    "код\t\t\t\t\t  описание\t\t\t   ",
    "Зарегистрированные значения:",
    "код\t\t\t\t\t  время регистрации\t   макс/мин величина\t\tдопустимое значение\t  описание",
};
const char* const kNoTime = "0000.00.00_00:00:00";

bool QuantityOfDigit(int digit, ReportQuantity& quantity)
{
    // Reverses CodeDigit by searching its table; a digit not in the table fails the whole line.
    for (int q = 0; q < kReportQuantityCount; ++q) {
        if (CodeDigit(static_cast<ReportQuantity>(q)) == digit) {
            quantity = static_cast<ReportQuantity>(q);
            return true;
        }
    }
    return false;
}

// "20JEA<n>0<kind>9<r><digit>_XQ01" at the start of line; true with n, r and
// the quantity when it matches.
bool ParseCode(const std::string& line, const char* kind, int& sg, int& row, ReportQuantity& quantity)
{
    const std::string head = "20JEA";
    // Layout by index: 0..4 "20JEA", 5 generator, 6 '0', 7..9 kind, 10 row, 11 quantity digit,
    // 12..16 "_XQ01". For example, "20JEA30FG919_XQ01" gives SG 3, row 1 and digit 9, which is
    // lateral.
    if (line.size() < 17 || line.compare(0, 5, head) != 0 || line[6] != '0' || line.compare(7, 3, kind) != 0 ||
        line.compare(12, 5, "_XQ01") != 0) {
        return false;
    }
    sg = line[5] - '0';
    row = line[10] - '0';
    return sg >= 1 && sg <= 4 && (row == 0 || row == 1) && QuantityOfDigit(line[11] - '0', quantity);
}

bool ParseDouble(const std::string& text, double& value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // Fails on any character after the number, and on text where strtod cannot start a number.
    return *end == '\0';
}

// "<code> (макс)\t<time>\t\t<value padded to 25><limit padded to 25><description>"
bool ParseValueLine(const std::string& line, ReportFile& report)
{
    int sg = 0;
    int row = 0;
    ReportQuantity quantity = ReportQuantity::Lateral;
    if (!ParseCode(line, "FG9", sg, row, quantity)) {
        return false;
    }
    const std::string maxMark = " (макс)\t";
    const std::string minMark = " (мин)\t";
    // The mark follows the 17-character code and decides whether the extreme fills max or min.
    std::size_t at = 17;
    bool isMax = false;
    if (line.compare(at, maxMark.size(), maxMark) == 0) {
        isMax = true;
        at += maxMark.size();
    } else if (line.compare(at, minMark.size(), minMark) == 0) {
        at += minMark.size();
    } else {
        return false;
    }
    const std::size_t timeEnd = line.find("\t\t", at);
    if (timeEnd == std::string::npos) {
        return false;
    }
    ReportExtreme extreme;
    extreme.time = line.substr(at, timeEnd - at);
    // The value and the limit are the first two whitespace-separated words after the double tab;
    // the description after them is not read.
    std::istringstream numbers(line.substr(timeEnd + 2));
    if (!(numbers >> extreme.valueText >> extreme.limitText) || !ParseDouble(extreme.valueText, extreme.value) ||
        !ParseDouble(extreme.limitText, extreme.limit)) {
        return false;
    }
    // The entry is made by the first line for its generator, row and quantity. A second max, or
    // min, line for the same entry replaces the first.
    ReportRowExtremes& extremes = report.extremes[ExtremeKey{sg, row, quantity}];
    extremes.seen = true;
    (isMax ? extremes.max : extremes.min) = extreme;
    return true;
}

bool ParseAlarmLine(const std::string& line, ReportFile& report)
{
    ReportAlarmLine alarm;
    // The code must be followed by a tab; the whole text after it is kept as the alarm's text.
    if (!ParseCode(line, "EK9", alarm.sg, alarm.row, alarm.quantity) || line.size() < 18 || line[17] != '\t') {
        return false;
    }
    alarm.code = line.substr(0, 17);
    alarm.text = line.substr(18);
    report.alarms.push_back(alarm);
    return true;
}

}  // namespace

int CodeDigit(ReportQuantity quantity)
{
    // Same order as the names in QuantityName: lateral 9, squeezing 5, rotation 3, cold-nozzle
    // lateral 7, cold-nozzle longitudinal 6.
    static const int digits[kReportQuantityCount] = {9, 5, 3, 7, 6};
    return digits[static_cast<int>(quantity)];
}

const char* QuantityName(ReportQuantity quantity)
{
    static const char* const names[kReportQuantityCount] = {"lateral", "squeezing", "rotation",
                                                            "cold-nozzle lateral", "cold-nozzle longitudinal"};
    return names[static_cast<int>(quantity)];
}

const char* QuantityUnit(ReportQuantity quantity)
{
    return quantity == ReportQuantity::Rotation ? "rad" : "mm";
}

bool ReportExtreme::recorded() const
{
    return time != kNoTime;
}

std::string AlarmCode(int sg, int row, ReportQuantity quantity)
{
    // Same layout that ParseCode reads, with kind EK9. For example, SG 2, row 0 and squeezing give
    // "20JEA20EK905_XQ01".
    return "20JEA" + std::to_string(sg) + "0EK9" + std::to_string(row) + std::to_string(CodeDigit(quantity)) + "_XQ01";
}

ReportFile ReadReportFile(const std::string& text)
{
    ReportFile report;
    report.empty = text.empty();
    std::istringstream in(text);
    bool first = true;
    for (std::string line; std::getline(in, line); first = false) {
        if (first) {
            report.recognised = line == kTitle;
            if (!report.recognised) {
                break;  // not a movement report: nothing of it is taken
            }
            continue;
        }
        // Alarm lines are tried first. Their kind EK9 never matches a value line's FG9, so the
        // order does not change the result.
        if (line.empty() || ParseAlarmLine(line, report) || ParseValueLine(line, report)) {
            continue;
        }
        // Fixed lines, a repeated title included, must match exactly, tabs and padding spaces too,
        // or they end up as notes.
        bool fixed = line == kTitle;
        for (const char* known : kFixedLines) {
            fixed = fixed || line == known;
        }
        if (!fixed) {
            report.notes.push_back(line);
        }
    }
    return report;
}
