#ifndef STEAMGEN_SERVICE_TASKS_KELVO_DUMP_DATA_H
#define STEAMGEN_SERVICE_TASKS_KELVO_DUMP_DATA_H

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Kind of a monitored series; selects the task result class its day data
// create. The values are written into the data file as the block type:
// never renumber them. 0 (no name) is the value after CKelvoTask::clear;
// any value without a class of its own gets the pulse result.
enum KelvoTaskType : int32_t {
    TaskTypePulse = 1,
    TaskTypeStratif = 2,
    TaskTypeNagrMCP = 3,
    TaskTypeTemperature = 5,
};

// One monitored series: a number of values sampled at each time step.
// Two tasks are the same task when type and number agree.
class CKelvoTask {
public:
    explicit CKelvoTask(KelvoTaskType type);
    CKelvoTask(const CKelvoTask&) = default;
    CKelvoTask& operator=(const CKelvoTask&) = default;
    virtual ~CKelvoTask() = default;

    // Type 0, number 0, count 0, empty name and names.
    virtual void clear();
    // Writes the task's binary block; false when nothing could be written.
    virtual bool Write(std::ofstream* out) const = 0;

    // Compares type and number only.
    bool operator==(const CKelvoTask& other) const;

    std::string m_Name;                  // never set in this system
    int32_t m_Number = 0;
    int32_t m_CountParam = 0;            // values per sample
    std::vector<std::string> m_ParamNames;  // empty in this system
    KelvoTaskType m_Type;
};

// One stored sample of a day chart.
class CKelvoDataRecord {
public:
    CKelvoDataRecord() = default;
    CKelvoDataRecord(int time, const std::vector<double>& values);
    CKelvoDataRecord(const CKelvoDataRecord&) = default;
    CKelvoDataRecord& operator=(const CKelvoDataRecord&) = default;
    // A growing day chart moves its records instead of copying their values.
    CKelvoDataRecord(CKelvoDataRecord&&) noexcept = default;
    CKelvoDataRecord& operator=(CKelvoDataRecord&&) noexcept = default;
    virtual ~CKelvoDataRecord() = default;

    // Writes 4 bytes m_Time, then 8 bytes per value, host order. The value
    // count is not written: a reader takes it from the block header, so a
    // stored record must hold exactly the task's count of values.
    // False for a null stream or a failed write ("Exception writing to file"
    // on the error stream when the stream throws).
    bool Write(std::ofstream* out) const;

    int32_t m_Time = 0;  // second of the day
    std::vector<double> m_Values;
};

#endif
