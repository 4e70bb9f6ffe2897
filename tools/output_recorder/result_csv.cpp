#include "tools/output_recorder/result_csv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// The longest line: 4 time columns of at most 25 characters, 72 doubles of
// at most 24 ("-2.2250738585072014e-308") and 16 flags of at most 11
// ("-2147483648"), each after its comma, with room to spare.
constexpr std::size_t kLongestLine = 4096;
constexpr std::size_t kLongestField = 32;

// Straight into the line's buffer: a std::string grown field by field (and
// a std::to_string per flag) cost twice as much as the digits themselves.
char* AddDouble(char* at, double value)
{
    *at++ = ',';
    if (std::isnan(value)) {
        return at;
    }
    char* const start = at;
    at = std::to_chars(at, at + kLongestField, value).ptr;
    // "0" or "-3" would make a reader take the column for integers on a
    // day whose values all happen to be whole.
    if (std::none_of(start, at, [](char c) { return c == '.' || c == 'e' || c == 'i' || c == 'n'; })) {
        *at++ = '.';
        *at++ = '0';
    }
    return at;
}

char* AddInteger(char* at, long long value)
{
    *at++ = ',';
    return std::to_chars(at, at + kLongestField, value).ptr;
}

char* AddText(char* at, const std::string& text)
{
    *at++ = ',';
    // The time texts are at most 25 characters; longer ones never come.
    const std::size_t size = std::min(text.size(), kLongestField);
    std::memcpy(at, text.data(), size);
    return at + size;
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
    char line[kLongestLine];
    char* at = std::to_chars(line, line + kLongestField, static_cast<long long>(record.m_TimeStamp.tv_sec)).ptr;
    at = AddInteger(at, record.m_TimeStamp.tv_nsec);
    at = AddText(at, time.utc);
    at = AddText(at, time.local);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            at = AddDouble(at, record.m_LongitudinalDisplacement[i]);
            at = AddDouble(at, record.m_LateralDisplacement[i]);
            at = AddDouble(at, record.m_LongitudinalSqueezing[i]);
            at = AddDouble(at, record.m_AngleOfRotation[i]);
            at = AddDouble(at, record.m_Dxd[i]);
            at = AddDouble(at, record.m_Dyd[i]);
            at = AddInteger(at, record.m_CorrectnessFlag[i]);
        }
        at = AddDouble(at, record.m_MCPLongitudalDisplacement[sg]);
        at = AddDouble(at, record.m_MCPLateralDisplacement[sg]);
        at = AddInteger(at, record.m_MCPCorrectnessFlag[sg]);
        at = AddDouble(at, record.m_AbsTemperatureHot[sg]);
        at = AddDouble(at, record.m_AbsTemperatureCold[sg]);
        at = AddInteger(at, record.m_AlarmsFlag[sg]);
    }
    return std::string(line, at);
}
