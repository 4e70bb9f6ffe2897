#ifndef STEAMGEN_SERVICE_STEAMGEN_PLANT_TABLES_H
#define STEAMGEN_SERVICE_STEAMGEN_PLANT_TABLES_H

#include <map>
#include <vector>

// Fixed plant data of the displacement computation: the geometry of the
// gauges that hold each steam generator and the expansion coefficient of the
// pipeline steel. Built before main runs, never modified afterwards.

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

#endif
