/*
 * Checks one service output record against the synthesized step it was computed from, adding to a
 * CRoundTripResult a count of every compared value and every failure. compare_round_trip first
 * requires an exactly matching time stamp. Then, for each steam generator, it either checks that
 * an uncomputed one is reported as missing, or compares each row's correctness flag, displacements
 * and angle, then the two temperatures and the alarm flag. row_limit_state decides per row and
 * quantity whether the imposed value is past its limit, with an Unsure band as wide as the
 * tolerance around that limit; the alarm flag is only checked when no value falls in such a band.
 */
#include "tools/archive_synth/round_trip_check.h"

#include <cmath>
#include <sstream>

namespace {

// Caps the stored lines only: failures keeps counting past the twentieth.
constexpr std::size_t kMaxMessages = 20;

// sg is printed one-based, so the -1 of a time-stamp failure prints as SG 0.
void fail(CRoundTripResult& result, const CSynthStep& expected, int sg, const std::string& what)
{
    ++result.failures;
    if (result.messages.size() < kMaxMessages) {
        std::ostringstream line;
        line << "time " << expected.timeStamp << " (second " << expected.secondOfDay << ") SG "
             << sg + 1 << ": " << what;
        result.messages.push_back(line.str());
    }
}

// Counts one compared value. When largestError is given, it is raised to the absolute error even
// if that error is within tolerance.
void expect_near(CRoundTripResult& result, const CSynthStep& expected, int sg, const char* name,
                 int row, double actual, double wanted, double tolerance, double* largestError = nullptr)
{
    ++result.comparedValues;
    if (largestError != nullptr && std::fabs(actual - wanted) > *largestError) {
        *largestError = std::fabs(actual - wanted);
    }
    // Written as a negated <= so that a NaN actual or wanted value fails, since every comparison
    // with NaN is false.
    if (!(std::fabs(actual - wanted) <= tolerance)) {
        std::ostringstream what;
        what.precision(10);
        what << name << "[row " << row << "] = " << actual << ", imposed " << wanted;
        fail(result, expected, sg, what.str());
    }
}

// The return after the switch only serves a value outside the three enumerators.
double quantity_value(const CRowTruth& row, MonitoredQuantity quantity)
{
    switch (quantity) {
    case QuantityRotation:
        return row.displacement.theta;
    case QuantityLateral:
        return row.displacement.lateral;
    case QuantitySqueezing:
        return row.squeezing;
    }
    return 0.0;
}

}  // namespace

// The sign is dropped, so both directions count. Example with tolerance 0.01 mm, lateral limit 10:
// an imposed -10.005 gives distance 0.005 <= 0.01, Unsure; 10.02 gives 0.02, Yes; 9.5 gives -0.5,
// No.
LimitState row_limit_state(const CRowTruth& row, MonitoredQuantity quantity,
                           const CRoundTripTolerance& tolerance)
{
    const double limit = quantity == QuantityRotation ? kRotationLimit
                         : quantity == QuantityLateral ? kLateralLimit
                                                       : kSqueezingLimit;
    // Rotation uses the angle tolerance; lateral and squeezing use the displacement tolerance.
    const double margin = quantity == QuantityRotation ? tolerance.angle : tolerance.displacement;
    const double distance = std::fabs(quantity_value(row, quantity)) - limit;
    if (std::fabs(distance) <= margin) {
        return LimitState::Unsure;
    }
    return distance > 0.0 ? LimitState::Yes : LimitState::No;
}

void compare_round_trip(const CKelvoOutput& output, const CSynthStep& expected,
                        const CRoundTripTolerance& tolerance, CRoundTripResult& result)
{
    // Any mismatch in seconds, or any nonzero nanoseconds, is one failure for the whole record,
    // and no steam generator is compared.
    if (output.m_TimeStamp.tv_sec != expected.timeStamp || output.m_TimeStamp.tv_nsec != 0) {
        fail(result, expected, -1, "time stamp " + std::to_string(output.m_TimeStamp.tv_sec));
        return;
    }
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenTruth& truth = expected.steamgens[sg];
        // An uncomputed steam generator must show a NaN effective hot-leg temperature and a zero
        // alarm flag, and every row must show NaN lateral and angle with a zero correctness flag.
        // The whole check counts as one compared value.
        if (!truth.computed) {
            bool missing = std::isnan(output.m_AbsTemperatureHot[sg]) && output.m_AlarmsFlag[sg] == 0;
            for (int row = 0; row < kRowsPerSteamgen; ++row) {
                const int i = kRowsPerSteamgen * sg + row;
                missing = missing && std::isnan(output.m_LateralDisplacement[i]) &&
                          std::isnan(output.m_AngleOfRotation[i]) && output.m_CorrectnessFlag[i] == 0;
            }
            ++result.comparedValues;
            if (!missing) {
                fail(result, expected, sg, "not marked missing although its input is incomplete");
            }
            continue;
        }
        bool alarmExpected = false;
        bool alarmUnsure = false;
        // alarmExpected and alarmUnsure gather over all rows and quantities, disturbed rows
        // included, because the limit states are taken before the skip below.
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const int i = kRowsPerSteamgen * sg + row;
            const CRowTruth& rowTruth = truth.rows[row];
            ++result.comparedValues;
            if (output.m_CorrectnessFlag[i] != static_cast<int32_t>(rowTruth.correctness)) {
                fail(result, expected, sg,
                     "correctness flag of row " + std::to_string(row) + " = " +
                         std::to_string(output.m_CorrectnessFlag[i]));
            }
            for (int q = 0; q < kMonitoredQuantities; ++q) {
                const LimitState state = row_limit_state(rowTruth, static_cast<MonitoredQuantity>(q), tolerance);
                alarmExpected = alarmExpected || state == LimitState::Yes;
                alarmUnsure = alarmUnsure || state == LimitState::Unsure;
            }
            // The flag and limit states are already taken, so only the value comparisons are
            // skipped.
            if (rowTruth.disturbed) {
                continue;  // a gauge reads off the motion: only its flag is known
            }
            const double mm = tolerance.displacement;
            expect_near(result, expected, sg, "lateral", row, output.m_LateralDisplacement[i],
                        rowTruth.displacement.lateral, mm, &result.largestDisplacementError);
            expect_near(result, expected, sg, "longitudinal", row, output.m_LongitudinalDisplacement[i],
                        rowTruth.displacement.longitudinal, mm, &result.largestDisplacementError);
            expect_near(result, expected, sg, "squeezing", row, output.m_LongitudinalSqueezing[i],
                        rowTruth.squeezing, mm, &result.largestDisplacementError);
            expect_near(result, expected, sg, "angle", row, output.m_AngleOfRotation[i],
                        rowTruth.displacement.theta, tolerance.angle, &result.largestAngleError);
            expect_near(result, expected, sg, "cold lateral", row, output.m_Dxd[i],
                        rowTruth.displacement.coldLateral, mm, &result.largestDisplacementError);
            expect_near(result, expected, sg, "cold longitudinal", row, output.m_Dyd[i],
                        rowTruth.displacement.coldLongitudinal, mm, &result.largestDisplacementError);
        }
        // Row 0 only labels the message here. These two calls pass no largestError, so
        // temperatures never enter the largest-error fields.
        expect_near(result, expected, sg, "effective hot-leg temperature", 0, output.m_AbsTemperatureHot[sg],
                    truth.effectiveHot, tolerance.temperature);
        expect_near(result, expected, sg, "cold-leg temperature", 0, output.m_AbsTemperatureCold[sg],
                    truth.meanCold, tolerance.temperature);
        // With no Unsure value, the flag must be 1 exactly when some row has some quantity past
        // its limit, and 0 otherwise.
        if (!alarmUnsure) {
            ++result.comparedValues;
            if (output.m_AlarmsFlag[sg] != (alarmExpected ? 1 : 0)) {
                fail(result, expected, sg,
                     std::string("alarm flag ") + std::to_string(output.m_AlarmsFlag[sg]) + ", imposed " +
                         (alarmExpected ? "1" : "0"));
            }
        }
    }
}
