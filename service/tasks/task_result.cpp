/*
 * Holds the shared base of task results: the task type and a calculation status merged from
 * successive outcomes, with its display text. Also provides a mean that skips NaN samples and a
 * NaN check over a vector.
 */
#include "service/tasks/task_result.h"

#include <cmath>
#include <limits>

CTaskResult::CTaskResult(KelvoTaskType type) : m_Type(type) {}

void CTaskResult::set_TypeTaskCalc(TTypeTaskCalc type) {
    // Only the done and failed outcomes are taken; any other value is ignored.
    if (type != TypeCalcDone && type != TypeCalcFailed) {
        return;
    }
    if (type == m_TypeTaskCalc) {
        return;
    }
    // From no data the first outcome is taken as it is; any different outcome after that gives
    // partial. For example, done then failed gives partial, and partial then done stays partial.
    m_TypeTaskCalc = (m_TypeTaskCalc == TypeCalcNoData) ? type : TypeCalcPartial;
}

std::string CTaskResult::get_FormatTypeCalc() const {
    // A value outside the four known ones falls through to the done text.
    switch (m_TypeTaskCalc) {
    case TypeCalcNoData:
        return "нет данных о расчете задачи";
    case TypeCalcFailed:
        return "задача не расчитана";
    case TypeCalcPartial:
        return "задача расчитана частично";
    case TypeCalcDone:
    default:
        return "задача расчитана";
    }
}

void CMeanValue::add(double value) { m_Samples.push_back(value); }

void CMeanValue::add(double a, double b) {
    if (std::isnan(a)) {
        m_Samples.push_back(b);  // b alone, or NaN when both are missing
    } else if (std::isnan(b)) {
        m_Samples.push_back(a);
    } else {
        m_Samples.push_back((a + b) * 0.5);
    }
}

double CMeanValue::get_Value() const {
    double sum = 0.0;
    std::size_t missing = 0;
    for (double sample : m_Samples) {
        if (std::isnan(sample)) {
            ++missing;
        } else {
            sum += sample;
        }
    }
    // An empty list also lands here, since 0 missing equals size 0, so no division by zero occurs.
    // For example, {2, NaN, 4} gives 6 / 2 = 3.
    if (missing == m_Samples.size()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return sum / static_cast<double>(m_Samples.size() - missing);
}

bool CMeanValue::isHaveNaNValue() const { return haveNaNValue(m_Samples); }

void CMeanValue::clear() { m_Samples.clear(); }

bool haveNaNValue(const std::vector<double>& values) {
    for (double value : values) {
        if (std::isnan(value)) {
            return true;
        }
    }
    return false;
}
