/*
 * Keeps records in memory up to a bound and counts those beyond it as one run of losses.
 */
#include "tools/output_recorder/record_backlog.h"

bool CRecordBacklog::keep(const CKelvoOutput& record, std::size_t alsoHeld)
{
    if (m_records.size() + alsoHeld < m_most) {
        m_records.push_back(record);
        return false;
    }
    const int64_t second = record.m_TimeStamp.tv_sec;
    ++m_lostTotal;
    // Only the run's first loss returns true and sets firstSecond; later ones move only
    // lastSecond.
    if (m_loss.count++ == 0) {
        m_loss.firstSecond = second;
        m_loss.lastSecond = second;
        return true;
    }
    m_loss.lastSecond = second;
    return false;
}

CRecordLoss CRecordBacklog::takeLoss()
{
    const CRecordLoss loss = m_loss;
    m_loss = CRecordLoss();
    return loss;
}
