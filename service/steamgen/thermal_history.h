#ifndef STEAMGEN_SERVICE_STEAMGEN_THERMAL_HISTORY_H
#define STEAMGEN_SERVICE_STEAMGEN_THERMAL_HISTORY_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Samples kept per leg; the thermal-history correction needs a full history.
constexpr std::size_t kTempHistoryLength = 3000;

// The mean temperature of one leg per computed time step, newest first, at
// most kTempHistoryLength values: a ring of fixed storage, so that a step
// adds its value and drops the oldest without moving or allocating anything.
//
// Besides the value view (index 0 = newest) every sample has a sample number:
// the count of values pushed before it since the history was last emptied or
// replaced. The sample numbers are what the thermal-history integral keeps
// its work by: as long as generation() stays the same, the sample with a
// given number keeps its value while it is in the history.
class CTempHistory {
public:
    CTempHistory();
    // A copy holds the same values under a new generation.
    CTempHistory(const CTempHistory& other);
    CTempHistory& operator=(const CTempHistory& other);

    // Adds the newest value; beyond kTempHistoryLength values the oldest
    // is dropped.
    void push_front(double value);
    // Empties the history.
    void clear();
    // Replaces the values by [first, last), newest first; only the first
    // kTempHistoryLength of them are kept.
    template <typename Iterator>
    void assign(Iterator first, Iterator last)
    {
        std::vector<double> values;
        for (; first != last && values.size() < kTempHistoryLength; ++first) {
            values.push_back(*first);
        }
        clear();
        for (auto value = values.rbegin(); value != values.rend(); ++value) {
            push_front(*value);
        }
    }

    std::size_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    // The newest and the oldest value; the history must not be empty.
    double front() const { return m_Slots[m_NewestSlot]; }
    double back() const { return (*this)[m_Size - 1]; }
    // Value i, 0 = newest; i must be below size().
    double operator[](std::size_t i) const { return m_Slots[slotOf(newestSample() - i)]; }
    // The same, throwing std::out_of_range for i >= size().
    double at(std::size_t i) const;

    // Sample numbers. The newest is pushes() - 1, the oldest
    // pushes() - size(). Meaningful while the history is not empty.
    std::uint64_t pushes() const { return m_Pushes; }
    std::uint64_t newestSample() const { return m_Pushes - 1; }
    std::uint64_t oldestSample() const { return m_Pushes - m_Size; }
    // Changes whenever the values are replaced other than by push_front.
    std::uint64_t generation() const { return m_Generation; }
    // The value of a sample number in the history.
    double sample(std::uint64_t number) const { return m_Slots[slotOf(number)]; }

    // The storage: kTempHistoryLength slots, sample n in slot n mod
    // kTempHistoryLength; slots never written hold NaN.
    const double* slots() const { return m_Slots.data(); }
    static std::size_t slotOf(std::uint64_t number) { return static_cast<std::size_t>(number % kTempHistoryLength); }

private:
    std::vector<double> m_Slots;
    std::size_t m_Size = 0;
    std::size_t m_NewestSlot = 0;
    std::uint64_t m_Pushes = 0;
    std::uint64_t m_Generation;
};

#endif
