#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LAST_HOUR_TREND_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LAST_HOUR_TREND_H

// The last hour of plant time of the three monitored quantities of every
// row, for the live page's trend charts.
//
// One point per kSlotSeconds of plant time (the monitor's own step): the
// last result of each slot, so a faster producer is thinned and the memory
// stays fixed whatever the pace. kSlots points of kRowCount x 3 doubles and
// a time stamp, in a ring allocated once: 360 x 200 bytes = 72,000 bytes.
// A result older than the newest point (a late record, a clock set back)
// is not drawn: the chart runs forward in time. A point leaves the ring an
// hour after the newest one.

#include <array>
#include <cstddef>
#include <cstdint>

#include "records/kelvo_output.h"
#include "tools/output_recorder/alarm_events.h"

class CLastHourTrend {
public:
    static constexpr int64_t kSlotSeconds = 10;
    static constexpr int64_t kSpanSeconds = 3600;
    static constexpr std::size_t kSlots = kSpanSeconds / kSlotSeconds;

    struct Point {
        int64_t time = 0;  // plant time, seconds since the epoch
        double values[kRowCount][kLimitQuantityCount];  // record's units; NaN when none
    };

    void take(const CKelvoOutput& record);

    std::size_t size() const { return m_size; }
    // i = 0 the oldest.
    const Point& point(std::size_t i) const { return m_points[(m_first + i) % kSlots]; }

private:
    std::array<Point, kSlots> m_points{};
    std::size_t m_first = 0;
    std::size_t m_size = 0;
};

static_assert(sizeof(CLastHourTrend::Point) == 200, "the stated bound of the trend's memory");

#endif
