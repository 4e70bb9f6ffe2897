/*
 * Keeps at most one point per 10-second slot of plant time in a fixed ring. A record in the same
 * slot as the newest point overwrites it. A later record starts a new point after evicting points
 * from more than an hour back.
 */
#include "tools/output_recorder/last_hour_trend.h"

namespace {

int64_t SlotOf(int64_t seconds)
{
    // Floor division: a stamp before 1970 still falls into its own slot.
    const int64_t slot = seconds / CLastHourTrend::kSlotSeconds;
    // Plain division truncates toward zero, so -5 gives slot 0 with remainder -5; the step down
    // makes it slot -1.
    return seconds % CLastHourTrend::kSlotSeconds < 0 ? slot - 1 : slot;
}

}  // namespace

void CLastHourTrend::take(const CKelvoOutput& record)
{
    const int64_t time = record.m_TimeStamp.tv_sec;
    Point* target = nullptr;
    if (m_size > 0) {
        const Point& newest = point(m_size - 1);
        if (time < newest.time) {
            return;
        }
        // Same slot as the newest point: the newest point is overwritten, so it keeps the slot's
        // last result.
        if (SlotOf(time) == SlotOf(newest.time)) {
            target = &m_points[(m_first + m_size - 1) % kSlots];
        }
    }
    if (target == nullptr) {
        // Saturated: a producer's stamp may be anything.
        const int64_t leaving = time < INT64_MIN + kSpanSeconds ? INT64_MIN : time - kSpanSeconds;
        // With the newest time at 7210, leaving is 3610: every point at 3610 or older goes, and
        // the oldest one also goes whenever the ring is full.
        while (m_size > 0 && (m_size == kSlots || point(0).time <= leaving)) {
            m_first = (m_first + 1) % kSlots;
            --m_size;
        }
        target = &m_points[(m_first + m_size) % kSlots];
        ++m_size;
    }
    target->time = time;
    for (int row = 0; row < kRowCount; ++row) {
        for (int q = 0; q < kLimitQuantityCount; ++q) {
            target->values[row][q] = LimitQuantityValue(record, row, static_cast<LimitQuantity>(q));
        }
    }
}
