#include "service/steamgen/thermal_history_integral.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

CKernelTables MakeKernelTables()
{
    CKernelTables tables;
    for (std::size_t age = 0; age < kTempHistoryLength; ++age) {
        const double t = static_cast<double>(age);
        tables.decay1[age] = std::exp(-t / kKernelTau1);
        tables.decay2[age] = std::exp(-t / kKernelTau2);
    }
    for (std::size_t age = 0; age + 1 < kTempHistoryLength; ++age) {
        tables.adjacent[age] = kKernelA1 * (tables.decay1[age] - tables.decay1[age + 1]) +
                               kKernelA2 * (tables.decay2[age] - tables.decay2[age + 1]);
    }
    return tables;
}

std::uint64_t Bits(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

const CKernelTables& KernelTables()
{
    static const CKernelTables tables = MakeKernelTables();
    return tables;
}

void CThermalHistoryIntegral::makeRoom(std::size_t front, std::size_t back)
{
    if (m_First >= front && m_First + m_Count + back <= kWalkPlaces) {
        return;
    }
    const std::size_t first = front + (kWalkPlaces - front - m_Count - back) / 2;
    std::memmove(&m_Walk[first], &m_Walk[m_First], m_Count * sizeof(CWalkBreakpoint));
    m_First = first;
}

void CThermalHistoryIntegral::pushBack(const CWalkBreakpoint& breakpoint)
{
    makeRoom(0, 2);  // the new breakpoint and the end mark
    at(m_Count) = breakpoint;
    ++m_Count;
    markEnd();
}

void CThermalHistoryIntegral::markEnd()
{
    at(m_Count) = {kEndMark, 0.0};
}

void CThermalHistoryIntegral::startWalk(const CTempHistory& history)
{
    const std::uint64_t newest = history.newestSample();
    std::uint64_t sample = history.oldestSample();
    double last = m_Search.relative(sample);
    m_First = kWalkPlaces / 4;
    m_Count = 0;
    pushBack({sample, last});
    while ((sample = sample < newest ? m_Search.find(sample + 1, newest, last)
                                     : CBreakpointSearch::kNotFound) != CBreakpointSearch::kNotFound) {
        last = m_Search.relative(sample);
        pushBack({sample, last});
    }
    m_WalkEnd = newest;
}

void CThermalHistoryIntegral::extendWalk(const CTempHistory& history)
{
    const std::uint64_t newest = history.newestSample();
    std::uint64_t from = m_WalkEnd + 1;
    while (from <= newest) {
        const double last = at(m_Count - 1).relative;
        const std::uint64_t sample = m_Search.find(from, newest, last);
        if (sample == CBreakpointSearch::kNotFound) {
            break;
        }
        pushBack({sample, m_Search.relative(sample)});
        from = sample + 1;
    }
    m_WalkEnd = newest;
}

void CThermalHistoryIntegral::moveWalkStart(const CTempHistory& history)
{
    const std::uint64_t start = history.oldestSample();
    if (at(0).sample == start) {
        return;
    }
    // The walk from the new start, run until its state (the last breakpoint's
    // value after a sample) equals the old walk's state after the same
    // sample; old holds the old walk's last breakpoint at or before it.
    const std::uint64_t newest = history.newestSample();
    m_Prefix.clear();
    std::uint64_t sample = start;
    double last = m_Search.relative(sample);
    m_Prefix.push_back({sample, last});
    std::size_t old = 0;
    for (;;) {
        while (old + 1 < m_Count && at(old + 1).sample <= sample) {
            ++old;
        }
        if (at(old).relative == last) {
            // Same state: the old walk's later breakpoints are the new walk's.
            break;
        }
        sample = sample < newest ? m_Search.find(sample + 1, newest, last) : CBreakpointSearch::kNotFound;
        if (sample == CBreakpointSearch::kNotFound) {
            old = m_Count - 1;  // never met: nothing of the old walk stays
            break;
        }
        last = m_Search.relative(sample);
        m_Prefix.push_back({sample, last});
    }
    // Drop the old walk up to and including `old`, put the prefix before the rest.
    m_First += old + 1;
    m_Count -= old + 1;
    makeRoom(m_Prefix.size(), 1);
    m_First -= m_Prefix.size();
    m_Count += m_Prefix.size();
    std::copy(m_Prefix.begin(), m_Prefix.end(), &m_Walk[m_First]);
    markEnd();
}

namespace {

// The neighbour step of the polyline: every breakpoint flanked by its two
// neighbouring samples (no point twice), oldest first, with the newest
// sample as the last breakpoint when the walk did not make it one. Hands
// every point to visit as visit.point(sample number, relative temperature),
// or as visit.next(...) when it is the sample right after the last point.
// breakpoints[count] must be the walk's end mark.
template <typename Visit>
void InsertPrevAndAfterValue(const CBreakpointSearch& samples, const CWalkBreakpoint* breakpoints, std::size_t count,
                             std::uint64_t oldest, std::uint64_t newest, Visit&& visit)
{
    const CWalkBreakpoint last{newest, samples.relative(newest)};
    const bool newestAdded = breakpoints[count - 1].sample != newest;
    bool started = false;
    std::uint64_t previous = 0;  // the last point's sample
    std::size_t i = 0;
    while (i < count || (newestAdded && i == count)) {
        const CWalkBreakpoint& breakpoint = i < count ? breakpoints[i] : last;
        ++i;
        // Its older neighbour, unless that is a point already.
        if (breakpoint.sample > oldest && (!started || breakpoint.sample - 1 > previous)) {
            visit.point(breakpoint.sample - 1, samples.relative(breakpoint.sample - 1));
        }
        if (!started || breakpoint.sample > previous) {
            visit.point(breakpoint.sample, breakpoint.relative);
        }
        started = true;
        previous = breakpoint.sample;
        if (i > count) {
            break;  // the newest sample, added: nothing after it
        }
        // A run of breakpoints on consecutive samples (a swinging history
        // has nothing else); the end mark stops it, since no sample number
        // follows its predecessor there.
        const CWalkBreakpoint* next = breakpoints + i;
        for (; next->sample == previous + 1; ++next) {
            previous = next->sample;
            visit.next(previous, next->relative);
        }
        i = static_cast<std::size_t>(next - breakpoints);
        // Its newer neighbour, unless that is the next breakpoint (or the
        // added newest sample, which comes next as one).
        const std::uint64_t following = i < count ? breakpoints[i].sample : newest;
        if (previous < newest && following != previous + 1) {
            ++previous;
            visit.next(previous, samples.relative(previous));
        }
    }
}

// Sums the polyline's segments as its points come, oldest first; each point
// after the first adds the segment that ends in it. Ages run from 0 (the
// newest sample) to 2999 (the oldest).
class CSegmentSum {
public:
    CSegmentSum(const CKernelTables& kernel, std::uint64_t newest) : m_Kernel(kernel), m_Newest(newest) {}

    void point(std::uint64_t sample, double relative)
    {
        if (m_Started) {
            const std::uint64_t steps = sample - m_Previous;
            if (steps == 1) {
                next(sample, relative);
                return;
            }
            const std::size_t t2 = static_cast<std::size_t>(m_Newest - sample);
            const std::size_t t1 = t2 + static_cast<std::size_t>(steps);
            const double slope = (relative - m_PreviousRelative) / static_cast<double>(steps);
            m_Sum += slope * (kKernelA1 * (m_Kernel.decay1[t2] - m_Kernel.decay1[t1]) +
                              kKernelA2 * (m_Kernel.decay2[t2] - m_Kernel.decay2[t1]));
        }
        m_Started = true;
        m_Previous = sample;
        m_PreviousRelative = relative;
    }
    // A point one sample after the last one: slope (r2 - r1) / 1.0, which is
    // r2 - r1 exactly, times the adjacent segment's kernel factor.
    void next(std::uint64_t sample, double relative)
    {
        m_Sum += (relative - m_PreviousRelative) * m_Kernel.adjacent[m_Newest - sample];
        m_Previous = sample;
        m_PreviousRelative = relative;
    }
    double sum() const { return m_Sum; }

private:
    const CKernelTables& m_Kernel;
    const std::uint64_t m_Newest;
    double m_Sum = 0.0;
    bool m_Started = false;
    std::uint64_t m_Previous = 0;
    double m_PreviousRelative = 0.0;
};

// Collects the polyline's points by key (1 = the oldest sample).
class CPointCollector {
public:
    explicit CPointCollector(std::uint64_t oldest) : m_Oldest(oldest) {}
    void point(std::uint64_t sample, double relative)
    {
        m_Points.emplace(static_cast<unsigned>(sample - m_Oldest + 1), relative);
    }
    void next(std::uint64_t sample, double relative) { point(sample, relative); }
    std::map<unsigned, double>& points() { return m_Points; }

private:
    const std::uint64_t m_Oldest;
    std::map<unsigned, double> m_Points;
};

}  // namespace

double CThermalHistoryIntegral::polylineSum(const CTempHistory& history) const
{
    CSegmentSum sum(*m_Kernel, history.newestSample());
    InsertPrevAndAfterValue(m_Search, &at(0), m_Count, history.oldestSample(), history.newestSample(), sum);
    return sum.sum();
}

std::map<unsigned, double> CThermalHistoryIntegral::breakpoints(const CTempHistory& history) const
{
    std::map<unsigned, double> keys;
    if (!m_Valid) {
        return keys;
    }
    const std::uint64_t oldest = history.oldestSample();
    for (std::size_t i = 0; i < m_Count; ++i) {
        keys.emplace(static_cast<unsigned>(at(i).sample - oldest + 1), at(i).relative);
    }
    const std::uint64_t newest = history.newestSample();
    keys.emplace(static_cast<unsigned>(newest - oldest + 1), m_Search.relative(newest));
    return keys;
}

std::map<unsigned, double> CThermalHistoryIntegral::polyline(const CTempHistory& history) const
{
    if (!m_Valid) {
        return {};
    }
    CPointCollector collector(history.oldestSample());
    InsertPrevAndAfterValue(m_Search, &at(0), m_Count, history.oldestSample(), history.newestSample(), collector);
    return std::move(collector.points());
}

double CThermalHistoryIntegral::evaluate(const CTempHistory& history, double t0)
{
    if (history.size() != kTempHistoryLength) {
        return 0.0;
    }
    if (m_Kernel == nullptr) {
        m_Kernel = &KernelTables();
        m_Walk.resize(kWalkPlaces);
        m_Prefix.reserve(kTempHistoryLength);
    }
    m_Search.refresh(history, t0);
    const bool continues = m_Valid && m_Generation == history.generation() && m_T0Bits == Bits(t0) &&
                           m_WalkEnd + 1 >= history.oldestSample();
    if (continues && m_SumValid && m_WalkEnd == history.newestSample()) {
        return m_Sum;  // nothing new since the last call
    }
    if (continues) {
        extendWalk(history);
        moveWalkStart(history);
    } else {
        startWalk(history);
        m_Valid = true;
        m_Generation = history.generation();
        m_T0Bits = Bits(t0);
    }
    m_Sum = polylineSum(history);
    m_SumValid = true;
    return m_Sum;
}
