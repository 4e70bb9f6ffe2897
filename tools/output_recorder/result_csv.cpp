#include "tools/output_recorder/result_csv.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr long kNanosecondsPerSecond = 1000000000L;

void AddDouble(std::string& line, double value)
{
    line += ',';
    if (std::isnan(value)) {
        return;
    }
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    line += text;
}

void AddInteger(std::string& line, long long value)
{
    line += ',';
    line += std::to_string(value);
}

std::string UtcText(const struct timespec& stamp)
{
    struct tm broken {};
    const time_t seconds = stamp.tv_sec;
    if (gmtime_r(&seconds, &broken) == nullptr) {
        return "";
    }
    char text[64];
    const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &broken);
    std::string utc(text, length);
    if (stamp.tv_nsec >= 0 && stamp.tv_nsec < kNanosecondsPerSecond) {
        std::snprintf(text, sizeof(text), ".%09ld", static_cast<long>(stamp.tv_nsec));
        utc += text;
    }
    return utc;
}

}  // namespace

std::string ResultCsvHeader()
{
    std::string header = "time_sec,time_nsec,time_utc";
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

std::string ResultCsvLine(const CKelvoOutput& record)
{
    std::string line = std::to_string(static_cast<long long>(record.m_TimeStamp.tv_sec));
    AddInteger(line, record.m_TimeStamp.tv_nsec);
    line += ',' + UtcText(record.m_TimeStamp);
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
