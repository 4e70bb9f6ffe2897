#ifndef STEAMGEN_SERVICE_STEAMGEN_GAUGE_SOLUTION_H
#define STEAMGEN_SERVICE_STEAMGEN_GAUGE_SOLUTION_H

#include <vector>

#include <boost/numeric/ublas/matrix.hpp>

#include "service/steamgen/plant_tables.h"

// Gauge solution of one sensor row: within a row the steam generator is a
// rigid plate with translation (u, v), rotation theta and dilation epsilon;
// its four gauges give a square linear system B (u, v, theta, epsilon) = d,
// solved with B's inverse and a fixed-point iteration for the rods' own
// displacement.

// Dense row-major 4 x 4 matrix, held inline so that a row's solution
// allocates nothing.
using CGaugeMatrix = boost::numeric::ublas::bounded_matrix<double, 4, 4>;

// The 4 x 4 matrix B of a row: line i is [cos phi, sin phi,
// x sin phi - y cos phi, x cos phi + y sin phi] of sensor i, the projection of
// the plate motion (u, v, theta, epsilon) on the gauge's direction. Throws
// std::out_of_range for fewer than four sensors.
CGaugeMatrix BuildGaugeMatrix(const std::vector<CSensor>& sensors);

// Inverts a 4 x 4 matrix by LU factorisation with partial pivoting. Returns
// false, leaving inverse unspecified, when a pivot is exactly zero.
bool InvertGaugeMatrix(const CGaugeMatrix& matrix, CGaugeMatrix& inverse);

// B's inverse for the geometry of a row's first four sensors. B depends on
// nothing but the mounting angles and points, which are fixed plant data, so
// the inverse is computed once and again only when that geometry changes
// (compared bit for bit); the product with it is then the same as with an
// inverse computed afresh.
class CGaugeInverse {
public:
    // Brings the inverse up to date with the sensors' geometry. False when B
    // is singular. Throws std::out_of_range for fewer than four sensors.
    bool update(const std::vector<CSensor>& sensors);
    // The inverse of the last successful update.
    const CGaugeMatrix& matrix() const { return m_Inverse; }

private:
    bool m_Known = false;     // m_Geometry and m_Singular describe a computed B
    bool m_Singular = false;
    double m_Geometry[4][3] = {};  // angle (rad), X, Y of each sensor
    CGaugeMatrix m_Inverse{4, 4};
};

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

// Solves one row from its sensors' m_Measured with the inverse of the row's
// B, iterating the second-order rod correction until the hot-nozzle point
// moves by at most 0.01 mm between two passes. Updates every sensor's
// m_DispX/m_DispY after each pass, also when it then fails. Returns 0, or 1
// after printing "Error during matrix B inversion" (singular B) or "Gauge
// iteration did not converge" (cap reached).
int SolveSensorRow(std::vector<CSensor>& sensors, CGaugeInverse& inverse, CRowSolution& solution);
// The same with B inverted for this call alone.
int SolveSensorRow(std::vector<CSensor>& sensors, CRowSolution& solution);

#endif
