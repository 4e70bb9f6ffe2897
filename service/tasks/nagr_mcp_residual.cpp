/*
 * Keeps the movement task's out-of-limit registrations grouped by second. add(time, param, value)
 * gathers pairs into one residual per second. The vector add rebuilds the list and drops residuals
 * whose three pairs all stay below the thresholds. Write streams the residual count followed by
 * each residual's own block. sort orders residuals by time with a stable sort, so residuals of
 * equal time keep their registration order.
 */
#include "service/tasks/nagr_mcp_residual.h"

#include <algorithm>
#include <cmath>

#include "service/tasks/binary_write.h"

void CNagrMCPResidual::clear() {
    m_Time = 0;
    m_Pairs.clear();
}

// The self check gives the same answer m_Time < m_Time would. Equal times compare false both ways,
// so stable_sort keeps their order.
bool CNagrMCPResidual::operator<(const CNagrMCPResidual& other) const {
    if (this == &other) {
        return false;
    }
    return m_Time < other.m_Time;
}

std::string CNagrMCPResidual::get_FormatString() const { return std::string(); }

// Block size is 8 + 12 bytes per pair: a residual with two pairs takes 4 + 4 + 2 * (4 + 8) = 32
// bytes.
bool CNagrMCPResidual::Write(std::ofstream* out) const {
    return GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_Time);
        WriteInt32(stream, static_cast<int32_t>(m_Pairs.size()));
        for (const auto& pair : m_Pairs) {
            WriteInt32(stream, pair.first);
            WriteDouble(stream, pair.second);
        }
    });
}

CNagrMCPTaskResult::CNagrMCPTaskResult() : CTaskResult(TaskTypeNagrMCP) {}

CNagrMCPTaskResult& CNagrMCPTaskResult::operator=(const CNagrMCPTaskResult& other) {
    m_Reserved = other.m_Reserved;
    m_Type = other.m_Type;
    m_Residuals = other.m_Residuals;
    // Plain arrays cannot be assigned, so thresholds and alarm flags are copied element by
    // element.
    std::copy(other.m_Threshold, other.m_Threshold + kParamCount, m_Threshold);
    std::copy(other.m_AlarmActive, other.m_AlarmActive + kParamCount, m_AlarmActive);
    return *this;
}

std::size_t CNagrMCPTaskResult::add(const int& time, const int& param, double value) {
    // The last residual of that time: registrations of one second gather in
    // one residual, one pair per parameter.
    auto found = std::find_if(m_Residuals.rbegin(), m_Residuals.rend(),
                              [&time](const CNagrMCPResidual& r) { return r.m_Time == time; });
    // A new second goes to the end, so the list follows first registration, not time. For example,
    // (10,0), (5,1), (10,2) give [10:{0,2}] then [5:{1}]. Only sort() puts them in time order.
    if (found == m_Residuals.rend()) {
        CNagrMCPResidual residual;
        residual.m_Time = time;
        residual.m_Pairs.emplace_back(param, value);
        m_Residuals.push_back(residual);
        return m_Residuals.size();
    }
    auto& pairs = found->m_Pairs;
    // A repeated parameter within the same second keeps its first value. The returned count is
    // then unchanged.
    const bool known = std::any_of(pairs.begin(), pairs.end(),
                                   [&param](const std::pair<int32_t, double>& p) { return p.first == param; });
    if (!known) {
        pairs.emplace_back(param, value);
    }
    return m_Residuals.size();
}

std::size_t CNagrMCPTaskResult::add(const CNagrMCPResidual& residual) {
    m_Residuals.push_back(residual);
    return m_Residuals.size();
}

// Only indices 0 to 2 can count. A NaN value never counts, because its fabs is not below any
// threshold. For example, pairs (0,1e-6), (1,0.1), (2,0.01) give 2 small pairs, since 0.1 is not
// below 0.05.
int CNagrMCPTaskResult::CountSmallPairs(const CNagrMCPResidual& residual) const {
    int small = 0;
    for (const auto& pair : residual.m_Pairs) {
        if (pair.first >= 0 && pair.first < kParamCount &&
            std::fabs(pair.second) < m_Threshold[pair.first]) {
            ++small;
        }
    }
    return small;
}

std::size_t CNagrMCPTaskResult::add(const std::vector<CNagrMCPResidual>& residuals) {
    // Built aside, so that merging the own list into itself reads an
    // unchanged list.
    std::vector<CNagrMCPResidual> merged;
    merged.reserve(m_Residuals.size() + residuals.size());
    for (const auto& own : m_Residuals) {
        // An own residual whose three pairs are all small, such as (0,1e-6), (1,0.01), (2,0.02),
        // is removed here even when the given list is empty. So add({}) prunes the own list.
        if (own.m_Pairs.empty() || CountSmallPairs(own) != kParamCount) {
            merged.push_back(own);
        }
    }
    for (const auto& given : residuals) {
        if (given.m_Pairs.empty() || CountSmallPairs(given) < kParamCount) {
            merged.push_back(given);
        }
    }
    // The merged list replaces the own one in a single move.
    m_Residuals = std::move(merged);
    return m_Residuals.size();
}

std::size_t CNagrMCPTaskResult::size() const { return m_Residuals.size(); }

int CNagrMCPTaskResult::get_CountResidual() const {
    int count = 0;
    for (const auto& residual : m_Residuals) {
        // Pairs are counted, not residuals. For example, residuals at 100 with 2 pairs and at
        // 86399 with 3 pairs give 2.
        if (residual.m_Time != kEndOfDayTime) {
            count += static_cast<int>(residual.m_Pairs.size());
        }
    }
    return count;
}

void CNagrMCPTaskResult::sort() { std::stable_sort(m_Residuals.begin(), m_Residuals.end()); }

void CNagrMCPTaskResult::clear() {
    m_Residuals.clear();
    // Thresholds are left as they are; only the residuals and the alarm flags reset.
    std::fill(m_AlarmActive, m_AlarmActive + kParamCount, false);
}

// Writing stops at the first residual that fails. The count and the residuals already written stay
// in the stream.
bool CNagrMCPTaskResult::Write(std::ofstream* out) {
    const bool counted = GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, static_cast<int32_t>(m_Residuals.size()));
    });
    if (!counted) {
        return false;
    }
    for (const auto& residual : m_Residuals) {
        if (!residual.Write(out)) {
            return false;
        }
    }
    return true;
}
