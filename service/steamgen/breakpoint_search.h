#ifndef STEAMGEN_SERVICE_STEAMGEN_BREAKPOINT_SEARCH_H
#define STEAMGEN_SERVICE_STEAMGEN_BREAKPOINT_SEARCH_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/steamgen/thermal_history.h"

// A new breakpoint of the thermal-history polyline: a sample whose relative
// temperature has moved this far (or farther) from the last breakpoint's.
constexpr double kBreakpointThreshold = 2.0;  // degC

// True when a relative temperature (sample - t0) has moved a breakpoint
// threshold or more away from the last breakpoint's relative temperature:
// the breakpoint rule, in the exact arithmetic every form of the integral
// uses. A NaN on either side never moves.
inline bool MovedFromBreakpoint(double relative, double last)
{
    return std::fabs(relative - last) >= kBreakpointThreshold;
}

// Finds, in a full temperature history, the first sample after a given one
// whose relative temperature has moved from a breakpoint value, without
// testing every sample.
//
// It keeps the relative temperature (sample - t0) of every slot of the
// history, and groups the slots into nested blocks of 8, 40, 200, 1000 and
// all 3000 slots, each with the least and the greatest relative temperature
// among its samples. A block whose two extremes have not moved holds no
// sample that has, so a search goes down from the whole history into the
// blocks that may hold a moved sample, in slot order; blocks of 8 slots are
// tested sample by sample, two at a time.
//
// Why that is exact: r -> r - last, rounded, never decreases as r grows, and
// neither does x -> x - t0, so the least and greatest relative temperature
// of a block are those of its least and greatest sample, and every sample's
// r - last lies between the extremes'. If both extremes lie strictly within
// the threshold (and are not NaN), so does every sample of the block. NaN
// samples never move and are left out of the extremes. A block may also hold
// samples outside the searched range: the rule still holds for every sample
// in it, so skipping it is safe; a block that may hold a moved sample is only
// searched within the range.
class CBreakpointSearch {
public:
    static constexpr std::uint64_t kNotFound = UINT64_MAX;

    // Brings the relative temperatures and the block extremes up to date
    // with the history's values and t0: only the slots of the samples added
    // since the last call are recomputed (all of them for a new generation,
    // after a whole history's worth, or for another t0, compared bit for
    // bit).
    void refresh(const CTempHistory& history, double t0);

    // The relative temperature of a sample number in the history, as
    // refresh computed it: sample - t0.
    double relative(std::uint64_t sample) const { return m_Relative[CTempHistory::slotOf(sample)]; }

    // The first sample number in [from, to] whose relative temperature has
    // moved from last (MovedFromBreakpoint), or kNotFound. Both must be
    // sample numbers in the history, from <= to, and refresh must have seen
    // its current values.
    std::uint64_t find(std::uint64_t from, std::uint64_t to, double last) const;

private:
    struct CExtremes {
        double least;
        double greatest;
    };
    static constexpr int kLevels = 5;  // levels of blocks with extremes: 8 .. 3000 slots
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

    void rebuild();
    void recompute(int level, std::size_t block);
    // The first moved slot in [from, to] within a block of a level.
    template <int Level>
    std::size_t findIn(std::size_t block, std::size_t from, std::size_t to, double last) const;

    std::vector<double> m_Relative;               // per slot: sample - t0
    std::vector<CExtremes> m_Blocks[kLevels + 1];  // level 1..kLevels
    std::uint64_t m_Generation = 0;                // none reflected yet
    std::uint64_t m_Reflected = 0;                 // pushes reflected
    std::uint64_t m_T0Bits = 0;                    // t0 of m_Relative, bit for bit
};

#endif
