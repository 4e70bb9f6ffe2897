#include "service/steamgen/steamgen_computation.h"

#include <cfloat>
#include <cmath>
#include <iostream>
#include <iterator>

#include <boost/numeric/ublas/lu.hpp>

namespace ublas = boost::numeric::ublas;

// ---------------------------------------------------------------------------
// Plant tables

const CSensorsConfiguration g_SensorsConfigurationArr[4] = {
    {{{-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}}},
    {{{-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}}},
    {{{-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}}},
    {{{-135.0, -4505.0, 2353.0}, {-45.0, -4895.0, 2353.0}, {61.0, 4505.0, -2353.0}, {151.0, 4895.0, -2353.0}}},
};

// The array above is constant-initialised, so it is complete before this
// vector's dynamic initialisation in the same translation unit.
const std::vector<CSensorsConfiguration> g_SensorsConfigurations(std::begin(g_SensorsConfigurationArr),
                                                                 std::end(g_SensorsConfigurationArr));

const std::map<unsigned, double> g_AlphaTMap = {
    {0, 1.174e-05}, {100, 1.174e-05}, {200, 1.214e-05}, {300, 1.315e-05}, {400, 1.37e-05},
};

namespace {

constexpr double kPi = 3.141592653589793;

// Thermal-history integral: two-exponential wall response kernel and the
// temperature change that makes a new breakpoint of the polyline.
constexpr double kKernelA1 = -453.5349;
constexpr double kKernelTau1 = 583.7;
constexpr double kKernelA2 = -1.58619;
constexpr double kKernelTau2 = 7.145;
constexpr double kBreakpointThreshold = 2.0;

}  // namespace

std::vector<CSensor> MakeSensors(const CSensorsConfiguration& configuration)
{
    std::vector<CSensor> sensors;
    sensors.reserve(4);
    for (const CSensorsConfiguration::CGauge& gauge : configuration.m_Gauges) {
        CSensor sensor;
        sensor.m_AngleDeg = gauge.m_AngleDeg;
        sensor.m_AngleRad = gauge.m_AngleDeg * kPi / 180;
        sensor.m_X = gauge.m_X;
        sensor.m_Y = gauge.m_Y;
        sensors.push_back(sensor);
    }
    return sensors;
}

// ---------------------------------------------------------------------------
// Sensor row

const char* const CSensorRow::CSensorReportData::kNoTime = "0000.00.00_00:00:00";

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
    : m_LateralReport(10.0, -10.0),
      m_SqueezingReport(3.0, -3.0),
      m_AngleReport(0.002, -0.002),
      m_DxdReport(-200.0, 200.0),
      m_DydReport(-200.0, 200.0)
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
    m_ColdPatSqueezing = value;
}

bool CSensorRow::isAnyAlarm() const
{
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
    flags.clear();
    int count = 0;
    for (const CSensorRow& row : m_SensorRows) {
        const bool alarm = row.isAnyAlarm();
        flags.push_back(alarm);
        count += alarm ? 1 : 0;
    }
    return count;
}

// ---------------------------------------------------------------------------
// Gauge solution of one sensor row

CGaugeMatrix BuildGaugeMatrix(const std::vector<CSensor>& sensors)
{
    CGaugeMatrix b(4, 4);
    for (std::size_t i = 0; i < 4; ++i) {
        const CSensor& sensor = sensors.at(i);
        const double c = std::cos(sensor.m_AngleRad);
        const double s = std::sin(sensor.m_AngleRad);
        b(i, 0) = c;
        b(i, 1) = s;
        b(i, 2) = sensor.m_X * s - sensor.m_Y * c;
        b(i, 3) = sensor.m_X * c + sensor.m_Y * s;
    }
    return b;
}

bool InvertGaugeMatrix(const CGaugeMatrix& matrix, CGaugeMatrix& inverse)
{
    CGaugeMatrix lu(matrix);
    ublas::permutation_matrix<std::size_t, ublas::bounded_array<std::size_t, 4>> pivots(lu.size1());
    if (ublas::lu_factorize(lu, pivots) != 0) {
        return false;
    }
    inverse = ublas::identity_matrix<double>(lu.size1());
    ublas::lu_substitute(lu, pivots, inverse);
    return true;
}

int SolveSensorRow(std::vector<CSensor>& sensors, CRowSolution& solution)
{
    CGaugeMatrix inverse(4, 4);
    if (!InvertGaugeMatrix(BuildGaugeMatrix(sensors), inverse)) {
        std::cout << "Error during matrix B inversion" << std::endl;
        return 1;
    }

    double previousLateral = 0.0;
    double previousLongitudinal = 0.0;
    for (unsigned pass = 1; pass <= kMaxGaugePasses; ++pass) {
        // Gauge readings corrected for the rod's own displacement across it.
        double d[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const CSensor& sensor = sensors[i];
            const double m = sensor.m_Measured;
            d[i] = m + (m * m - (sensor.m_DispX * sensor.m_DispX + sensor.m_DispY * sensor.m_DispY)) /
                           kRodTermDivisor;
        }
        double motion[4];  // u, v, theta, epsilon
        for (std::size_t i = 0; i < 4; ++i) {
            motion[i] = inverse(i, 0) * d[0] + inverse(i, 1) * d[1] + inverse(i, 2) * d[2] +
                        inverse(i, 3) * d[3];
        }
        const double u = motion[0];
        const double v = motion[1];
        const double theta = motion[2];
        const double epsilon = motion[3];

        const double hx = u - kHotNozzleY * theta + kHotNozzleX * epsilon;
        const double hy = v + kHotNozzleX * theta + kHotNozzleY * epsilon;
        const double cx = u + kHotNozzleY * theta - kHotNozzleX * epsilon;
        const double cy = v - kHotNozzleX * theta - kHotNozzleY * epsilon;

        solution.m_Lateral = kPipelineCos * hx + kPipelineSin * hy;
        solution.m_Longitudinal = kPipelineCos * hy - kPipelineSin * hx;
        solution.m_XCold = kPipelineCos * cx + kPipelineSin * cy;
        solution.m_YCold = kPipelineCos * cy - kPipelineSin * cx;
        solution.m_Theta = theta;
        solution.m_Passes = pass;

        const bool converged = pass >= 2 &&
                               std::fabs(solution.m_Lateral - previousLateral) <= kConvergenceTolerance &&
                               std::fabs(solution.m_Longitudinal - previousLongitudinal) <= kConvergenceTolerance;

        for (CSensor& sensor : sensors) {
            sensor.m_DispX = u + sensor.m_Y * theta + sensor.m_X * epsilon;
            sensor.m_DispY = v - sensor.m_X * theta + sensor.m_Y * epsilon;
        }
        if (converged) {
            return 0;
        }
        previousLateral = solution.m_Lateral;
        previousLongitudinal = solution.m_Longitudinal;
    }
    std::cout << "Gauge iteration did not converge" << std::endl;
    return 1;
}

// ---------------------------------------------------------------------------
// Thermal-history integral

void InsertPrevAndAfterValue(const double& t0, const std::deque<double>& history,
                             const std::map<unsigned, double>& breakpoints,
                             std::map<unsigned, double>& result)
{
    // Written for a full history: key k stands for history[3000 - k]. Keys
    // arrive in ascending order, so every insertion is hinted at the end; a
    // neighbour is a breakpoint exactly when it is the adjacent map entry.
    result.clear();
    auto sampleAt = [&](unsigned key) { return history.at(kTempHistoryLength - key) - t0; };
    for (auto it = breakpoints.begin(); it != breakpoints.end(); ++it) {
        const unsigned key = it->first;
        const auto next = std::next(it);
        const bool previousIsBreakpoint = it != breakpoints.begin() && std::prev(it)->first == key - 1;
        const bool nextIsBreakpoint = next != breakpoints.end() && next->first == key + 1;
        if (key != 1 && !previousIsBreakpoint) {
            result.emplace_hint(result.end(), key - 1, sampleAt(key - 1));
        }
        result.emplace_hint(result.end(), key, it->second);
        if (key <= kTempHistoryLength - 2 && !nextIsBreakpoint) {
            result.emplace_hint(result.end(), key + 1, sampleAt(key + 1));
        }
    }
}

void FindTemperatureBreakpoints(const double& t0, const std::deque<double>& history,
                                std::map<unsigned, double>& breakpoints)
{
    breakpoints.clear();
    if (history.empty()) {
        return;
    }
    // Walk from the oldest sample (key 1) to the newest.
    double lastBreakpoint = history.back() - t0;
    breakpoints.emplace(1u, lastBreakpoint);
    unsigned key = 2;
    for (auto sample = history.end() - 1; sample != history.begin(); ++key) {
        const double relative = *--sample - t0;
        if (std::fabs(relative - lastBreakpoint) >= kBreakpointThreshold) {
            breakpoints.emplace_hint(breakpoints.end(), key, relative);
            lastBreakpoint = relative;
        }
    }
    breakpoints.emplace_hint(breakpoints.end(), static_cast<unsigned>(history.size()), history.front() - t0);
}

double CSGComputation::computeDuhamelIntegral(int sg, bool hotLeg) const
{
    const CSteamgen& steamgen = m_Steamgens.at(sg);
    const std::deque<double>& history = hotLeg ? steamgen.m_HotTempHistory : steamgen.m_ColdTempHistory;
    const double t0 = hotLeg ? steamgen.m_HotTempInitial : steamgen.m_ColdTempInitial;
    const std::size_t n = history.size();
    if (n != kTempHistoryLength) {
        return 0.0;
    }

    std::map<unsigned, double> breakpoints;
    FindTemperatureBreakpoints(t0, history, breakpoints);
    std::map<unsigned, double> polyline;
    InsertPrevAndAfterValue(t0, history, breakpoints, polyline);

    // Each linear segment contributes its slope times the kernel integrated
    // over the segment's ages.
    double sum = 0.0;
    auto first = polyline.begin();
    if (first == polyline.end()) {
        return sum;
    }
    for (auto second = std::next(first); second != polyline.end(); first = second, ++second) {
        const double k1 = first->first;
        const double k2 = second->first;
        const double t1 = static_cast<double>(n) - k1;
        const double t2 = static_cast<double>(n) - k2;
        const double slope = (second->second - first->second) / (k2 - k1);
        sum += slope * (kKernelA1 * (std::exp(-t2 / kKernelTau1) - std::exp(-t1 / kKernelTau1)) +
                        kKernelA2 * (std::exp(-t2 / kKernelTau2) - std::exp(-t1 / kKernelTau2)));
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Computation

CSGComputation::CSGComputation()
    : m_Steamgens(kSteamgenCount, CSteamgen())
{
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int number = kRowsPerSteamgen * sg + row + 1;
            CKelvoTaskDayData& movement = steamgen.m_MovementDayData.at(row);
            movement.m_Number = number;
            movement.m_CountParam = 3;
            // Dead bands of the day chart: angle, squeezing, lateral.
            movement.set_Ustav(std::vector<double>{0.0005, 0.1, 0.1});
            CKelvoTaskDayData& temperature = steamgen.m_TemperatureDayData.at(row);
            temperature.m_Number = number;
            temperature.m_CountParam = 1;
            temperature.set_Ustav();
        }
    }
}

int CSGComputation::prepare(const CSteamgenIinitialData& data, bool fromInitFile, bool takeReference)
{
    if (!fromInitFile) {
        initialize_sensors();
    }
    if (!takeReference) {
        return 0;
    }
    for (std::size_t sg = 0; sg < m_Steamgens.size(); ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        steamgen.m_HotTempInitial = data.mean_temperature_hot.at(sg);
        const double alpha = interpolateAlpha(steamgen.m_HotTempInitial);
        if (alpha == -1.0) {
            return 1;
        }
        steamgen.m_HotExpansionInitial = alpha * steamgen.m_HotTempInitial * kHotLegLength;
        steamgen.m_ColdTempInitial = data.mean_temperature_cold.at(sg);
        steamgen.m_PressureInitial = data.mean_pressure.at(sg);
    }
    return 0;
}

void CSGComputation::initialize_sensors()
{
    for (std::size_t sg = 0; sg < m_Steamgens.size(); ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            steamgen.m_SensorRows.emplace_back();
            steamgen.m_SensorRows.back().m_Sensors = MakeSensors(g_SensorsConfigurations.at(sg));
        }
    }
}

void CSGComputation::addInput(int sg, const std::vector<double>& movement, const std::vector<double>& raw,
                              double meanTemperatureHot, double meanTemperatureCold)
{
    CSteamgen& steamgen = m_Steamgens.at(sg);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t row = 0; row < kRowsPerSteamgen; ++row) {
            CSensor& sensor = steamgen.m_SensorRows.at(row).m_Sensors.at(k);
            sensor.m_Measured = movement.at(kRowsPerSteamgen * k + row);
            sensor.m_MeasuredRaw = raw.at(kRowsPerSteamgen * k + row);
        }
    }
    steamgen.m_HotTempHistory.push_front(meanTemperatureHot);
    if (steamgen.m_HotTempHistory.size() > kTempHistoryLength) {
        steamgen.m_HotTempHistory.resize(kTempHistoryLength);
    }
    steamgen.m_ColdTempHistory.push_front(meanTemperatureCold);
    if (steamgen.m_ColdTempHistory.size() > kTempHistoryLength) {
        steamgen.m_ColdTempHistory.resize(kTempHistoryLength);
    }
}

int CSGComputation::compute(const CSteamgenPreprocessed& input, const std::string& time, int /*secondOfDay*/)
{
    const int sg = input.index;
    CSteamgen& steamgen = m_Steamgens.at(sg);
    const std::vector<uint32_t> correctness = input.selection_correctness;

    addInput(sg, input.movement, input.displacement, input.mean_temperature_hot, input.mean_temperature_cold);

    // Effective hot-leg wall temperature: the coolant's, corrected for the
    // wall's lag once a full history is there.
    const double hot = steamgen.m_HotTempHistory.front();
    const double correction =
        steamgen.m_HotTempHistory.size() == kTempHistoryLength ? computeDuhamelIntegral(sg, true) : 0.0;
    const double effectiveHot = hot + correction;

    const double alpha = interpolateAlpha(hot);
    if (alpha == -1.0) {
        return 1;
    }
    // Free elongation of the hot leg since the reference, thermal and by pressure.
    const double elongation = alpha * kHotLegLength * effectiveHot - steamgen.m_HotExpansionInitial +
                              (input.mean_pressure - steamgen.m_PressureInitial) * kPressureElongation;

    // The cold leg enters no result, but an implausible one still fails the step.
    const double cold = steamgen.m_ColdTempHistory.front();
    if (interpolateAlpha(cold) == -1.0) {
        return 1;
    }

    CRowSolution solutions[kRowsPerSteamgen];
    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        if (SolveSensorRow(steamgen.m_SensorRows.at(row).m_Sensors, solutions[row]) != 0) {
            return 1;
        }
    }

    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        CSensorRow& sensorRow = steamgen.m_SensorRows.at(row);
        const CRowSolution& solution = solutions[row];
        sensorRow.m_LongitudinalDisplacement = solution.m_Longitudinal;
        sensorRow.m_LateralDisplacement = solution.m_Lateral;
        sensorRow.m_LongitudinalSqueezing = solution.m_Longitudinal - elongation;
        sensorRow.m_AngleOfRotation = solution.m_Theta;
        sensorRow.set_ColdPatCoord(solution.m_XCold, solution.m_YCold, time);
        sensorRow.set_ColdPatSqueezing(solution.m_YCold - elongation, time);
        sensorRow.m_CorrectnessFlag = correctness.at(row);
        sensorRow.m_LateralReport.update(sensorRow.m_LateralDisplacement, time);
        sensorRow.m_SqueezingReport.update(sensorRow.m_LongitudinalSqueezing, time);
        sensorRow.m_AngleReport.update(sensorRow.m_AngleOfRotation, time);
    }

    steamgen.m_TemperatureHot = effectiveHot;
    steamgen.m_TemperatureCold = cold;
    return 0;
}

double CSGComputation::interpolateAlpha(const double& temperature) const
{
    auto upper = g_AlphaTMap.begin();
    auto lower = upper;
    for (++upper; upper != g_AlphaTMap.end(); lower = upper, ++upper) {
        const double k1 = lower->first;
        const double k2 = upper->first;
        if (temperature >= k1 && temperature <= k2) {
            return lower->second + (upper->second - lower->second) * (temperature - k1) / (k2 - k1);
        }
    }
    std::cout << "Invalid temperature (" << temperature << ")" << std::endl;
    return -1.0;
}
