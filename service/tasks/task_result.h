#ifndef STEAMGEN_SERVICE_TASKS_TASK_RESULT_H
#define STEAMGEN_SERVICE_TASKS_TASK_RESULT_H

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "service/tasks/kelvo_dump_data.h"

// Calculation status of a task for the current day.
enum TTypeTaskCalc : int32_t {
    TypeCalcNoData = 0,
    TypeCalcDone = 1,
    TypeCalcFailed = 2,
    TypeCalcPartial = 3,  // the day mixed done and failed steps
};

// Base of every task result: the registered events of one task for the
// day, with the task type and the day's calculation status.
class CTaskResult {
public:
    explicit CTaskResult(KelvoTaskType type);
    // Copy and assignment take all four fields; derived classes copy their
    // own lists.
    CTaskResult(const CTaskResult&) = default;
    CTaskResult& operator=(const CTaskResult&) = default;
    virtual ~CTaskResult() = default;

    // Writes the result block of the data file (record count first).
    virtual bool Write(std::ofstream* out) = 0;
    // Forgets all registered events.
    virtual void clear() = 0;
    // Number of registered event records.
    virtual std::size_t size() const = 0;
    // Orders the event records by time.
    virtual void sort() = 0;

    // Merges one step's outcome into the day's status: only 1 (done) and
    // 2 (failed) count; the first outcome sets the status, a different one
    // later makes it 3 (partial) for good. Only the owner resets it to 0,
    // when the day's data are written.
    void set_TypeTaskCalc(TTypeTaskCalc type);
    // Russian text of the status, as shown to the plant staff.
    std::string get_FormatTypeCalc() const;

    int32_t m_Reserved = 0;          // copied with the object, not used otherwise
    TTypeTaskCalc m_TypeTaskCalc = TypeCalcNoData;
    std::string m_Comment;           // copied with the object, not used otherwise
    KelvoTaskType m_Type;
};

// Accumulates samples and averages the valid (non-NaN) ones.
class CMeanValue {
public:
    CMeanValue() = default;
    CMeanValue(const CMeanValue&) = default;
    CMeanValue& operator=(const CMeanValue&) = default;

    // Appends the sample unchanged, NaN included.
    void add(double value);
    // Appends one sample made of two readings of the same quantity: their
    // mean when both are valid, the valid one alone, or NaN when neither is.
    void add(double a, double b);
    // Mean of the non-NaN samples; NaN when there is none.
    double get_Value() const;
    bool isHaveNaNValue() const;
    void clear();

    std::vector<double> m_Samples;
};

// True when at least one entry is NaN.
bool haveNaNValue(const std::vector<double>& values);

#endif
