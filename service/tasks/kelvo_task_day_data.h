#ifndef STEAMGEN_SERVICE_TASKS_KELVO_TASK_DAY_DATA_H
#define STEAMGEN_SERVICE_TASKS_KELVO_TASK_DAY_DATA_H

#include <ctime>
#include <fstream>
#include <vector>

// Everything a user of the day data needs: the task and record types and
// every task result class the day data may own.
#include "service/tasks/kelvo_dump_data.h"
#include "service/tasks/nagr_mcp_residual.h"
#include "service/tasks/pulse_cycle.h"
#include "service/tasks/stratif_residual.h"
#include "service/tasks/task_result.h"
#include "service/tasks/temperature_task_result.h"

// True when a and b differ by more than the dead band x (plus 0.00001, so
// that a change of exactly the setpoint is not enough). A NaN gives false.
bool CheckUstav4Chart(const double& a, const double& b, const double& x);

// Creates the task result class selected by a task type: 3 pump-load
// residuals, 5 temperature, 2 stratification, anything else pulse.
CTaskResult* CreateTaskResult(KelvoTaskType type);

// The day of one task: a thinned chart of its samples and the task result
// holding its registered events. Fed every step, written into the data file
// and cleared when the file is closed.
//
// Binary block written by Write (host byte order, 32-bit integers, doubles,
// no gaps): type (4), number (4), count of values (4), the result's block,
// record count (4), then each record: time (4) and count-of-values doubles.
class CKelvoTaskDayData : public CKelvoTask {
public:
    // Thinning stores a sample at least this often, whatever its values.
    static constexpr int kMaxStoreInterval = 600;

    explicit CKelvoTaskDayData(KelvoTaskType type);
    // Copies task fields, records, last record, store-next flag and
    // setpoints; the result is a new object of the class the source's type
    // selects, copied from the source's result.
    CKelvoTaskDayData(const CKelvoTaskDayData& other);
    // Takes type, number, the base part of the result (status included),
    // records, setpoints, last record and store-next flag. Name, count of
    // values, parameter names and the result's own lists stay as they were.
    CKelvoTaskDayData& operator=(const CKelvoTaskDayData& other);
    ~CKelvoTaskDayData() override;

    // False for a null stream or a failed write; otherwise the block above.
    bool Write(std::ofstream* out) const override;
    // Empties the chart and the result's events; the last record, the
    // store-next flag, the setpoints and the task fields carry over.
    virtual void clearData();
    // Only the result block.
    virtual bool WriteResult4Day(std::ofstream* out) const;
    // Only the record count and the records.
    bool WriteData4Day(std::ofstream* out) const;

    // Replaces the setpoints when the vector holds exactly m_CountParam
    // entries; otherwise false and nothing changes.
    bool set_Ustav(const std::vector<double>& ustav);
    // m_CountParam setpoints of 1.0 (none for a count of 0 or less).
    void set_Ustav();

    // Offers one sample at a second of the day. With `thin` false (or an
    // empty chart) the sample is stored unconditionally, preceded by the
    // last unstored sample if there is one, and the next sample is stored
    // too. With `thin` true it is stored when 600 s or more have passed
    // since the last stored record, when a value moved from that record by
    // more than its setpoint, or when the store-next flag is set.
    // Refused (false, nothing changes) when the sample size differs from
    // m_CountParam, the count is 0 or no setpoints are set.
    // Returns true when a record was stored.
    bool add(int time, const std::vector<double>& values, bool thin);
    bool add(const CKelvoDataRecord& record, bool thin);

    // For a pulse result (type 1) its updateTime, else 0.
    int updateTime(struct tm& day);

    CTaskResult* m_Result;                  // owned, never null
    std::vector<CKelvoDataRecord> m_Records;  // the day's chart, in storing order
    CKelvoDataRecord m_LastRecord;          // latest sample offered, stored or not
    // Set by an unconditional store so that the following sample is stored
    // too. Starts true: the first unconditional store then does not store
    // m_LastRecord before itself, which after construction has no values and
    // would corrupt the chart (a record's value count is not written; the
    // reader takes it from the header). From the first stored sample on,
    // m_LastRecord always holds a full sample.
    bool m_StoreNext = true;
    std::vector<double> m_Ustav;            // one dead band per value, or empty

private:
    // The sample becomes m_LastRecord (its storage reused).
    void Remember(int time, const std::vector<double>& values);
    // The sample becomes m_LastRecord and is appended to the chart.
    void Store(int time, const std::vector<double>& values);
};

#endif
