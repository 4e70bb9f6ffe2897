/*
 * Holds a pulse task's registered points. CPulseCycleArray keeps them in adding order and writes a
 * count followed by a 24-byte block per point. CPulseTaskResult forwards adding, sorting, clearing
 * and writing to that array. updateTime re-bases points dated before a given day to negative times
 * counted from that day's start. The array's cycle methods derive nothing: get_CycleData empties
 * its vector, get_BoundCycleData does nothing and recalcCycleNomer answers true.
 */
#include "service/tasks/pulse_cycle.h"

#include <algorithm>

#include "service/tasks/binary_write.h"

CPulseCyclePoint::CPulseCyclePoint(Registered_type type, int time, const struct tm& date, double a, double b)
    : m_Time(time), m_RegisteredType(type), m_Value1(a), m_Value2(b), m_Date(date) {}

// Assigning a default-constructed point returns every field, the date included, to its member
// initializer.
void CPulseCyclePoint::clear() { *this = CPulseCyclePoint(); }

// Equal times compare false, so a stable sort keeps such points in adding order.
bool CPulseCyclePoint::operator<(const CPulseCyclePoint& other) const { return m_Time < other.m_Time; }

std::string CPulseCyclePoint::get_FormatString() const { return std::string(); }

// 4 + 4 + 8 + 8 = 24 bytes per point.
bool CPulseCyclePoint::Write(std::ofstream* out) const {
    return GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_RegisteredType);
        WriteInt32(stream, m_Time);
        WriteDouble(stream, m_Value1);
        WriteDouble(stream, m_Value2);
    });
}

void CPulseCycle::set_PointS(const CPulseCyclePoint& point) { m_PointS = point; }

void CPulseCycle::set_PointE(const CPulseCyclePoint& point) { m_PointE = point; }

void CPulseCycle::clear() {
    m_Number = 0;
    m_PointS.clear();
    m_PointE.clear();
}

std::string CPulseCycle::get_FormatString() const { return std::string(); }

std::size_t CPulseCycleArray::add(const CPulseCyclePoint& point) {
    m_Points.push_back(point);
    return m_Points.size();
}

std::size_t CPulseCycleArray::add(const CPulseCycleArray& other) {
    // Inserting a vector's own range into itself can reallocate under the iterators being read, so
    // the points are copied first.
    const std::vector<CPulseCyclePoint> copy(other.m_Points);  // may be this array
    m_Points.insert(m_Points.end(), copy.begin(), copy.end());
    return m_Points.size();
}

std::size_t CPulseCycleArray::add(Registered_type type, int time, const struct tm& date, double a, double b) {
    m_Points.emplace_back(type, time, date, a, b);
    return m_Points.size();
}

void CPulseCycleArray::clear() { m_Points.clear(); }

// Three points take 4 + 3 * 24 = 76 bytes.
bool CPulseCycleArray::Write(std::ofstream* out) const {
    const bool counted = GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, static_cast<int32_t>(m_Points.size()));
    });
    if (!counted) {
        return false;
    }
    for (const auto& point : m_Points) {
        if (!point.Write(out)) {
            return false;
        }
    }
    return true;
}

void CPulseCycleArray::get_CycleData(std::vector<CPulseCycle>& cycles) const { cycles.clear(); }

void CPulseCycleArray::get_BoundCycleData() const {}

bool CPulseCycleArray::recalcCycleNomer(unsigned) { return true; }

CPulseTaskResult::CPulseTaskResult() : CTaskResult(TaskTypePulse) {}

CPulseTaskResult& CPulseTaskResult::operator=(const CPulseTaskResult& other) {
    m_Reserved = other.m_Reserved;
    m_Type = other.m_Type;
    m_Points = other.m_Points;
    return *this;
}

std::size_t CPulseTaskResult::add(const CPulseCyclePoint& point) { return m_Points.add(point); }

std::size_t CPulseTaskResult::add(const CPulseCycleArray& other) { return m_Points.add(other); }

std::size_t CPulseTaskResult::add(Registered_type type, int time, const struct tm& date, double a, double b) {
    return m_Points.add(type, time, date, a, b);
}

std::size_t CPulseTaskResult::size() const { return m_Points.m_Points.size(); }

// Ascending time; points of the same second stay in adding order.
void CPulseTaskResult::sort() { std::stable_sort(m_Points.m_Points.begin(), m_Points.m_Points.end()); }

void CPulseTaskResult::clear() { m_Points.clear(); }

bool CPulseTaskResult::Write(std::ofstream* out) { return m_Points.Write(out); }

int CPulseTaskResult::updateTime(struct tm& day) {
    int changed = 0;
    for (auto& point : m_Points.m_Points) {
        const long before = point.m_Date.isPrevDate(day);
        // Only points dated before the start of day change; later ones keep their time. For
        // example, a point dated 23:00 on the previous day lies 3600 s before that start and gets
        // m_Time -3600.
        if (before > 0) {
            point.m_Time = static_cast<int32_t>(-before);
            ++changed;
        }
    }
    return changed;
}
