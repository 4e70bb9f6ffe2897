/*
 * Builds a steady record the service computes from and the text of its initial values file, for
 * fuzz inputs and checks.
 */
#include "fuzz/plant_record.h"

#include <cmath>
#include <cstdio>

#include "records/channel_map.h"

CKelvoInput PlantRecord(int64_t seconds)
{
    CKelvoInput record{};
    record.m_TimeStamp.tv_sec = seconds;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Channel 8 gets 8/64 = 0.125, so as a gauge it reads 100.125.
        const double offset = channel / 64.0;
        double value = 260.0 + offset;  // cold legs
        if (channel < kHotLegChannelStart) {
            value = 100.0 + offset;  // gauges
        } else if (channel < kPressureChannel) {
            value = 290.0 + offset;  // hot legs
        } else if (channel == kPressureChannel) {
            value = 160.0;
        } else if (channel < kColdLegChannelStart) {
            value = offset;  // pump gauges
        }
        record.m_values[channel] = value;
    }
    return record;
}

std::string InitValuesText(const CKelvoInput& record)
{
    std::string text = std::to_string(record.m_TimeStamp.tv_sec) + "\n";
    for (double value : record.m_values) {
        char line[64];
        // NaN is written as plain "nan" so its sign never shows in the file.
        if (std::isnan(value)) {
            std::snprintf(line, sizeof line, "nan\n");
        } else {
            std::snprintf(line, sizeof line, "%.17g\n", value);
        }
        text += line;
    }
    return text;
}
