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

// True when a sample's relative temperature (sample - t0) has moved a
// breakpoint threshold or more away from the last breakpoint's relative
// temperature: the breakpoint rule, in the exact arithmetic every form of the
// integral uses. A NaN anywhere never moves.
inline bool MovedFromBreakpoint(double sample, double t0, double last)
{
    const double relative = sample - t0;
    return std::fabs(relative - last) >= kBreakpointThreshold;
}

// Finds, in a full temperature history, the first sample after a given one
// whose relative temperature has moved from a breakpoint value, without
// testing every sample: the history's slots are grouped into nested blocks
// (8, 40, 200, 1000 and all 3000 slots), each with the least and greatest
// number among its samples, and a block whose two extremes have not moved
// holds no sample that has.
//
// Why that is exact: x -> (x - t0) - last, rounded at each step, never
// decreases as x grows, so over a block its values lie between those of the
// block's extremes; if both extremes lie strictly within the threshold (and
// are not NaN), so does every sample of the block. NaN samples never move and
// are left out of the extremes. A block may also hold samples outside the
// searched range (older or newer ones): the rule still holds for every sample
// in it, so skipping it is safe; only a block that may hold a moved sample is
// searched sample by sample within the range.
class CBreakpointSearch {
public:
    static constexpr std::uint64_t kNotFound = UINT64_MAX;

    // Brings the block extremes up to date with the history's values: only
    // the blocks of the samples added since the last call are recomputed
    // (all of them for a new generation or after a whole history's worth).
    void refresh(const CTempHistory& history);

    // The first sample number in [from, to] that has moved from last
    // (MovedFromBreakpoint), or kNotFound. Both must be sample numbers in the
    // history, from <= to, and refresh must have seen its current values.
    std::uint64_t find(const CTempHistory& history, std::uint64_t from, std::uint64_t to, double t0,
                       double last) const;

private:
    struct CExtremes {
        double least;
        double greatest;
    };
    static constexpr int kLevels = 5;  // block levels above the samples
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

    void rebuild(const double* samples);
    void recompute(const double* samples, int level, std::size_t block);
    // The first moved slot in [from, to] (slots) within a block of a level.
    template <int Level>
    std::size_t findIn(const double* samples, std::size_t block, std::size_t from, std::size_t to, double t0,
                       double last) const;
    std::size_t findSlot(const double* samples, std::size_t from, std::size_t to, double t0, double last) const;

    std::vector<CExtremes> m_Blocks[kLevels + 1];  // level 1..kLevels
    std::uint64_t m_Generation = 0;                // none reflected yet
    std::uint64_t m_Reflected = 0;                 // pushes reflected by the extremes
};

#endif
