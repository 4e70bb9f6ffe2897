#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_REPORT_FILE_READER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_REPORT_FILE_READER_H

// Reads a day's movement report ("_KelvoM.kel", Russian, UTF-8): the alarm
// lines "20JEA<n>0EK9<r><digit>_XQ01<tab><text>" and the value lines
// "20JEA<n>0FG9<r><digit>_XQ01 (макс|мин)<tab><time><tab><tab><value>
// <limit><description>" of steam generator n = 1..4, row r = 0, 1. The digit
// names the quantity: 9 lateral displacement, 5 squeezing, 3 rotation, 7 and
// 6 the cold-nozzle components. Two of the alarm texts begin with a Latin
// "C", so alarms are recognised by their codes, never by their words.

#include <map>
#include <string>
#include <tuple>
#include <vector>

// The report's quantities in the order of its value lines.
enum class ReportQuantity { Lateral, Squeezing, Rotation, ColdLateral, ColdLongitudinal };
constexpr int kReportQuantityCount = 5;

int CodeDigit(ReportQuantity quantity);
// Short name and unit for tables: "lateral", "mm".
const char* QuantityName(ReportQuantity quantity);
const char* QuantityUnit(ReportQuantity quantity);

struct ReportExtreme {
    std::string time;       // report time YYYY.MM.DD_HH:MM:SS, "0000.00.00_00:00:00" for none
    std::string valueText;  // as written
    double value = 0.0;
    std::string limitText;  // the permissible value as written
    double limit = 0.0;
    bool recorded() const;  // a value was registered in the period
};

struct ReportRowExtremes {
    bool seen = false;
    ReportExtreme max;
    ReportExtreme min;
};

// Key: steam generator 1..4, row 0..1, quantity.
using ExtremeKey = std::tuple<int, int, ReportQuantity>;

struct ReportAlarmLine {
    int sg = 0;
    int row = 0;
    ReportQuantity quantity = ReportQuantity::Lateral;
    std::string code;  // 20JEA<n>0EK9<r><digit>_XQ01
    std::string text;
};

struct ReportFile {
    bool empty = true;   // no byte at all: the day's report was never written
    bool recognised = false;  // begins with the report's title line; else nothing is read
    std::vector<ReportAlarmLine> alarms;
    std::map<ExtremeKey, ReportRowExtremes> extremes;
    std::vector<std::string> notes;  // lines besides the report's layout, as they are
};

ReportFile ReadReportFile(const std::string& text);

// "20JEA20EK909_XQ01": the alarm code of a monitored quantity of a row.
std::string AlarmCode(int sg, int row, ReportQuantity quantity);

#endif
