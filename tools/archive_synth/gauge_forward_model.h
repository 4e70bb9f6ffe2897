#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_GAUGE_FORWARD_MODEL_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_GAUGE_FORWARD_MODEL_H

#include <array>
#include <vector>

#include "service/steamgen/steamgen_computation.h"

// Forward model of one sensor row: from a chosen motion of the steam generator
// to the gauge movements the service's gauge solution turns back into it.
//
// Within a row the steam generator is a rigid plate in its horizontal plane
// with four free parameters: translation u along X, translation v along Y,
// rotation theta and uniform dilation epsilon. Gauge i, mounted at (x, y) with
// measuring direction phi (the computation library's own geometry tables),
// has its attachment point displaced by
//     P = (u + y theta + x epsilon,  v - x theta + y epsilon)
// and its rod projects the motion on its direction as
//     d = cos phi u + sin phi v + (x sin phi - y cos phi) theta
//       + (x cos phi + y sin phi) epsilon.
// The measured movement m is the root near d of the rod equation
//     d = m + (m^2 - |P|^2) / 1420,
// which is exactly the fixed point of the service's iteration, so the service
// recovers (u, v, theta, epsilon) up to its 0.01 mm convergence test. The
// signs of P are the service's own: the model inverts those equations, not a
// textbook's.

// Motion of one sensor row; lengths in mm, theta in rad, epsilon in mm/mm.
struct CPlateMotion {
    double u = 0.0;
    double v = 0.0;
    double theta = 0.0;
    double epsilon = 0.0;
};

// The row's results as the service reports them: the hot-nozzle point in
// pipeline axes (lateral L, longitudinal G), the cold-nozzle point (X, Y) and
// the rotation.
struct CNozzleDisplacement {
    double lateral = 0.0;           // L, output m_LateralDisplacement
    double longitudinal = 0.0;      // G, output m_LongitudinalDisplacement
    double coldLateral = 0.0;       // X, output m_Dxd
    double coldLongitudinal = 0.0;  // Y, output m_Dyd
    double theta = 0.0;             // output m_AngleOfRotation
};

// The plant geometry (nozzle points, the turn into the pipeline's axes, the
// rod-term divisor) and the hot leg's elongation constants are the
// computation library's own (steamgen_computation.h), so the model inverts
// exactly what the service evaluates.

// The motion whose hot-nozzle point lies at lateral L and longitudinal G in
// pipeline axes, for a given rotation and dilation: the inverse of
// nozzle_displacement for those two components.
CPlateMotion plate_motion_for_hot_nozzle(double lateral, double longitudinal, double theta,
                                         double epsilon);

// What the service reports for a row that moves by motion.
CNozzleDisplacement nozzle_displacement(const CPlateMotion& motion);

// The movement gauge sensor reads for motion (the rod equation's root near
// the projected displacement). The projection stays far above -355 mm for any
// plant motion, where the equation would have no real root.
double gauge_movement(const CPlateMotion& motion, const CSensor& sensor);

// The four gauge movements of a row, in sensor order.
std::array<double, 4> row_gauge_movements(const CPlateMotion& motion,
                                          const std::vector<CSensor>& sensors);

// Free thermal and pressure elongation of the hot leg as the service subtracts
// it from G: alpha (of the step's mean hot-leg temperature) x length x the
// effective temperature, less the elongation at the reference, plus the
// pressure term over the reference pressure.
double free_elongation(double alpha, double effectiveTemperature, double expansionInitial,
                       double pressure, double pressureInitial);

#endif
