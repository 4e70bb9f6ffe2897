#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_COMPUTATION_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_COMPUTATION_H

#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "records/kelvo_output.h"
#include "service/steamgen/steamgen_internal_definitions.h"
#include "service/tasks/KelvoTaskDayData.h"

// Displacement computation of the four steam generators: the plant's gauge
// geometry and expansion-coefficient tables, the per-SG and per-row state that
// lives from one time step to the next, and the per-step solution that turns
// eight gauge readings into displacement, squeezing and rotation.

// ---------------------------------------------------------------------------
// Plant tables

// The four gauges of one sensor row: twelve doubles read as four triples
// (mounting angle in degrees, attachment point X and Y in mm), gauge order 1
// to 4. Both rows of a steam generator use the same configuration.
struct CSensorsConfiguration {
    struct CGauge {
        double m_AngleDeg;
        double m_X;
        double m_Y;
    };
    CGauge m_Gauges[4];
};
static_assert(sizeof(CSensorsConfiguration) == 12 * sizeof(double),
              "a configuration is a plain value of twelve doubles");

// One configuration per steam generator, index 0..3 = SG 1..4; all four are
// the same plant geometry.
extern const CSensorsConfiguration g_SensorsConfigurationArr[4];
// The same four configurations, looked up by SG index with a bounds test.
extern const std::vector<CSensorsConfiguration> g_SensorsConfigurations;
// Linear expansion coefficient of the pipeline steel (1/K) at 0, 100, 200,
// 300 and 400 degC; interpolated linearly in between, undefined outside.
extern const std::map<unsigned, double> g_AlphaTMap;

// One gauge as the computation holds it. m_DispX/m_DispY are the computed
// displacement of the gauge's attachment point; they seed the second-order
// rod correction of the next pass and of the next time step.
struct CSensor {
    double m_AngleDeg = 0.0;
    double m_AngleRad = 0.0;
    double m_X = 0.0;
    double m_Y = 0.0;
    double m_Measured = 0.0;     // this step's movement (reading less reference), mm
    double m_MeasuredRaw = 0.0;  // this step's raw reading; kept for inspection only
    double m_DispX = 0.0;
    double m_DispY = 0.0;
};

// The four gauges of a row built from a configuration: angle converted to
// radians once, measurements and point displacements 0.
std::vector<CSensor> MakeSensors(const CSensorsConfiguration& configuration);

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

// Samples kept per leg; the thermal-history correction needs a full history.
constexpr std::size_t kTempHistoryLength = 3000;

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
    std::deque<double> m_HotTempHistory;   // newest first, at most kTempHistoryLength
    double m_HotTempInitial = 0.0;         // reference hot-leg temperature, degC
    double m_HotExpansionInitial = 0.0;    // free elongation at the reference, mm
    std::deque<double> m_ColdTempHistory;  // newest first, same length as the hot one
    double m_ColdTempInitial = 0.0;        // degC
    double m_PressureInitial = 0.0;        // unit of the pressure channel
    double m_TemperatureHot = 0.0;         // last step's effective hot-leg temperature, degC
    double m_TemperatureCold = 0.0;        // last step's cold-leg temperature, degC
    double m_MCPDeviation = 0.0;           // never computed; read by the output stage
    std::vector<CKelvoTaskDayData> m_MovementDayData;     // type 3, index = row
    std::vector<CKelvoTaskDayData> m_TemperatureDayData;  // type 5, index = row
};

// ---------------------------------------------------------------------------
// Gauge solution of one sensor row

// Dense row-major 4 x 4 matrix, held inline so that the two inversions of
// every step allocate nothing.
using CGaugeMatrix = boost::numeric::ublas::bounded_matrix<double, 4, 4>;

// The 4 x 4 matrix B of a row: line i is [cos phi, sin phi,
// x sin phi - y cos phi, x cos phi + y sin phi] of sensor i, the projection of
// the plate motion (u, v, theta, epsilon) on the gauge's direction.
CGaugeMatrix BuildGaugeMatrix(const std::vector<CSensor>& sensors);

// Inverts a 4 x 4 matrix by LU factorisation with partial pivoting. Returns
// false, leaving inverse unspecified, when a pivot is exactly zero.
bool InvertGaugeMatrix(const CGaugeMatrix& matrix, CGaugeMatrix& inverse);

// Plant constants of the row solution. The archive synthesizer's forward
// model of the gauges uses the same names, so that the two can never drift
// apart.
//
// Divisor of the gauge rods' second-order term: a rod reading m whose
// attachment point moved by P across it stands for m + (m^2 - |P|^2) / 1420.
constexpr double kRodTermDivisor = 1420.0;  // mm
// Passes stop once the hot-nozzle point moved by at most this between two
// passes, in both pipeline components.
constexpr double kConvergenceTolerance = 0.01;  // mm
// Hot-leg nozzle point on the steam generator, where the row's motion is
// evaluated as (u - Y theta + X epsilon, v + X theta + Y epsilon); the
// cold-leg nozzle is the opposite point (-X, -Y).
constexpr double kHotNozzleX = 1150.0;  // mm
constexpr double kHotNozzleY = 900.0;   // mm
// Turn from the steam generator's axes into the main coolant pipeline's axes
// (27.7 degrees): lateral = c x + s y, longitudinal = c y - s x.
constexpr double kPipelineCos = 0.8853936257544159;
constexpr double kPipelineSin = 0.46484204572461957;
// Effective length of the hot leg whose free thermal elongation,
// coefficient x length x temperature, is taken off the longitudinal motion.
constexpr double kHotLegLength = 11800.0;  // mm
// Elongation of the hot leg per pressure unit above the reference pressure.
constexpr double kPressureElongation = 0.018931;  // mm per pressure unit

// Passes after which a row's iteration is abandoned as diverging. Real gauge
// readings converge in a handful of passes; the cap only stops absurd input
// from holding the service forever.
constexpr unsigned kMaxGaugePasses = 1000;

// Result of one row: the hot-nozzle components, rotation and the cold-nozzle
// components in pipeline axes, from the last pass.
struct CRowSolution {
    double m_Longitudinal = 0.0;  // G
    double m_Lateral = 0.0;       // L
    double m_Theta = 0.0;         // rotation, rad
    double m_XCold = 0.0;         // X
    double m_YCold = 0.0;         // Y
    unsigned m_Passes = 0;
};

// Solves one row from its sensors' m_Measured, iterating the second-order rod
// correction until the hot-nozzle point moves by at most 0.01 mm between two
// passes. Updates every sensor's m_DispX/m_DispY after each pass, also when
// it then fails. Returns 0, or 1 after printing "Error during matrix B
// inversion" (singular B) or "Gauge iteration did not converge" (cap reached).
int SolveSensorRow(std::vector<CSensor>& sensors, CRowSolution& solution);

// ---------------------------------------------------------------------------
// Thermal-history integral

// Reduces a history of temperatures (newest first) to the breakpoints of its
// polyline, relative to t0: key 1 (the oldest sample), every sample that has
// moved 2 degrees or more away from the last breakpoint (not from its
// predecessor), and key N (the newest sample). Key j stands for
// history[N - j]. Clears breakpoints first.
void FindTemperatureBreakpoints(const double& t0, const std::deque<double>& history,
                                std::map<unsigned, double>& breakpoints);

// Neighbour step of the thermal-history integral, written for a history of
// exactly kTempHistoryLength values (newest first): clears result and fills it
// with every breakpoint flanked by its two neighbouring samples, relative to
// t0, never overwriting a key already there. Keys 1..3000, key 1 the oldest.
void InsertPrevAndAfterValue(const double& t0, const std::deque<double>& history,
                             const std::map<unsigned, double>& breakpoints,
                             std::map<unsigned, double>& result);

// ---------------------------------------------------------------------------
// Computation

class CSGComputation {
public:
    // Four steam generators with day data numbered 1..8 over SGs and rows:
    // movement tasks with setpoints {0.0005, 0.1, 0.1}, temperature tasks
    // with {1.0}.
    CSGComputation();

    // On the first preparation (fromInitFile false) creates the sensor rows.
    // With takeReference, takes the reference temperatures and pressure of
    // every SG in order. Returns 0, or 1 at the first reference hot-leg
    // temperature outside 0..400 degC (earlier SGs keep their new values).
    int prepare(const CSteamgenIinitialData& data, bool fromInitFile, bool takeReference);
    // Appends rows 0 and 1 with their four gauges to every SG.
    void initialize_sensors();
    // Stores one step's gauge values (gauge j -> sensor j / 2 of row j % 2)
    // and pushes the leg means to the front of the histories, capped at
    // kTempHistoryLength.
    void addInput(int sg, const std::vector<double>& movement, const std::vector<double>& raw,
                  double meanTemperatureHot, double meanTemperatureCold);
    // One time step of one SG. The histories always grow; the row quantities,
    // extremes and temperatures change only on success. time is the step's
    // report time text, stored with each new extreme. Returns 0, or 1 on an
    // invalid temperature, a singular gauge matrix or a diverging row.
    int compute(const CSteamgenPreprocessed& input, const std::string& time, int secondOfDay);

    // Expansion coefficient at a temperature, or -1.0 (after printing
    // "Invalid temperature (t)") outside 0..400 degC or for NaN.
    double interpolateAlpha(const double& temperature) const;
    // Correction of the newest temperature of a leg for the wall's thermal
    // lag (Duhamel superposition over the history). Defined for a history of
    // exactly kTempHistoryLength values; any other length gives 0.
    double computeDuhamelIntegral(int sg, bool hotLeg) const;

    // Output stage of the computation: output record, movement report and
    // plot/data files, all read from the state compute leaves behind.
    void fillOutputData(unsigned sg, CKelvoOutput* output, int secondOfDay);
    void print_report_output(std::ofstream* stream);
    void clearReportData();
    void print_plot_output(unsigned sg, std::ofstream* stream, std::string plotTime) const;
    void print_for_plot(std::ofstream* stream);

    std::vector<CSteamgen>& get_Steamgens() { return m_Steamgens; }
    const std::vector<CSteamgen>& get_Steamgens() const { return m_Steamgens; }

private:
    std::vector<CSteamgen> m_Steamgens;
};

#endif
