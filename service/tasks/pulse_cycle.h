#ifndef STEAMGEN_SERVICE_TASKS_PULSE_CYCLE_H
#define STEAMGEN_SERVICE_TASKS_PULSE_CYCLE_H

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "service/tasks/task_result.h"
#include "service/tasks/time_interval.h"

// How a pulse point was registered; written into the data file as a 32-bit
// integer. -1 means not registered.
enum Registered_type : int32_t {
    RegisteredNone = -1,
};

// One registered point of a pulse task, with the date it belongs to.
class CPulseCyclePoint {
public:
    CPulseCyclePoint() = default;
    CPulseCyclePoint(Registered_type type, int time, const struct tm& date, double a, double b);
    CPulseCyclePoint(const CPulseCyclePoint&) = default;
    CPulseCyclePoint& operator=(const CPulseCyclePoint&) = default;
    virtual ~CPulseCyclePoint() = default;

    void clear();
    bool operator<(const CPulseCyclePoint& other) const;  // by time
    std::string get_FormatString() const;  // empty
    // Registration type (4), time (4), first value (8), second value (8);
    // the date is not written. False for a null stream or a failed write
    // ("Exception writing to file" when it throws).
    bool Write(std::ofstream* out) const;

    int32_t m_Time = 0;  // second of the day; negative once re-based to a later day
    Registered_type m_RegisteredType = RegisteredNone;
    double m_Value1 = 0.0;
    double m_Value2 = 0.0;
    CStructTmWrapper m_Date;  // 1900-01-01 00:00:00 until set
};

// A cycle between two points.
class CPulseCycle {
public:
    CPulseCycle() = default;
    CPulseCycle(const CPulseCycle&) = default;
    CPulseCycle& operator=(const CPulseCycle&) = default;
    virtual ~CPulseCycle() = default;

    void set_PointS(const CPulseCyclePoint& point);
    void set_PointE(const CPulseCyclePoint& point);
    void clear();
    std::string get_FormatString() const;  // empty

    int32_t m_Number = 0;
    CPulseCyclePoint m_PointS;
    CPulseCyclePoint m_PointE;
};

// The registered points of a pulse task, in the order of adding.
class CPulseCycleArray {
public:
    CPulseCycleArray() = default;
    CPulseCycleArray(const CPulseCycleArray&) = default;
    CPulseCycleArray& operator=(const CPulseCycleArray&) = default;
    virtual ~CPulseCycleArray() = default;

    // Each returns the new number of points.
    std::size_t add(const CPulseCyclePoint& point);
    std::size_t add(const CPulseCycleArray& other);
    std::size_t add(Registered_type type, int time, const struct tm& date, double a, double b);

    void clear();
    // Count (4), then the points; stops at the first failed point and
    // answers false then (or for a null stream).
    bool Write(std::ofstream* out) const;
    // Cycles are not derived in this system: the vector is emptied.
    void get_CycleData(std::vector<CPulseCycle>& cycles) const;
    void get_BoundCycleData() const;
    bool recalcCycleNomer(unsigned number);

    std::vector<CPulseCyclePoint> m_Points;
};

// Result of a pulse task (type 1, and of every type without a class of its
// own; not configured in this system).
class CPulseTaskResult : public CTaskResult {
public:
    CPulseTaskResult();
    CPulseTaskResult(const CPulseTaskResult&) = default;
    // Takes the reserved integer, the task type and the points; the day's
    // status and the base text stay as they were.
    CPulseTaskResult& operator=(const CPulseTaskResult& other);

    std::size_t add(const CPulseCyclePoint& point);
    std::size_t add(const CPulseCycleArray& other);
    std::size_t add(Registered_type type, int time, const struct tm& date, double a, double b);

    std::size_t size() const override;
    void sort() override;  // ascending time
    void clear() override;
    bool Write(std::ofstream* out) override;

    // Re-bases the points of days before `day` to that day: a point dated
    // s seconds before the start of `day` gets the time -s. `day` loses its
    // time of day (set to 00:00:00). Returns the number of points changed.
    int updateTime(struct tm& day);

    CPulseCycleArray m_Points;
};

#endif
