#include "service/tasks/kelvo_task_day_data.h"

#include <cmath>
#include <cstdint>

#include "service/tasks/binary_write.h"

namespace {

// Tolerance added to every dead band, so that a value sitting exactly on
// the setpoint does not flood the chart through rounding noise.
constexpr double kUstavTolerance = 0.00001;

// A copy of `source` as the class T; a source of another class (possible
// only after an assignment between day data of different types) gives a
// fresh T carrying the source's base part.
template <typename T>
CTaskResult* CopyResultAs(const CTaskResult& source) {
    if (const T* typed = dynamic_cast<const T*>(&source)) {
        return new T(*typed);
    }
    T* fresh = new T();
    static_cast<CTaskResult&>(*fresh) = source;
    return fresh;
}

CTaskResult* CopyTaskResult(KelvoTaskType type, const CTaskResult& source) {
    switch (type) {
    case TaskTypeNagrMCP:
        return CopyResultAs<CNagrMCPTaskResult>(source);
    case TaskTypeTemperature:
        return CopyResultAs<CTemperatureTaskResult>(source);
    case TaskTypeStratif:
        return CopyResultAs<CStratifTaskResult>(source);
    case TaskTypePulse:
    default:
        return CopyResultAs<CPulseTaskResult>(source);
    }
}

}  // namespace

bool CheckUstav4Chart(const double& a, const double& b, const double& x) {
    if (std::isnan(a) || std::isnan(b) || std::isnan(x)) {
        return false;
    }
    return std::fabs(a - b) > std::fabs(x) + kUstavTolerance;
}

CTaskResult* CreateTaskResult(KelvoTaskType type) {
    switch (type) {
    case TaskTypeNagrMCP:
        return new CNagrMCPTaskResult();
    case TaskTypeTemperature:
        return new CTemperatureTaskResult();
    case TaskTypeStratif:
        return new CStratifTaskResult();
    case TaskTypePulse:
    default:
        return new CPulseTaskResult();
    }
}

CKelvoTaskDayData::CKelvoTaskDayData(KelvoTaskType type)
    : CKelvoTask(type), m_Result(CreateTaskResult(type)) {}

CKelvoTaskDayData::CKelvoTaskDayData(const CKelvoTaskDayData& other)
    : CKelvoTask(other),
      m_Result(CopyTaskResult(other.m_Type, *other.m_Result)),
      m_Records(other.m_Records),
      m_LastRecord(other.m_LastRecord),
      m_StoreNext(other.m_StoreNext),
      m_Ustav(other.m_Ustav) {}

CKelvoTaskDayData& CKelvoTaskDayData::operator=(const CKelvoTaskDayData& other) {
    if (this == &other) {
        return *this;
    }
    m_Type = other.m_Type;
    m_Number = other.m_Number;
    *m_Result = *other.m_Result;  // CTaskResult's own assignment: the base part only
    m_Records = other.m_Records;
    m_Ustav = other.m_Ustav;
    m_LastRecord = other.m_LastRecord;
    m_StoreNext = other.m_StoreNext;
    return *this;
}

CKelvoTaskDayData::~CKelvoTaskDayData() { delete m_Result; }

bool CKelvoTaskDayData::Write(std::ofstream* out) const {
    const bool header = GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        WriteInt32(stream, m_Type);
        WriteInt32(stream, m_Number);
        WriteInt32(stream, m_CountParam);
    });
    if (!header) {
        return false;
    }
    // The result's answer does not tell a failure (an empty temperature
    // result answers false), the stream does.
    WriteResult4Day(out);
    if (out->fail()) {
        return false;
    }
    return WriteData4Day(out);
}

void CKelvoTaskDayData::clearData() {
    m_Result->clear();
    m_Records.clear();
}

bool CKelvoTaskDayData::WriteResult4Day(std::ofstream* out) const { return m_Result->Write(out); }

bool CKelvoTaskDayData::WriteData4Day(std::ofstream* out) const {
    const bool counted = GuardedWrite(out, kWriteFailureMessage, [this](std::ostream& stream) {
        // Low 32 bits of the count: a day has at most 86400 samples.
        WriteInt32(stream, static_cast<int32_t>(static_cast<uint32_t>(m_Records.size())));
    });
    if (!counted) {
        return false;
    }
    for (const auto& record : m_Records) {
        if (!record.Write(out)) {
            return false;
        }
    }
    return true;
}

bool CKelvoTaskDayData::set_Ustav(const std::vector<double>& ustav) {
    if (m_CountParam < 0 || ustav.size() != static_cast<std::size_t>(m_CountParam)) {
        return false;
    }
    m_Ustav = ustav;
    return true;
}

void CKelvoTaskDayData::set_Ustav() {
    m_Ustav.assign(m_CountParam > 0 ? static_cast<std::size_t>(m_CountParam) : 0, 1.0);
}

void CKelvoTaskDayData::Remember(int time, const std::vector<double>& values) {
    m_LastRecord.m_Time = time;
    m_LastRecord.m_Values = values;
}

void CKelvoTaskDayData::Store(int time, const std::vector<double>& values) {
    Remember(time, values);
    m_Records.push_back(m_LastRecord);
}

bool CKelvoTaskDayData::add(int time, const std::vector<double>& values, bool thin) {
    if (m_CountParam <= 0 || values.size() != static_cast<std::size_t>(m_CountParam) || m_Ustav.empty()) {
        return false;
    }

    if (thin && !m_Records.empty()) {
        // Thinning compares with the last stored record, not the last offered
        // sample, so that a slow drift still reaches the chart.
        const CKelvoDataRecord& stored = m_Records.back();
        bool changed = static_cast<int64_t>(time) - stored.m_Time >= kMaxStoreInterval;
        for (int j = 0; !changed && j < m_CountParam; ++j) {
            changed = CheckUstav4Chart(stored.m_Values.at(j), values[j], m_Ustav.at(j));
        }
        if (changed) {
            Store(time, values);
            m_StoreNext = false;
            return true;
        }
        // Kept in place: an offered sample that is not stored costs no
        // allocation.
        Remember(time, values);
        if (m_StoreNext) {
            m_Records.push_back(m_LastRecord);
            m_StoreNext = false;
            return true;
        }
        return false;
    }

    // Unconditional store. Unless the previous sample was an unconditional
    // one (store-next still up), the latest offered sample goes in first, even
    // when thinning had already stored it, so that the chart holds the value
    // just before this one. Time 0 starts a new day: nothing to carry over.
    if (!m_StoreNext && time != 0 && time > m_LastRecord.m_Time) {
        m_Records.push_back(m_LastRecord);
    }
    Store(time, values);
    m_StoreNext = true;
    return true;
}

bool CKelvoTaskDayData::add(const CKelvoDataRecord& record, bool thin) {
    return add(record.m_Time, record.m_Values, thin);
}

int CKelvoTaskDayData::updateTime(struct tm& day) {
    if (m_Result->m_Type != TaskTypePulse) {
        return 0;
    }
    CPulseTaskResult* pulse = dynamic_cast<CPulseTaskResult*>(m_Result);
    return pulse != nullptr ? pulse->updateTime(day) : 0;
}
