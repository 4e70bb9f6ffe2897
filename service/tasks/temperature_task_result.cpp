/*
 * Implements one (time, value) residual of a temperature task and the result that collects
 * residuals for the day's data file. The add overloads append to a vector, sort orders it by time,
 * and Write emits a 4-byte count followed by each residual's time and value in vector order. Every
 * write goes through GuardedWrite with the same failure message. A failure at any point therefore
 * ends the block and makes the whole write answer false.
 */
#include "service/tasks/temperature_task_result.h"

#include <algorithm>

#include "service/tasks/binary_write.h"

CTemperatureResidual::CTemperatureResidual(int time, double value) : m_Time(time), m_Value(value) {}

void CTemperatureResidual::clear() {
    m_Text.clear();
    m_Time = 0;
    m_Value = 0.0;
}

bool CTemperatureResidual::operator<(const CTemperatureResidual& other) const {
    return m_Time < other.m_Time;
}

std::string CTemperatureResidual::get_FormatString() const { return std::string(); }

bool CTemperatureResidual::Write(std::ofstream* out) const {
    // The order is time then value; a reader of the file takes 12 bytes per residual in that
    // order.
    return GuardedWrite(out, kTemperatureWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_Time);
        WriteDouble(stream, m_Value);
    });
}

CTemperatureTaskResult::CTemperatureTaskResult() : CTaskResult(TaskTypeTemperature) {}

CTemperatureTaskResult& CTemperatureTaskResult::operator=(const CTemperatureTaskResult& other) {
    m_Reserved = other.m_Reserved;
    m_TypeTaskCalc = other.m_TypeTaskCalc;
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_Units = other.m_Units;
    m_Residuals = other.m_Residuals;
    m_Scale = other.m_Scale;
    return *this;
}

// The residual is built in place from the (int, double) constructor; the returned size is the new
// entry's index plus one, so the first add answers 1.
std::size_t CTemperatureTaskResult::add(int time, double value) {
    m_Residuals.emplace_back(time, value);
    return m_Residuals.size();
}

std::size_t CTemperatureTaskResult::add(const CTemperatureResidual& residual) {
    m_Residuals.push_back(residual);
    return m_Residuals.size();
}

// The copy is needed when the argument is m_Residuals itself: inserting may reallocate and would
// otherwise read from moved storage. Adding a list of 3 to a result of 2 returns 5; adding the own
// list of 2 returns 4.
std::size_t CTemperatureTaskResult::add(const std::vector<CTemperatureResidual>& residuals) {
    const std::vector<CTemperatureResidual> copy(residuals);  // may be the own list
    m_Residuals.insert(m_Residuals.end(), copy.begin(), copy.end());
    return m_Residuals.size();
}

std::size_t CTemperatureTaskResult::size() const { return m_Residuals.size(); }

// operator< compares m_Time only, and stable_sort keeps residuals with equal times in the order
// they were added.
void CTemperatureTaskResult::sort() { std::stable_sort(m_Residuals.begin(), m_Residuals.end()); }

void CTemperatureTaskResult::clear() { m_Residuals.clear(); }

bool CTemperatureTaskResult::Write(std::ofstream* out) {
    // The count goes first so that a reader knows how many residuals follow; if it fails, no
    // residual is attempted.
    const bool counted = GuardedWrite(out, kTemperatureWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, static_cast<int32_t>(m_Residuals.size()));
    });
    if (!counted) {
        return false;
    }
    // The answer tells whether residuals went out, not whether the block did:
    // an empty result answers false although its count was written.
    bool written = false;
    // With 3 residuals where the second fails, the third is never written and the answer is false.
    for (const auto& residual : m_Residuals) {
        written = residual.Write(out);
        if (!written) {
            break;
        }
    }
    return written;
}
