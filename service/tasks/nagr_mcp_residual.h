#ifndef STEAMGEN_SERVICE_TASKS_NAGR_MCP_RESIDUAL_H
#define STEAMGEN_SERVICE_TASKS_NAGR_MCP_RESIDUAL_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "service/tasks/task_result.h"

// One registration time with the (parameter index, value) pairs registered
// at it, in the order of registration.
class CNagrMCPResidual {
public:
    CNagrMCPResidual() = default;
    CNagrMCPResidual(const CNagrMCPResidual&) = default;
    CNagrMCPResidual& operator=(const CNagrMCPResidual&) = default;
    virtual ~CNagrMCPResidual() = default;

    void clear();
    // By time; an object is never less than itself.
    bool operator<(const CNagrMCPResidual& other) const;
    std::string get_FormatString() const;  // empty: the residual has no text form
    // Writes time (4), pair count (4), then per pair parameter (4) and
    // value (8). False for a null stream or a failed write.
    bool Write(std::ofstream* out) const;

    int32_t m_Time = 0;  // second of the day
    std::vector<std::pair<int32_t, double>> m_Pairs;
};

// Result of a movement task (type 3): per second of the day, which of the
// three monitored quantities (0 angle of rotation, 1 lateral displacement,
// 2 longitudinal squeezing) left their permissible limits, and with which
// value.
class CNagrMCPTaskResult : public CTaskResult {
public:
    static constexpr int kParamCount = 3;
    // Second of the day of the end-of-day entries; get_CountResidual leaves
    // them out because they repeat alarms already registered at their onset.
    static constexpr int32_t kEndOfDayTime = 86399;

    CNagrMCPTaskResult();
    CNagrMCPTaskResult(const CNagrMCPTaskResult&) = default;
    // Takes the reserved integer and the task type of the base, the
    // residuals, thresholds and flags; the day's status and the base text
    // stay as they were.
    CNagrMCPTaskResult& operator=(const CNagrMCPTaskResult& other);

    // Registers one pair: into the last residual of that time unless it
    // already holds the parameter (then nothing changes), else as a new
    // residual at the end. Returns the number of residuals.
    std::size_t add(const int& time, const int& param, double value);
    // Appends a copy without any check; returns the number of residuals.
    std::size_t add(const CNagrMCPResidual& residual);
    // Merge with filtering: drops own residuals holding exactly three small
    // pairs and given ones holding three or more (small: |value| below the
    // parameter's threshold). Returns the number of residuals.
    std::size_t add(const std::vector<CNagrMCPResidual>& residuals);

    std::size_t size() const override;
    // Total number of pairs outside the end-of-day entries.
    int get_CountResidual() const;
    void sort() override;
    // Removes the residuals and resets the standing-alarm flags.
    void clear() override;
    // Residual count (4), then each residual as CNagrMCPResidual::Write.
    bool Write(std::ofstream* out) override;

    std::vector<CNagrMCPResidual> m_Residuals;  // in the order of first registration
    double m_Threshold[kParamCount] = {5e-06, 0.05, 0.05};
    // Set while the alarm of parameter 0, 1 or 2 stands, so that an alarm is
    // registered once per onset.
    bool m_AlarmActive[kParamCount] = {false, false, false};

private:
    int CountSmallPairs(const CNagrMCPResidual& residual) const;
};

#endif
