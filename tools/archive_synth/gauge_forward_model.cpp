/*
 * Maps a rigid plate motion to the nozzle displacements and gauge readings the service reports,
 * using the computation library's geometry constants. plate_motion_for_hot_nozzle inverts
 * nozzle_displacement for L and G at a given theta and epsilon; gauge_movement solves the rod
 * equation for each gauge, and free_elongation gives E.
 */
#include "tools/archive_synth/gauge_forward_model.h"

#include <cmath>

CPlateMotion plate_motion_for_hot_nozzle(double lateral, double longitudinal, double theta,
                                         double epsilon)
{
    // Back from pipeline axes to the steam generator's axes, then from the
    // hot-nozzle point to the plate's translation.
    const double hx = kPipelineCos * lateral - kPipelineSin * longitudinal;
    // The pipeline turn is a rotation, so applying its transpose here undoes the turn made in
    // nozzle_displacement.
    const double hy = kPipelineSin * lateral + kPipelineCos * longitudinal;
    CPlateMotion motion;
    motion.theta = theta;
    motion.epsilon = epsilon;
    // u and v remove the rotation and dilation terms that nozzle_displacement adds to reach the
    // hot-nozzle point, so feeding this motion back yields hx and hy again.
    motion.u = hx + kHotNozzleY * theta - kHotNozzleX * epsilon;
    motion.v = hy - kHotNozzleX * theta - kHotNozzleY * epsilon;
    return motion;
}

CNozzleDisplacement nozzle_displacement(const CPlateMotion& m)
{
    const double hx = m.u - kHotNozzleY * m.theta + kHotNozzleX * m.epsilon;
    const double hy = m.v + kHotNozzleX * m.theta + kHotNozzleY * m.epsilon;
    // The cold-nozzle point takes the rotation and dilation terms with the opposite signs, so with
    // theta and epsilon both 0 each nozzle moves by (u, v).
    const double cx = m.u + kHotNozzleY * m.theta - kHotNozzleX * m.epsilon;
    const double cy = m.v - kHotNozzleX * m.theta - kHotNozzleY * m.epsilon;
    CNozzleDisplacement result;
    result.lateral = kPipelineCos * hx + kPipelineSin * hy;
    result.longitudinal = kPipelineCos * hy - kPipelineSin * hx;
    result.coldLateral = kPipelineCos * cx + kPipelineSin * cy;
    result.coldLongitudinal = kPipelineCos * cy - kPipelineSin * cx;
    result.theta = m.theta;
    return result;
}

double gauge_movement(const CPlateMotion& m, const CSensor& sensor)
{
    const double c = std::cos(sensor.m_AngleRad);
    const double s = std::sin(sensor.m_AngleRad);
    const double x = sensor.m_X;
    const double y = sensor.m_Y;
    const double d = c * m.u + s * m.v + (x * s - y * c) * m.theta + (x * c + y * s) * m.epsilon;
    const double px = m.u + y * m.theta + x * m.epsilon;
    const double py = m.v - x * m.theta + y * m.epsilon;
    // m^2 / D + m - k = 0 with k = d + |P|^2 / D; the root near d, written
    // without the cancellation of (-1 + sqrt(...)) for small k.
    const double k = d + (px * px + py * py) / kRodTermDivisor;
    // This equals (D/2)(-1 + sqrt(1 + 4k/D)) with D = kRodTermDivisor, the positive root of m^2/D
    // + m - k = 0; at rest d = 0 and P = 0, so k = 0 and the movement is exactly 0.
    return 2.0 * k / (1.0 + std::sqrt(1.0 + 4.0 * k / kRodTermDivisor));
}

std::array<double, 4> row_gauge_movements(const CPlateMotion& motion,
                                          const std::vector<CSensor>& sensors)
{
    std::array<double, 4> result{};
    for (std::size_t i = 0; i < result.size(); ++i) {
        // at() throws std::out_of_range when the row has fewer than four sensors; any sensors
        // beyond the fourth are ignored.
        result[i] = gauge_movement(motion, sensors.at(i));
    }
    return result;
}

double free_elongation(double alpha, double effectiveTemperature, double expansionInitial,
                       double pressure, double pressureInitial)
{
    // When the pressure equals the reference pressure the last term drops out, leaving only the
    // thermal part.
    return alpha * kHotLegLength * effectiveTemperature - expansionInitial +
           (pressure - pressureInitial) * kPressureElongation;
}
