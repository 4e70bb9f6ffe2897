/*
 * Holds the per-row extremes and limit checks and the steam generator's alarm queries over its
 * rows. CSensorReportData keeps a running maximum and minimum with their times against a fixed
 * permissible range. CSensorRow owns five of these: it updates the cold-nozzle pair when cold
 * coordinates are set and checks its current squeezing, lateral deviation and rotation against the
 * other three. CSteamgen forwards row-indexed queries to its rows and builds two day-data records
 * per row.
 */
#include "service/steamgen/steamgen_state.h"

#include <cfloat>

#include "records/channel_map.h"
#include "records/permissible_limits.h"

// ---------------------------------------------------------------------------
// Sensor row

const char* const CSensorRow::CSensorReportData::kNoTime = "0000.00.00_00:00:00";

// Extremes start at opposite ends of the double range, so the first registered value becomes both
// maximum and minimum.
CSensorRow::CSensorReportData::CSensorReportData(double maxPermissible, double minPermissible)
    : m_MaxValue(-DBL_MAX),
      m_MaxTime(kNoTime),
      m_MaxPermissible(maxPermissible),
      m_MinValue(DBL_MAX),
      m_MinTime(kNoTime),
      m_MinPermissible(minPermissible)
{
}

void CSensorRow::CSensorReportData::update(double value, const std::string& time)
{
    if (value >= m_MaxValue) {
        m_MaxValue = value;
        m_MaxTime = time;
    }
    if (value <= m_MinValue) {
        m_MinValue = value;
        m_MinTime = time;
    }
}

void CSensorRow::CSensorReportData::reset()
{
    m_MaxValue = -DBL_MAX;
    m_MaxTime = kNoTime;
    m_MinValue = DBL_MAX;
    m_MinTime = kNoTime;
}

bool CSensorRow::CSensorReportData::isOutOfLimits(double value) const
{
    return value > m_MaxPermissible || value < m_MinPermissible;
}

CSensorRow::CSensorRow()
    : m_LateralReport(kLateralPermissible.upper, kLateralPermissible.lower),
      m_SqueezingReport(kSqueezingPermissible.upper, kSqueezingPermissible.lower),
      m_AngleReport(kRotationPermissible.upper, kRotationPermissible.lower),
      m_DxdReport(kColdNozzlePermissible.upper, kColdNozzlePermissible.lower),
      m_DydReport(kColdNozzlePermissible.upper, kColdNozzlePermissible.lower)
{
}

void CSensorRow::set_ColdPatCoord(const double& x, const double& y, const std::string& time)
{
    m_XColdCoord = x;
    m_YColdCoord = y;
    m_DxdReport.update(x, time);
    m_DydReport.update(y, time);
}

void CSensorRow::set_ColdPatSqueezing(const double& value, const std::string& /*time*/)
{
    // Unlike the coordinates, squeezing has no extremes tracker.
    m_ColdPatSqueezing = value;
}

bool CSensorRow::isAnyAlarm() const
{
    // Only three trackers enter the alarm; the cold-nozzle pair never does.
    return m_SqueezingReport.isOutOfLimits(m_LongitudinalSqueezing) ||
           m_LateralReport.isOutOfLimits(m_LateralDisplacement) ||
           m_AngleReport.isOutOfLimits(m_AngleOfRotation);
}

bool CSensorRow::isAlarm(TypeCalcParam param) const
{
    switch (param) {
    case CalcParamSqueezing:
        return m_SqueezingReport.isOutOfLimits(m_LongitudinalSqueezing);
    case CalcParamLateralAngle:
        return m_LateralReport.isOutOfLimits(m_LateralDisplacement) ||
               m_AngleReport.isOutOfLimits(m_AngleOfRotation);
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Steam generator

CSteamgen::CSteamgen()
{
    // Day data are built per row count although m_SensorRows starts empty.
    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        m_MovementDayData.emplace_back(TaskTypeNagrMCP);
        m_TemperatureDayData.emplace_back(TaskTypeTemperature);
    }
}

bool CSteamgen::isAlarm0() const
{
    for (const CSensorRow& row : m_SensorRows) {
        if (row.isAnyAlarm()) {
            return true;
        }
    }
    return false;
}

bool CSteamgen::isAnyAlarm(unsigned row) const
{
    // Indices above 1 return before at(), so only rows 0 and 1 can throw std::out_of_range, and
    // only while m_SensorRows holds fewer rows.
    if (row > 1) {
        return false;
    }
    return m_SensorRows.at(row).isAnyAlarm();
}

bool CSteamgen::isAlarm(unsigned row, TypeCalcParam param) const
{
    if (row > 1 || param == CalcParamNone) {
        return false;
    }
    return m_SensorRows.at(row).isAlarm(param);
}

int CSteamgen::isAnyAlarm2(std::vector<bool>& flags) const
{
    // Flags follow m_SensorRows order; the count equals the number of true flags.
    flags.clear();
    int count = 0;
    for (const CSensorRow& row : m_SensorRows) {
        const bool alarm = row.isAnyAlarm();
        flags.push_back(alarm);
        count += alarm ? 1 : 0;
    }
    return count;
}
