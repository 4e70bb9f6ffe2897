#ifndef STEAMGEN_TESTS_TOOLS_STEAMGEN_REVIEW_OUTPUT_FOLDER_FIXTURE_H
#define STEAMGEN_TESTS_TOOLS_STEAMGEN_REVIEW_OUTPUT_FOLDER_FIXTURE_H

// Small output folders of the service written by hand, in the layout the
// service writes: plot blocks, movement report lines and data file bytes.

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace fixture {

struct RowValues {
    std::string lateral = "0.5";
    std::string squeezing = "0.1";
    std::string rotation = "1e-05";
    std::string flag = "1";
};

// The ten lines of one plot block of SG n at the plot time.
inline std::string PlotBlock(int n, const std::string& time, const RowValues& row0 = {}, const RowValues& row1 = {},
                             const std::string& temperature = "280")
{
    const std::string sg = std::to_string(n);
    std::string block = "t" + sg + ";" + time + "\n20JEC" + sg + "1FT901_XQ01;" + temperature + "\n";
    const RowValues* rows[] = {&row0, &row1};
    for (int r = 0; r < 2; ++r) {
        const std::string tag = "20JEA" + sg + "0FG9" + std::to_string(r);
        block += tag + "9_XQ01;" + rows[r]->lateral + "\n";
        block += tag + "5_XQ01;" + rows[r]->squeezing + "\n";
        block += tag + "3_XQ01;" + rows[r]->rotation + "\n";
        block += "20JEA" + sg + "0ZZ9" + std::to_string(r) + "1_XQ01;" + rows[r]->flag + "\n";
    }
    return block;
}

// Blocks of every SG at each of the minutes (seconds of day = 60 m).
inline std::string QuietMinutes(const std::vector<int>& minutes)
{
    std::string blocks;
    for (int minute : minutes) {
        for (int n = 1; n <= 4; ++n) {
            blocks += PlotBlock(n, std::to_string(minute * 60));
        }
    }
    return blocks;
}

inline std::string Trailer(const std::string& folder, const std::string& nextPrefix)
{
    return "END\n" + folder + "/" + nextPrefix + ".sgplot\n";
}

// Data file bytes.
class DataFile {
public:
    explicit DataFile(const std::string& date) : m_bytes(date) {}

    struct Registration {
        int32_t time;
        std::vector<std::pair<int32_t, double>> pairs;  // (parameter 0 rotation, 1 lateral, 2 squeezing, value)
    };
    struct Record {
        int32_t time;
        double rotation;
        double squeezing;
        double lateral;
    };

    // The movement chart of SG n, row r (task number 2 (n - 1) + r + 1).
    DataFile& movement(int n, int r, const std::vector<Registration>& registrations, const std::vector<Record>& records)
    {
        i32(3).i32(2 * (n - 1) + r + 1).i32(3).i32(static_cast<int32_t>(registrations.size()));
        for (const Registration& registration : registrations) {
            i32(registration.time).i32(static_cast<int32_t>(registration.pairs.size()));
            for (const auto& [parameter, value] : registration.pairs) {
                i32(parameter).f64(value);
            }
        }
        i32(static_cast<int32_t>(records.size()));
        for (const Record& record : records) {
            i32(record.time).f64(record.rotation).f64(record.squeezing).f64(record.lateral);
        }
        return *this;
    }
    DataFile& temperature(int n, int r, const std::vector<std::pair<int32_t, double>>& records)
    {
        i32(5).i32(2 * (n - 1) + r + 1).i32(1).i32(0).i32(static_cast<int32_t>(records.size()));
        for (const auto& [time, value] : records) {
            i32(time).f64(value);
        }
        return *this;
    }
    const std::string& bytes() const { return m_bytes; }

private:
    DataFile& i32(int32_t value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    DataFile& f64(double value)
    {
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof(value));
        return *this;
    }
    std::string m_bytes;
};

// A movement report with the alarm lines given and a value line for every
// quantity of every row ("0000.00.00_00:00:00" and +-DBL_MAX where the map
// has no extreme). Keys of extremes: "n r digit max|min" -> "time value".
inline std::string Report(const std::vector<std::string>& alarmCodes,
                          const std::map<std::string, std::pair<std::string, std::string>>& extremes = {})
{
    std::string report = "Отчет модуля перемещений:\n\nЗарегистрированные сигнализации:\n"
                         "код\t\t\t\t\t  описание\t\t\t   \n";
    for (const std::string& code : alarmCodes) {
        report += code + "\tCигнализация превышения допустимого поперечного перемещения ПГ-" + code.substr(5, 1) + "\n";
    }
    report += "\nЗарегистрированные значения:\n"
              "код\t\t\t\t\t  время регистрации\t   макс/мин величина\t\tдопустимое значение\t  описание\n";
    const int digits[] = {9, 5, 3, 7, 6};
    const char* maxLimits[] = {"10", "3", "0.002", "-200", "-200"};
    const char* minLimits[] = {"-10", "-3", "-0.002", "200", "200"};
    for (int n = 1; n <= 4; ++n) {
        for (int r = 0; r < 2; ++r) {
            for (int side = 0; side < 2; ++side) {
                for (int q = 0; q < 5; ++q) {
                    const std::string key = std::to_string(n) + " " + std::to_string(r) + " " +
                                            std::to_string(digits[q]) + (side == 0 ? " max" : " min");
                    auto found = extremes.find(key);
                    const std::string time = found != extremes.end() ? found->second.first : "0000.00.00_00:00:00";
                    std::string value = found != extremes.end() ? found->second.second
                                                                : (side == 0 ? "-1.79769e+308" : "1.79769e+308");
                    const std::string limit = side == 0 ? maxLimits[q] : minLimits[q];
                    report += "20JEA" + std::to_string(n) + "0FG9" + std::to_string(r) + std::to_string(digits[q]) +
                              (side == 0 ? "_XQ01 (макс)\t" : "_XQ01 (мин)\t") + time + "\t\t" + value +
                              std::string(value.size() < 25 ? 25 - value.size() : 1, ' ') + limit +
                              std::string(25 - limit.size(), ' ') + "Описание\n";
                }
            }
        }
    }
    return report;
}

// Sets a file's modification time to seconds since the epoch.
inline void SetModified(const std::string& path, long seconds)
{
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A time long past: the files of a day that is over were last written then.
constexpr long kLongAgo = 1710460800;  // 2024-03-15 00:00:00 UTC

// Writes the three files of a day (prefix qrm2_YYYY_MM_DD) into folder;
// run > 0 writes them as the earlier run's ".runN" files. An empty text
// writes no file. The files are dated long ago, as a day that is over.
inline void WriteDay(const std::string& folder, const std::string& prefix, const std::string& plot,
                     const std::string& report, const std::string& data, int run = 0)
{
    const std::string month = folder + "/" + prefix.substr(0, 12);
    ::mkdir(month.c_str(), 0755);
    const std::string suffix = run > 0 ? ".run" + std::to_string(run) : "";
    const std::pair<const std::string*, std::string> files[] = {
        {&plot, folder + "/" + prefix + ".sgplot" + suffix},
        {&report, month + "/" + prefix + "_KelvoM.kel" + suffix},
        {&data, month + "/" + prefix + "_KelvoM.dat" + suffix},
    };
    for (const auto& [text, path] : files) {
        if (!text->empty()) {
            WriteFile(path, *text);
            SetModified(path, kLongAgo);
        }
    }
}

// The day's run log, dated long ago.
inline void WriteRunLog(const std::string& folder, const std::string& prefix, const std::string& text)
{
    const std::string path = folder + "/" + prefix + ".sgruns";
    WriteFile(path, text);
    SetModified(path, kLongAgo);
}

}  // namespace fixture

#endif
