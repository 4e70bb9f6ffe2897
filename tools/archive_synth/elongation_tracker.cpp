/*
 * Computes, per steam generator and step, the effective hot-leg temperature and the free
 * elongation by feeding the leg means into a CSGComputation prepared from the reference record.
 * Its temperature history and thermal correction therefore advance exactly as the service's do.
 */
#include "tools/archive_synth/elongation_tracker.h"

#include <stdexcept>
#include <vector>

#include "records/channel_map.h"
#include "tools/archive_synth/gauge_forward_model.h"

namespace {

constexpr double kInvalidAlpha = -1.0;

}  // namespace

CElongationTracker::CElongationTracker(const CSteamgenIinitialData& reference)
{
    if (m_computation.prepare(reference, false, true) != 0) {
        throw std::invalid_argument("reference hot-leg temperature outside 0..400 degC");
    }
}

CElongationTracker::CResult CElongationTracker::step(int sg, double meanHot, double meanCold,
                                                     double pressure)
{
    // Only the temperature histories matter here; the gauge values are not
    // solved.
    static const std::vector<double> noGauges(kGaugesPerSteamgen, 0.0);
    // The sample is appended before the correction is read, so the correction already includes
    // this step.
    m_computation.addInput(sg, noGauges, noGauges, meanHot, meanCold);
    const CSteamgen& steamgen = m_computation.get_Steamgens().at(sg);
    // Until the history holds kTempHistoryLength samples the correction is 0, and effectiveHot
    // equals meanHot.
    const double correction = steamgen.m_HotTempHistory.size() == kTempHistoryLength
                                  ? m_computation.computeDuhamelIntegral(sg, true)
                                  : 0.0;
    const double alpha = m_computation.interpolateAlpha(meanHot);
    // kInvalidAlpha marks a temperature outside the table; the cold-leg mean is checked too,
    // although only the hot-leg alpha enters the elongation.
    if (alpha == kInvalidAlpha || m_computation.interpolateAlpha(meanCold) == kInvalidAlpha) {
        throw std::invalid_argument("leg temperature outside 0..400 degC");
    }
    CResult result;
    result.effectiveHot = meanHot + correction;
    result.elongation = free_elongation(alpha, result.effectiveHot, steamgen.m_HotExpansionInitial,
                                        pressure, steamgen.m_PressureInitial);
    return result;
}
