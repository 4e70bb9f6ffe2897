#ifndef STEAMGEN_TOOLS_ARCHIVE_SYNTH_ROUND_TRIP_CHECK_H
#define STEAMGEN_TOOLS_ARCHIVE_SYNTH_ROUND_TRIP_CHECK_H

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "records/kelvo_output.h"
#include "tools/archive_synth/archive_synthesizer.h"

// Compares what the service reported for a synthesized record with what the
// scenario imposed: the physics round trip.

// How close the service must come. The gauge solution stops once the
// hot-nozzle point moves by at most 0.01 mm between passes and readings carry
// 0.1 um, so displacements land well within 0.01 mm and angles within 1e-6 rad.
struct CRoundTripTolerance {
    double displacement = 0.01;  // mm: L, G, squeezing, X, Y
    double angle = 1e-6;         // rad
    double temperature = 1e-9;   // degC: the same means and history as the service
};

// The service's permissible ranges of the three monitored quantities.
constexpr double kLateralLimit = 10.0;     // mm
constexpr double kSqueezingLimit = 3.0;    // mm
constexpr double kRotationLimit = 0.002;   // rad

// The three monitored quantities, in the service's alarm parameter order.
enum MonitoredQuantity : int { QuantityRotation = 0, QuantityLateral = 1, QuantitySqueezing = 2 };
constexpr int kMonitoredQuantities = 3;

// Whether the imposed value of a quantity lies past its limits: Yes, No, or
// Unsure when it lies within the tolerance of a limit, where the service's
// rounding may fall on either side.
enum class LimitState { No, Yes, Unsure };
LimitState row_limit_state(const CRowTruth& row, MonitoredQuantity quantity,
                           const CRoundTripTolerance& tolerance);

struct CRoundTripResult {
    std::size_t comparedValues = 0;
    std::size_t failures = 0;
    double largestDisplacementError = 0.0;  // mm, over the compared displacements
    double largestAngleError = 0.0;         // rad
    std::vector<std::string> messages;  // the first failures, one line each
};

// Compares one output record with the record it was computed from; adds to
// result. The alarm flag of a computed steam generator must be set exactly
// when a row's imposed value lies past its limits (undecided near a limit);
// a row with a disturbed gauge must carry its expected correctness flag and
// must not raise an alarm the scenario does not impose.
void compare_round_trip(const CKelvoOutput& output, const CSynthStep& expected,
                        const CRoundTripTolerance& tolerance, CRoundTripResult& result);

#endif
