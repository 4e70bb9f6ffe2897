/*
 * Keeps the fixed ring of leg temperatures: push_front writes sample number n into slot n mod
 * kTempHistoryLength, so once the ring is full each push overwrites the oldest value in place.
 * Construction, copy, assignment and clear each take a fresh generation from one process-wide
 * counter. That tells a caller keyed by sample numbers that its earlier numbers no longer refer to
 * these values.
 */
#include "service/steamgen/thermal_history.h"

#include <atomic>
#include <limits>
#include <stdexcept>

namespace {

// Every generation number is given out once per process, so no two histories
// (nor one history before and after a replacement) ever share one.
std::uint64_t NewGeneration()
{
    static std::atomic<std::uint64_t> next{1};
    // Relaxed order is enough, since only the uniqueness of each returned number matters.
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

CTempHistory::CTempHistory()
    : m_Slots(kTempHistoryLength, std::numeric_limits<double>::quiet_NaN()), m_Generation(NewGeneration())
{
}

CTempHistory::CTempHistory(const CTempHistory& other)
    : m_Slots(other.m_Slots),
      m_Size(other.m_Size),
      m_NewestSlot(other.m_NewestSlot),
      m_Pushes(other.m_Pushes),
      m_Generation(NewGeneration())
{
}

CTempHistory& CTempHistory::operator=(const CTempHistory& other)
{
    if (this != &other) {
        m_Slots = other.m_Slots;
        m_Size = other.m_Size;
        m_NewestSlot = other.m_NewestSlot;
        m_Pushes = other.m_Pushes;
        m_Generation = NewGeneration();
    }
    return *this;
}

void CTempHistory::push_front(double value)
{
    // Sample number m_Pushes goes to slot m_Pushes mod 3000: the 3001st push, number 3000, lands
    // in slot 0 and overwrites sample 0, the oldest.
    m_NewestSlot = slotOf(m_Pushes);
    m_Slots[m_NewestSlot] = value;
    ++m_Pushes;
    if (m_Size < kTempHistoryLength) {
        ++m_Size;
    }
}

void CTempHistory::clear()
{
    m_Slots.assign(kTempHistoryLength, std::numeric_limits<double>::quiet_NaN());
    m_Size = 0;
    m_NewestSlot = 0;
    m_Pushes = 0;
    m_Generation = NewGeneration();
}

double CTempHistory::at(std::size_t i) const
{
    if (i >= m_Size) {
        throw std::out_of_range("CTempHistory::at");
    }
    return (*this)[i];
}
