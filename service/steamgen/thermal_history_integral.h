#ifndef STEAMGEN_SERVICE_STEAMGEN_THERMAL_HISTORY_INTEGRAL_H
#define STEAMGEN_SERVICE_STEAMGEN_THERMAL_HISTORY_INTEGRAL_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "service/steamgen/breakpoint_search.h"
#include "service/steamgen/thermal_history.h"

// Thermal-history integral: the pipeline wall does not follow the coolant
// temperature at once. The newest hot-leg temperature is corrected by a
// Duhamel superposition over the last 3000 time steps: the history, relative
// to the reference temperature T0, is reduced to a polyline, and every linear
// segment contributes its slope times the integral of a two-exponential
// response kernel over the segment's ages.
//
// The polyline, with key j = 1..3000 for the sample of age 3000 - j (key 1
// the oldest, key 3000 the newest):
//   - breakpoints: key 1, then walking from old to new every sample whose
//     relative temperature has moved 2 degC or more from the last breakpoint
//     (not from its predecessor), and key 3000;
//   - every breakpoint flanked by its two neighbouring samples;
//   - segments between consecutive keys, each adding
//     slope * (A1 (exp(-t2/tau1) - exp(-t1/tau1)) + A2 (exp(-t2/tau2) - exp(-t1/tau2)))
//     with t1, t2 the ages of its ends, in ascending key order.

// Kernel of the wall's response; times in time steps.
constexpr double kKernelA1 = -453.5349;
constexpr double kKernelTau1 = 583.7;
constexpr double kKernelA2 = -1.58619;
constexpr double kKernelTau2 = 7.145;

// The kernel's exponentials for every age 0..2999 of a full history, and the
// whole kernel factor of a segment between two adjacent samples, computed
// once with exactly the expressions the sum is written with, so that a table
// entry is the very double the expression gives.
struct CKernelTables {
    double decay1[kTempHistoryLength];  // exp(-t / tau1), t = age as a double
    double decay2[kTempHistoryLength];  // exp(-t / tau2)
    // A1 (decay1[t] - decay1[t + 1]) + A2 (decay2[t] - decay2[t + 1]): the
    // segment from age t + 1 to age t.
    double adjacent[kTempHistoryLength - 1];
};
const CKernelTables& KernelTables();

// A breakpoint of the walk.
struct CWalkBreakpoint {
    std::uint64_t sample;  // sample number in the history
    double relative;       // sample - t0
};

// The integral of one leg, kept from one time step to the next.
//
// The breakpoint walk from the oldest sample depends on nothing but the
// samples and the last breakpoint's value. So when a step drops the oldest
// sample and adds a newest one, the walk of the previous step (which started
// one sample earlier) is extended by the new sample, and the walk from the
// new oldest sample is run only until it meets the previous walk: once both
// have the same last breakpoint value after the same sample, every later
// breakpoint is the same, and the rest of the previous walk is taken as it
// stands. Its searches skip quiet stretches of the history by block
// (CBreakpointSearch). The sum itself is formed afresh every step, since
// every segment's ages change; adjacent segments take their kernel factor
// from the table. All of this gives the same double, bit for bit, as the
// polyline built and summed as described above.
class CThermalHistoryIntegral {
public:
    CThermalHistoryIntegral() = default;
    // Copies start afresh on their first evaluation.
    CThermalHistoryIntegral(const CThermalHistoryIntegral&) {}
    CThermalHistoryIntegral& operator=(const CThermalHistoryIntegral&)
    {
        m_Valid = false;
        return *this;
    }

    // The correction of the history's newest temperature, relative to t0.
    // Defined for a full history (kTempHistoryLength values); any other
    // length gives 0. The walk is taken up where the last call left it when
    // the history only grew at the front since then with the same t0; a
    // replaced history or another t0 starts it afresh.
    double evaluate(const CTempHistory& history, double t0);

    // For inspection, while the history is as the last evaluation saw it:
    // its breakpoints and its polyline, key (1 = the oldest sample, 3000 the
    // newest) -> relative temperature. Empty before the first evaluation of
    // a full history.
    std::map<unsigned, double> breakpoints(const CTempHistory& history) const;
    std::map<unsigned, double> polyline(const CTempHistory& history) const;

private:
    // The walk's breakpoints, oldest first, lie in m_Walk[m_First, m_First +
    // m_Count), contiguous, followed by one place for an end mark; the walk
    // is moved to the middle when it reaches either end. A walk has at most
    // one breakpoint per sample, and before its start moves it covers at
    // most two histories' worth of samples (from the previous oldest sample
    // to a newest one pushed up to a whole history later).
    static constexpr std::size_t kWalkPlaces = 2 * kTempHistoryLength + 3;

    CWalkBreakpoint& at(std::size_t i) { return m_Walk[m_First + i]; }
    const CWalkBreakpoint& at(std::size_t i) const { return m_Walk[m_First + i]; }
    // Moves the walk so that front places lie before it and back after it.
    void makeRoom(std::size_t front, std::size_t back);
    void pushBack(const CWalkBreakpoint& breakpoint);
    // Puts the end mark after the last breakpoint: a sample number that no
    // sample number is ever one below.
    void markEnd();
    static constexpr std::uint64_t kEndMark = UINT64_MAX;

    // The walk of the history from its oldest sample, from scratch.
    void startWalk(const CTempHistory& history);
    // Continues the walk over the samples added since m_WalkEnd.
    void extendWalk(const CTempHistory& history);
    // Moves the walk's start to the history's oldest sample.
    void moveWalkStart(const CTempHistory& history);
    // The sum over the polyline of the current walk.
    double polylineSum(const CTempHistory& history) const;

    const CKernelTables* m_Kernel = nullptr;
    CBreakpointSearch m_Search;
    std::vector<CWalkBreakpoint> m_Walk;    // kWalkPlaces places once used
    std::vector<CWalkBreakpoint> m_Prefix;  // the new start's own breakpoints
    std::size_t m_First = 0;
    std::size_t m_Count = 0;
    bool m_Valid = false;              // the walk belongs to the fields below
    std::uint64_t m_Generation = 0;    // of the history walked
    std::uint64_t m_T0Bits = 0;        // t0 walked with, bit for bit
    std::uint64_t m_WalkEnd = 0;       // newest sample number walked
    bool m_SumValid = false;           // m_Sum is the sum of the walk as it stands
    double m_Sum = 0.0;
};

#endif
