/*
 * Holds the fixed gauge geometry of the four steam generators and the steel expansion table, and
 * builds a row's sensors from one configuration.
 */
#include "service/steamgen/plant_tables.h"

#include <iterator>

// Each triple is angle in degrees, X, Y. Gauges 3 and 4 are gauges 1 and 2 with the point negated
// and the angle turned by 196 degrees.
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

// The coefficient is the same at 0 and 100 degC, so interpolation is flat across that first
// interval.
const std::map<unsigned, double> g_AlphaTMap = {
    {0, 1.174e-05}, {100, 1.174e-05}, {200, 1.214e-05}, {300, 1.315e-05}, {400, 1.37e-05},
};

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

std::vector<CSensor> MakeSensors(const CSensorsConfiguration& configuration)
{
    std::vector<CSensor> sensors;
    sensors.reserve(4);
    for (const CSensorsConfiguration::CGauge& gauge : configuration.m_Gauges) {
        CSensor sensor;
        sensor.m_AngleDeg = gauge.m_AngleDeg;
        // Converted once here so that each pass uses the radians directly; for example, -135 deg
        // becomes about -2.356 rad.
        sensor.m_AngleRad = gauge.m_AngleDeg * kPi / 180;
        sensor.m_X = gauge.m_X;
        sensor.m_Y = gauge.m_Y;
        sensors.push_back(sensor);
    }
    return sensors;
}
