#include "service/steamgen/breakpoint_search.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Slots per block at each level; level 0 is the single sample. Every span
// divides the next; the whole history closes the list.
constexpr std::size_t kSpan[] = {1, 8, 40, 200, 1000, 3000};
static_assert(kSpan[5] == kTempHistoryLength, "the blocks of the last level fill the history");

constexpr double kInfinity = std::numeric_limits<double>::infinity();

std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One bit per slot of a block of 8 relative temperatures (bit i for slot
// i): set when the slot has moved from last.
unsigned MovedSlots(const double* relative, double last)
{
#if defined(__SSE2__)
    // The same subtraction, absolute value (the sign bit cleared) and ordered
    // comparison as MovedFromBreakpoint, two slots at a time.
    const __m128d lastPair = _mm_set1_pd(last);
    const __m128d threshold = _mm_set1_pd(kBreakpointThreshold);
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
    unsigned moved = 0;
    for (int i = 0; i < 8; i += 2) {
        const __m128d distance = _mm_and_pd(_mm_sub_pd(_mm_loadu_pd(relative + i), lastPair), magnitude);
        moved |= static_cast<unsigned>(_mm_movemask_pd(_mm_cmpge_pd(distance, threshold))) << i;
    }
    return moved;
#else
    unsigned moved = 0;
    for (int i = 0; i < 8; ++i) {
        moved |= (MovedFromBreakpoint(relative[i], last) ? 1u : 0u) << i;
    }
    return moved;
#endif
}

// No sample of a block with these extremes has moved from last.
bool Quiet(double least, double greatest, double last)
{
    if (greatest < least) {
        return true;  // only NaN in the block
    }
    return std::fabs(least - last) < kBreakpointThreshold && std::fabs(greatest - last) < kBreakpointThreshold;
}

}  // namespace

void CBreakpointSearch::recompute(int level, std::size_t block)
{
    double least = kInfinity;
    double greatest = -kInfinity;
    if (level == 1) {
        const double* first = m_Relative.data() + block * kSpan[1];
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

void CBreakpointSearch::rebuild()
{
    for (int level = 1; level <= kLevels; ++level) {
        const std::size_t blocks = kTempHistoryLength / kSpan[level];
        m_Blocks[level].resize(blocks);
        for (std::size_t block = 0; block < blocks; ++block) {
            recompute(level, block);
        }
    }
}

void CBreakpointSearch::refresh(const CTempHistory& history, double t0)
{
    const double* samples = history.slots();
    const std::uint64_t pushes = history.pushes();
    if (m_Generation != history.generation() || m_T0Bits != Bits(t0) || pushes < m_Reflected ||
        pushes - m_Reflected >= kTempHistoryLength) {
        m_Relative.resize(kTempHistoryLength);
        for (std::size_t slot = 0; slot < kTempHistoryLength; ++slot) {
            m_Relative[slot] = samples[slot] - t0;
        }
        rebuild();
    } else {
        // Each new sample takes the slot of the one it drops, and every block
        // holding that slot changes by that pair only, lower levels first.
        for (std::uint64_t number = m_Reflected; number < pushes; ++number) {
            const std::size_t slot = CTempHistory::slotOf(number);
            const double dropped = m_Relative[slot];
            const double added = samples[slot] - t0;
            m_Relative[slot] = added;
            for (int level = 1; level <= kLevels; ++level) {
                const std::size_t block = slot / kSpan[level];
                CExtremes& extremes = m_Blocks[level][block];
                if (std::isnan(dropped) || (extremes.least < dropped && dropped < extremes.greatest)) {
                    // The dropped sample was no extreme: the extremes only
                    // take the added one in (a NaN compares false).
                    extremes.least = added < extremes.least ? added : extremes.least;
                    extremes.greatest = added > extremes.greatest ? added : extremes.greatest;
                } else {
                    recompute(level, block);
                }
            }
        }
    }
    m_Generation = history.generation();
    m_T0Bits = Bits(t0);
    m_Reflected = pushes;
}

template <int Level>
std::size_t CBreakpointSearch::findIn(std::size_t block, std::size_t from, std::size_t to, double last) const
{
    const std::size_t first = block * kSpan[Level];
    if constexpr (Level == 1) {
        unsigned moved = MovedSlots(m_Relative.data() + first, last);
        if (from > first) {
            moved &= ~0u << (from - first);
        }
        if (to < first + kSpan[1] - 1) {
            moved &= (2u << (to - first)) - 1;
        }
        return moved == 0 ? kNoSlot : first + static_cast<std::size_t>(__builtin_ctz(moved));
    } else {
        const CExtremes& extremes = m_Blocks[Level][block];
        if (Quiet(extremes.least, extremes.greatest, last)) {
            return kNoSlot;
        }
        const std::size_t end = std::min(first + kSpan[Level] - 1, to);
        for (std::size_t child = std::max(first, from) / kSpan[Level - 1]; child <= end / kSpan[Level - 1];
             ++child) {
            const std::size_t found = findIn<Level - 1>(child, from, to, last);
            if (found != kNoSlot) {
                return found;
            }
        }
        return kNoSlot;
    }
}

std::uint64_t CBreakpointSearch::find(std::uint64_t from, std::uint64_t to, double last) const
{
    if (std::isnan(last)) {
        return kNotFound;  // nothing moves from NaN
    }
    const std::size_t first = CTempHistory::slotOf(from);
    const std::size_t end = CTempHistory::slotOf(to);
    if (first <= end && to - from < kTempHistoryLength) {
        const std::size_t found = findIn<kLevels>(0, first, end, last);
        return found == kNoSlot ? kNotFound : from + (found - first);
    }
    // The range wraps round the end of the slots.
    std::size_t found = findIn<kLevels>(0, first, kTempHistoryLength - 1, last);
    if (found != kNoSlot) {
        return from + (found - first);
    }
    found = findIn<kLevels>(0, 0, end, last);
    return found == kNoSlot ? kNotFound : from + (kTempHistoryLength - first) + found;
}
