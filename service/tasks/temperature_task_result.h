#ifndef STEAMGEN_SERVICE_TASKS_TEMPERATURE_TASK_RESULT_H
#define STEAMGEN_SERVICE_TASKS_TEMPERATURE_TASK_RESULT_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "service/tasks/task_result.h"

// One (time, value) registration of a temperature task.
class CTemperatureResidual {
public:
    CTemperatureResidual() = default;
    CTemperatureResidual(int time, double value);
    CTemperatureResidual(const CTemperatureResidual&) = default;
    CTemperatureResidual& operator=(const CTemperatureResidual&) = default;
    virtual ~CTemperatureResidual() = default;

    void clear();
    bool operator<(const CTemperatureResidual& other) const;  // by time
    std::string get_FormatString() const;  // empty
    // Time (4), value (8). False for a null stream or a failed write
    // ("Exception writing to file temperature residual" when it throws).
    bool Write(std::ofstream* out) const;

    std::string m_Text;  // not used
    int32_t m_Time = 0;  // second of the day
    double m_Value = 0.0;
};

// Result of a temperature task (type 5). Nothing registers into it in this
// system, so its block in the data file is the count 0.
class CTemperatureTaskResult : public CTaskResult {
public:
    CTemperatureTaskResult();
    CTemperatureTaskResult(const CTemperatureTaskResult&) = default;
    // Copies everything except the base text.
    CTemperatureTaskResult& operator=(const CTemperatureTaskResult& other);

    // Each returns the new number of residuals.
    std::size_t add(int time, double value);
    std::size_t add(const CTemperatureResidual& residual);
    std::size_t add(const std::vector<CTemperatureResidual>& residuals);

    std::size_t size() const override;
    void sort() override;   // by time, equal times in any order
    void clear() override;
    // Count (4), then the residuals in order, stopping at the first failed
    // one. False for a null stream and for an empty result (after writing
    // the count 0); otherwise the outcome of the last residual written.
    bool Write(std::ofstream* out) override;

    std::string m_Name;   // not used
    std::string m_Units;  // not used
    std::vector<CTemperatureResidual> m_Residuals;  // in the order of adding
    double m_Scale = 1.0; // not used
};

#endif
