/*
 * Stores a stratification task's registrations as a flat list of (time, three values) records,
 * appended in the order given. Write puts out a count followed by 28-byte records. sort leaves the
 * list as it is, because the record comparison is always false. get_CountResidual counts the
 * records that are off the end-of-day second.
 */
#include "service/tasks/stratif_residual.h"

#include <algorithm>

#include "service/tasks/binary_write.h"

CStratifResidual::CStratifResidual(int time, double v1, double v2, double v3)
    : m_Time(time), m_Values{v1, v2, v3} {}

// Text, time and all three values are reset.
void CStratifResidual::clear() {
    m_Text.clear();
    m_Time = 0;
    std::fill(m_Values, m_Values + 3, 0.0);
}

// With every pair of records equivalent, stable_sort moves nothing.
bool CStratifResidual::operator<(const CStratifResidual&) const { return false; }

std::string CStratifResidual::get_FormatString() const { return std::string(); }

// 4 + 3 * 8 = 28 bytes per record.
bool CStratifResidual::Write(std::ofstream* out) const {
    return GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_Time);
        for (double value : m_Values) {
            WriteDouble(stream, value);
        }
    });
}

CStratifTaskResult::CStratifTaskResult() : CTaskResult(TaskTypeStratif) {}

// Unlike the movement and pulse results, this assignment copies the calculation status as well.
CStratifTaskResult& CStratifTaskResult::operator=(const CStratifTaskResult& other) {
    m_Reserved = other.m_Reserved;
    m_TypeTaskCalc = other.m_TypeTaskCalc;
    m_Type = other.m_Type;
    m_Residuals = other.m_Residuals;
    return *this;
}

std::size_t CStratifTaskResult::add(int time, double v1, double v2, double v3) {
    m_Residuals.emplace_back(time, v1, v2, v3);
    return m_Residuals.size();
}

std::size_t CStratifTaskResult::add(const CStratifResidual& residual) {
    m_Residuals.push_back(residual);
    return m_Residuals.size();
}

std::size_t CStratifTaskResult::add(const std::vector<CStratifResidual>& residuals) {
    // A copy is taken first so that appending the own list to itself does not read from a vector
    // that is reallocating.
    const std::vector<CStratifResidual> copy(residuals);  // may be the own list
    m_Residuals.insert(m_Residuals.end(), copy.begin(), copy.end());
    return m_Residuals.size();
}

std::size_t CStratifTaskResult::size() const { return m_Residuals.size(); }

void CStratifTaskResult::sort() { std::stable_sort(m_Residuals.begin(), m_Residuals.end()); }

int CStratifTaskResult::get_CountResidual() const {
    // Records are counted, not values. For example, records at 10, 20 and 86399 give 2.
    return static_cast<int>(std::count_if(m_Residuals.begin(), m_Residuals.end(),
                                          [](const CStratifResidual& r) { return r.m_Time != 86399; }));
}

void CStratifTaskResult::clear() { m_Residuals.clear(); }

bool CStratifTaskResult::Write(std::ofstream* out) {
    if (out == nullptr) {
        return false;
    }
    const bool counted = GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, static_cast<int32_t>(m_Residuals.size()));
    });
    // Records are attempted only after the count was written. A failed count leaves the block with
    // nothing more, yet true is still returned.
    if (counted) {
        for (const auto& residual : m_Residuals) {
            if (!residual.Write(out)) {
                break;  // reported by the record; the rest would fail alike
            }
        }
    }
    return true;
}
