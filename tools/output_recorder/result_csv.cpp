#include "tools/output_recorder/result_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

void AddDouble(std::string& line, double value)
{
    line += ',';
    if (std::isnan(value)) {
        return;
    }
    char text[40];
    char* const end = std::to_chars(text, text + sizeof(text), value).ptr;
    line.append(text, end);
    // "0" or "-3" would make a reader take the column for integers on a
    // day whose values all happen to be whole.
    if (std::none_of(text, end, [](char c) { return c == '.' || c == 'e' || c == 'i' || c == 'n'; })) {
        line += ".0";
    }
}

void AddInteger(std::string& line, long long value)
{
    line += ',';
    line += std::to_string(value);
}

}  // namespace

std::string ResultCsvHeader()
{
    std::string header = "time_sec,time_nsec,time_utc,time_local";
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const std::string n = ",sg" + std::to_string(sg + 1);
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const std::string r = n + "_row" + std::to_string(row);
            for (const char* column : {"_longitudinal_mm", "_lateral_mm", "_squeezing_mm", "_rotation_rad",
                                       "_dxd_mm", "_dyd_mm", "_correct"}) {
                header += r + column;
            }
        }
        for (const char* column : {"_mcp_longitudinal_mm", "_mcp_lateral_mm", "_mcp_correct",
                                   "_hot_temperature_degC", "_cold_temperature_degC", "_alarm"}) {
            header += n + column;
        }
    }
    return header;
}

std::string ResultCsvLine(const CKelvoOutput& record, const CResultTime& time)
{
    std::string line = std::to_string(static_cast<long long>(record.m_TimeStamp.tv_sec));
    line.reserve(1024);
    AddInteger(line, record.m_TimeStamp.tv_nsec);
    line += ',';
    line += time.utc;
    line += ',';
    line += time.local;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            AddDouble(line, record.m_LongitudinalDisplacement[i]);
            AddDouble(line, record.m_LateralDisplacement[i]);
            AddDouble(line, record.m_LongitudinalSqueezing[i]);
            AddDouble(line, record.m_AngleOfRotation[i]);
            AddDouble(line, record.m_Dxd[i]);
            AddDouble(line, record.m_Dyd[i]);
            AddInteger(line, record.m_CorrectnessFlag[i]);
        }
        AddDouble(line, record.m_MCPLongitudalDisplacement[sg]);
        AddDouble(line, record.m_MCPLateralDisplacement[sg]);
        AddInteger(line, record.m_MCPCorrectnessFlag[sg]);
        AddDouble(line, record.m_AbsTemperatureHot[sg]);
        AddDouble(line, record.m_AbsTemperatureCold[sg]);
        AddInteger(line, record.m_AlarmsFlag[sg]);
    }
    return line;
}
