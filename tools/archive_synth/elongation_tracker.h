#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_ELONGATION_TRACKER_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_ELONGATION_TRACKER_H

#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_internal_definitions.h"

// Follows the hot-leg temperature history of every steam generator exactly as
// the service keeps it (one sample per computed step, 3000 at most) and gives
// the free elongation the service will subtract from the longitudinal
// displacement, thermal-history correction included. It drives the
// computation library's own history and correction, so a scenario can impose
// the squeezing itself: the steam generator is moved by squeezing + this
// elongation.
class CElongationTracker {
public:
    struct CResult {
        double effectiveHot = 0.0;  // mean hot-leg temperature + correction, degC
        double elongation = 0.0;    // mm
    };

    // Takes the reference temperatures and pressure of the record the service
    // prepares from. Throws std::invalid_argument for a reference hot-leg
    // temperature outside the coefficient table (0..400 degC).
    explicit CElongationTracker(const CSteamgenIinitialData& reference);

    // One computed step of steam generator sg with the step's leg means and
    // pressure as the service forms them. Throws std::invalid_argument for a
    // mean temperature outside 0..400 degC, where the service would stop.
    CResult step(int sg, double meanHot, double meanCold, double pressure);

private:
    CSGComputation m_computation;
};

#endif
