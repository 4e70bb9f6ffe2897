#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_STATE_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_STATE_H

#include <cstdint>
#include <string>
#include <vector>

#include "service/steamgen/plant_tables.h"
#include "service/steamgen/thermal_history.h"
#include "service/steamgen/thermal_history_integral.h"
#include "service/tasks/kelvo_task_day_data.h"

// The state the displacement computation keeps per steam generator and per
// sensor row from one time step to the next, with the alarm queries and the
// extremes of the report period.

// ---------------------------------------------------------------------------
// Alarm selector

// Selects the monitored quantities of an alarm query. Only 5 and 9 select
// anything; every other value (including -1, "no selection") selects nothing.
enum TypeCalcParam : int {
    CalcParamNone = -1,
    CalcParamSqueezing = 5,        // longitudinal squeezing
    CalcParamLateralAngle = 9,     // lateral deviation or angle of rotation
};

// ---------------------------------------------------------------------------
// Sensor row

class CSensorRow {
public:
    // Extremes of one computed quantity over a report period, with the
    // permissible range the alarms and the report compare against.
    class CSensorReportData {
    public:
        // Time text of an extreme that has not been registered yet.
        static const char* const kNoTime;  // "0000.00.00_00:00:00"

        CSensorReportData(double maxPermissible, double minPermissible);

        // Registers a value: it becomes the maximum when >= the maximum and
        // the minimum when <= the minimum, so of equal values the latest time
        // stays. NaN registers nothing.
        void update(double value, const std::string& time);
        // Forgets the extremes (lowest/largest finite double, kNoTime); the
        // permissible values stay.
        void reset();
        // True when value lies strictly outside the permissible range; a
        // value equal to a limit, and NaN, is no alarm.
        bool isOutOfLimits(double value) const;

        double m_MaxValue;
        std::string m_MaxTime;
        double m_MaxPermissible;
        double m_MinValue;
        std::string m_MinTime;
        double m_MinPermissible;
    };

    // A row with no gauges, all quantities 0 and the plant's limits:
    // lateral +-10 mm, squeezing +-3 mm, rotation +-0.002 rad. The cold-nozzle
    // trackers carry the reversed pair (upper -200, lower +200): no alarm is
    // derived from them and the report prints them as stored.
    CSensorRow();

    // Stores the cold-nozzle displacement and registers both extremes.
    void set_ColdPatCoord(const double& x, const double& y, const std::string& time);
    // Stores the cold-nozzle squeezing; the time is not used.
    void set_ColdPatSqueezing(const double& value, const std::string& time);
    double get_XColdCoord() const { return m_XColdCoord; }
    double get_YColdCoord() const { return m_YColdCoord; }

    // Any of squeezing, lateral deviation, rotation outside its limits.
    bool isAnyAlarm() const;
    // 5: squeezing; 9: lateral deviation or rotation; anything else: false.
    bool isAlarm(TypeCalcParam param) const;

    std::vector<CSensor> m_Sensors;
    double m_LongitudinalDisplacement = 0.0;  // hot-nozzle point along the pipeline, mm
    double m_LateralDisplacement = 0.0;       // hot-nozzle point across the pipeline, mm
    double m_LongitudinalSqueezing = 0.0;     // longitudinal less free elongation, mm
    double m_AngleOfRotation = 0.0;           // rad
    uint32_t m_CorrectnessFlag = 0;           // 1 usable, 0 marked by the selection
    CSensorReportData m_LateralReport;
    CSensorReportData m_SqueezingReport;
    CSensorReportData m_AngleReport;
    CSensorReportData m_DxdReport;            // never reset: covers the whole run
    CSensorReportData m_DydReport;            // never reset: covers the whole run
    double m_XColdCoord = 0.0;                // cold-nozzle point across the pipeline, mm
    double m_YColdCoord = 0.0;                // cold-nozzle point along the pipeline, mm
    double m_ColdPatSqueezing = 0.0;          // cold-nozzle longitudinal less free elongation, mm
};

// ---------------------------------------------------------------------------
// Steam generator

class CSteamgen {
public:
    // No rows, empty histories, all values 0, and the four day data of the
    // rows in the order movement, temperature, movement, temperature (row 0,
    // row 1); their numbers and setpoints are set by CSGComputation.
    CSteamgen();

    // Any row in alarm; false without rows.
    bool isAlarm0() const;
    // The row's isAnyAlarm; false for a row index above 1.
    bool isAnyAlarm(unsigned row) const;
    // The row's isAlarm; false for a row index above 1 or CalcParamNone.
    bool isAlarm(unsigned row, TypeCalcParam param) const;
    // Replaces flags by one isAnyAlarm flag per row and returns how many hold.
    int isAnyAlarm2(std::vector<bool>& flags) const;

    std::vector<CSensorRow> m_SensorRows;
    CTempHistory m_HotTempHistory;         // newest first, at most kTempHistoryLength
    double m_HotTempInitial = 0.0;         // reference hot-leg temperature, degC
    double m_HotExpansionInitial = 0.0;    // free elongation at the reference, mm
    CTempHistory m_ColdTempHistory;        // newest first, same length as the hot one
    double m_ColdTempInitial = 0.0;        // degC
    double m_PressureInitial = 0.0;        // unit of the pressure channel
    double m_TemperatureHot = 0.0;         // last step's effective hot-leg temperature, degC
    double m_TemperatureCold = 0.0;        // last step's cold-leg temperature, degC
    double m_MCPDeviation = 0.0;           // never computed; read by the output stage
    std::vector<CKelvoTaskDayData> m_MovementDayData;     // type 3, index = row
    std::vector<CKelvoTaskDayData> m_TemperatureDayData;  // type 5, index = row

    // The thermal-history integral of each leg with the work it keeps from
    // one step to the next; it follows its history and reference on its own.
    mutable CThermalHistoryIntegral m_HotTempIntegral;
    mutable CThermalHistoryIntegral m_ColdTempIntegral;
};

#endif
