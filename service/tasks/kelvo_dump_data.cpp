/*
 * Resets a task and compares tasks, and writes one day-chart record in binary through
 * GuardedWrite, so a null, throwing or failed stream gives false.
 */
#include "service/tasks/kelvo_dump_data.h"

#include "service/tasks/binary_write.h"

CKelvoTask::CKelvoTask(KelvoTaskType type) : m_Type(type) {}

void CKelvoTask::clear() {
    m_Type = KelvoTaskType(0);
    m_Name.clear();
    m_Number = 0;
    m_CountParam = 0;
    m_ParamNames.clear();
}

bool CKelvoTask::operator==(const CKelvoTask& other) const {
    // Name, value count and parameter names take no part in the comparison.
    return m_Type == other.m_Type && m_Number == other.m_Number;
}

CKelvoDataRecord::CKelvoDataRecord(int time, const std::vector<double>& values)
    : m_Time(time), m_Values(values) {}

bool CKelvoDataRecord::Write(std::ofstream* out) const {
    return GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_Time);
        for (double value : m_Values) {
            WriteDouble(stream, value);
        }
    });
}
