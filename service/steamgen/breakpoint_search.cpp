#include "service/steamgen/breakpoint_search.h"

#include <algorithm>
#include <limits>

namespace {

// Slots per block at each level; level 0 is the single sample. Every span
// divides the next, and the last is the whole history.
constexpr std::size_t kSpan[] = {1, 8, 40, 200, 1000, 3000};
static_assert(kSpan[5] == kTempHistoryLength, "the top block is the whole history");

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

void CBreakpointSearch::recompute(const double* samples, int level, std::size_t block)
{
    double least = kInfinity;
    double greatest = -kInfinity;
    if (level == 1) {
        const double* first = samples + block * kSpan[1];
        for (std::size_t i = 0; i < kSpan[1]; ++i) {
            // NaN compares false both ways and stays out.
            least = first[i] < least ? first[i] : least;
            greatest = first[i] > greatest ? first[i] : greatest;
        }
    } else {
        const std::size_t fanOut = kSpan[level] / kSpan[level - 1];
        const CExtremes* first = m_Blocks[level - 1].data() + block * fanOut;
        for (std::size_t i = 0; i < fanOut; ++i) {
            least = std::min(least, first[i].least);
            greatest = std::max(greatest, first[i].greatest);
        }
    }
    m_Blocks[level][block] = {least, greatest};
}

void CBreakpointSearch::rebuild(const double* samples)
{
    for (int level = 1; level <= kLevels; ++level) {
        const std::size_t blocks = kTempHistoryLength / kSpan[level];
        m_Blocks[level].resize(blocks);
        for (std::size_t block = 0; block < blocks; ++block) {
            recompute(samples, level, block);
        }
    }
}

void CBreakpointSearch::refresh(const CTempHistory& history)
{
    const double* samples = history.slots();
    const std::uint64_t pushes = history.pushes();
    if (m_Generation != history.generation() || pushes < m_Reflected ||
        pushes - m_Reflected >= kTempHistoryLength) {
        rebuild(samples);
    } else {
        // The new samples occupy consecutive slots (wrapping once at most);
        // each level recomputes the blocks that hold them, lower levels first.
        for (int level = 1; level <= kLevels; ++level) {
            std::size_t previous = kNoSlot;
            for (std::uint64_t number = m_Reflected; number < pushes; ++number) {
                const std::size_t block = CTempHistory::slotOf(number) / kSpan[level];
                if (block != previous) {
                    recompute(samples, level, block);
                    previous = block;
                }
            }
        }
    }
    m_Generation = history.generation();
    m_Reflected = pushes;
}

namespace {

// No sample of a block with these extremes has moved from last.
bool Quiet(double least, double greatest, double t0, double last)
{
    if (greatest < least) {
        return true;  // only NaN in the block
    }
    return std::fabs((least - t0) - last) < kBreakpointThreshold &&
           std::fabs((greatest - t0) - last) < kBreakpointThreshold;
}

}  // namespace

template <int Level>
std::size_t CBreakpointSearch::findIn(const double* samples, std::size_t block, std::size_t from, std::size_t to,
                                      double t0, double last) const
{
    const CExtremes& extremes = m_Blocks[Level][block];
    if (Quiet(extremes.least, extremes.greatest, t0, last)) {
        return kNoSlot;
    }
    const std::size_t first = std::max(block * kSpan[Level], from);
    const std::size_t end = std::min(block * kSpan[Level] + kSpan[Level] - 1, to);
    if constexpr (Level == 1) {
        for (std::size_t slot = first; slot <= end; ++slot) {
            if (MovedFromBreakpoint(samples[slot], t0, last)) {
                return slot;
            }
        }
    } else {
        for (std::size_t child = first / kSpan[Level - 1]; child <= end / kSpan[Level - 1]; ++child) {
            const std::size_t found = findIn<Level - 1>(samples, child, from, to, t0, last);
            if (found != kNoSlot) {
                return found;
            }
        }
    }
    return kNoSlot;
}

std::size_t CBreakpointSearch::findSlot(const double* samples, std::size_t from, std::size_t to, double t0,
                                        double last) const
{
    return findIn<kLevels>(samples, 0, from, to, t0, last);
}

std::uint64_t CBreakpointSearch::find(const CTempHistory& history, std::uint64_t from, std::uint64_t to, double t0,
                                      double last) const
{
    if (std::isnan(last)) {
        return kNotFound;  // nothing moves from NaN
    }
    const double* samples = history.slots();
    const std::size_t first = CTempHistory::slotOf(from);
    const std::size_t end = CTempHistory::slotOf(to);
    if (first <= end && to - from < kTempHistoryLength) {
        const std::size_t found = findSlot(samples, first, end, t0, last);
        return found == kNoSlot ? kNotFound : from + (found - first);
    }
    // The range wraps round the end of the slots.
    std::size_t found = findSlot(samples, first, kTempHistoryLength - 1, t0, last);
    if (found != kNoSlot) {
        return from + (found - first);
    }
    found = findSlot(samples, 0, end, t0, last);
    return found == kNoSlot ? kNotFound : from + (kTempHistoryLength - first) + found;
}
