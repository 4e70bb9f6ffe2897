#ifndef STEAMGEN_SERVICE_TASKS_STRATIF_RESIDUAL_H
#define STEAMGEN_SERVICE_TASKS_STRATIF_RESIDUAL_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "service/tasks/task_result.h"

// One (time, three values) registration of a stratification task.
class CStratifResidual {
public:
    CStratifResidual() = default;
    CStratifResidual(int time, double v1, double v2, double v3);
    CStratifResidual(const CStratifResidual&) = default;
    CStratifResidual& operator=(const CStratifResidual&) = default;
    virtual ~CStratifResidual() = default;

    void clear();
    // Always false: stratification records carry no order of their own, so
    // sorting leaves any order.
    bool operator<(const CStratifResidual& other) const;
    std::string get_FormatString() const;  // empty
    // Time (4), three values (8 each). False for a null stream or a failed
    // write ("Exception writing to file" when it throws).
    bool Write(std::ofstream* out) const;

    std::string m_Text;  // not used
    int32_t m_Time = 0;  // second of the day
    double m_Values[3] = {0.0, 0.0, 0.0};
};

// Result of a stratification task (type 2; not configured in this system).
class CStratifTaskResult : public CTaskResult {
public:
    CStratifTaskResult();
    CStratifTaskResult(const CStratifTaskResult&) = default;
    // Copies everything except the base text, like the temperature result.
    CStratifTaskResult& operator=(const CStratifTaskResult& other);

    // Each returns the new number of records.
    std::size_t add(int time, double v1, double v2, double v3);
    std::size_t add(const CStratifResidual& residual);
    std::size_t add(const std::vector<CStratifResidual>& residuals);

    std::size_t size() const override;
    void sort() override;
    // Records outside the end-of-day second 86399.
    virtual int get_CountResidual() const;
    void clear() override;
    // Count (4), then the records in order, stopping at the first failed
    // one. False for a null stream only: a failed write is reported on the
    // error stream, yet the result answers true as it always has (no caller
    // of this unconfigured type checks it).
    bool Write(std::ofstream* out) override;

    std::vector<CStratifResidual> m_Residuals;
};

#endif
