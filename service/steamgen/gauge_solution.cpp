/*
 * Solves the plate motion of one sensor row from its four gauge readings. BuildGaugeMatrix turns
 * each gauge's angle and mounting point into one line of B, and InvertGaugeMatrix inverts B by LU.
 * CGaugeInverse caches that inverse, keyed on the raw bits of the geometry, so it is rebuilt only
 * when an angle or point changes. SolveSensorRow then repeats three steps: it corrects the
 * readings for the rods, multiplies them by the inverse, and updates each sensor's point
 * displacement. That displacement feeds the next pass and the next call.
 */
#include "service/steamgen/gauge_solution.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include <boost/numeric/ublas/lu.hpp>

namespace ublas = boost::numeric::ublas;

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
        // Worked example for the first gauge of the plant table (-135 deg, X -4505, Y 2353): c = s
        // = -0.7071. The third column is then about 0.7071 * 6858 = 4849, and the fourth about
        // 0.7071 * 2152 = 1522.
        b(i, 3) = sensor.m_X * c + sensor.m_Y * s;
    }
    return b;
}

bool InvertGaugeMatrix(const CGaugeMatrix& matrix, CGaugeMatrix& inverse)
{
    // lu_factorize works in place, so the input is copied first and the caller's matrix stays
    // intact.
    CGaugeMatrix lu(matrix);
    // A bounded array of four pivots, like the bounded matrix, keeps the inversion free of heap
    // allocation.
    ublas::permutation_matrix<std::size_t, ublas::bounded_array<std::size_t, 4>> pivots(lu.size1());
    if (ublas::lu_factorize(lu, pivots) != 0) {
        return false;
    }
    inverse = ublas::identity_matrix<double>(lu.size1());
    ublas::lu_substitute(lu, pivots, inverse);
    return true;
}

bool CGaugeInverse::update(const std::vector<CSensor>& sensors)
{
    double geometry[4][3];
    for (std::size_t i = 0; i < 4; ++i) {
        const CSensor& sensor = sensors.at(i);
        geometry[i][0] = sensor.m_AngleRad;
        geometry[i][1] = sensor.m_X;
        geometry[i][2] = sensor.m_Y;
    }
    // The first call always computes. After that the geometry is compared bit for bit, and a
    // singular result is also cached, so an unchanged singular geometry fails again without
    // another factorisation.
    if (!m_Known || std::memcmp(geometry, m_Geometry, sizeof geometry) != 0) {
        std::memcpy(m_Geometry, geometry, sizeof geometry);
        m_Singular = !InvertGaugeMatrix(BuildGaugeMatrix(sensors), m_Inverse);
        m_Known = true;
    }
    return !m_Singular;
}

int SolveSensorRow(std::vector<CSensor>& sensors, CGaugeInverse& gaugeInverse, CRowSolution& solution)
{
    if (!gaugeInverse.update(sensors)) {
        std::cout << "Error during matrix B inversion" << std::endl;
        return 1;
    }
    const CGaugeMatrix& inverse = gaugeInverse.matrix();

    double previousLateral = 0.0;
    double previousLongitudinal = 0.0;
    // Pass 1 can never converge, because the test below needs pass >= 2. The zero start values of
    // the previous components therefore never decide anything.
    for (unsigned pass = 1; pass <= kMaxGaugePasses; ++pass) {
        // Gauge readings corrected for the rod's own displacement across it.
        double d[4];
        for (std::size_t i = 0; i < 4; ++i) {
            const CSensor& sensor = sensors[i];
            const double m = sensor.m_Measured;
            // The correction is seeded from the previous pass, or from the previous call on pass
            // 1. Worked example: m = 2 with zero displacement gives 2 + 4 / 1420 = 2.0028.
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
        // The cold nozzle is the point (-X, -Y), so its theta and epsilon terms are those of the
        // hot nozzle with the signs flipped.
        const double cx = u + kHotNozzleY * theta - kHotNozzleX * epsilon;
        const double cy = v - kHotNozzleX * theta - kHotNozzleY * epsilon;

        solution.m_Lateral = kPipelineCos * hx + kPipelineSin * hy;
        solution.m_Longitudinal = kPipelineCos * hy - kPipelineSin * hx;
        solution.m_XCold = kPipelineCos * cx + kPipelineSin * cy;
        solution.m_YCold = kPipelineCos * cy - kPipelineSin * cx;
        solution.m_Theta = theta;
        solution.m_Passes = pass;

        // Only the hot nozzle's two pipeline components are tested. Theta and the cold-nozzle
        // values are not checked for convergence.
        const bool converged = pass >= 2 &&
                               std::fabs(solution.m_Lateral - previousLateral) <= kConvergenceTolerance &&
                               std::fabs(solution.m_Longitudinal - previousLongitudinal) <= kConvergenceTolerance;

        // The displacements are written before the return, so the converged pass seeds the next
        // time step. After the pass cap is reached they keep the last pass.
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

int SolveSensorRow(std::vector<CSensor>& sensors, CRowSolution& solution)
{
    // A fresh CGaugeInverse holds no geometry, so B is factorised on every call of this overload.
    CGaugeInverse inverse;
    return SolveSensorRow(sensors, inverse, solution);
}
