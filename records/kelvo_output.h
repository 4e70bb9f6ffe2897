#ifndef STEAMGEN_RECORDS_KELVO_OUTPUT_H
#define STEAMGEN_RECORDS_KELVO_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "records/channel_map.h"

// Number of sensor rows over all steam generators: per-row arrays are indexed
// 2 k + r (steam generator k = 0..3, sensor row r = 0, 1); per-SG arrays k.
constexpr int kRowCount = kSteamgenCount * kRowsPerSteamgen;

// The result of one time step. The memory image is the message sent on the
// output queue: 592 bytes, native x86-64 layout, no padding. Never reorder or
// resize the fields: every consumer of the output queue reads these offsets.
// Field names are the plant's own, "Longitudal" included.
struct CKelvoOutput {
    struct timespec m_TimeStamp;                   // copied from the input record
    double m_LongitudinalDisplacement[kRowCount];  // mm
    double m_LateralDisplacement[kRowCount];       // mm
    double m_LongitudinalSqueezing[kRowCount];     // mm
    double m_AngleOfRotation[kRowCount];           // rad
    double m_Dxd[kRowCount];                       // cold-nozzle lateral, mm
    double m_Dyd[kRowCount];                       // cold-nozzle longitudinal, mm
    double m_MCPLongitudalDisplacement[kSteamgenCount];
    double m_MCPLateralDisplacement[kSteamgenCount];
    int32_t m_CorrectnessFlag[kRowCount];          // 1 valid, 0 not valid
    int32_t m_MCPCorrectnessFlag[kSteamgenCount];
    double m_AbsTemperatureHot[kSteamgenCount];    // degC
    double m_AbsTemperatureCold[kSteamgenCount];   // degC
    int32_t m_AlarmsFlag[kSteamgenCount];          // 1 a limit was exceeded this step
};

static_assert(sizeof(CKelvoOutput) == 592, "output record is 592 bytes on the queue");
static_assert(offsetof(CKelvoOutput, m_LongitudinalDisplacement) == 16, "output record layout");
static_assert(offsetof(CKelvoOutput, m_LateralDisplacement) == 80, "output record layout");
static_assert(offsetof(CKelvoOutput, m_LongitudinalSqueezing) == 144, "output record layout");
static_assert(offsetof(CKelvoOutput, m_AngleOfRotation) == 208, "output record layout");
static_assert(offsetof(CKelvoOutput, m_Dxd) == 272, "output record layout");
static_assert(offsetof(CKelvoOutput, m_Dyd) == 336, "output record layout");
static_assert(offsetof(CKelvoOutput, m_MCPLongitudalDisplacement) == 400, "output record layout");
static_assert(offsetof(CKelvoOutput, m_MCPLateralDisplacement) == 432, "output record layout");
static_assert(offsetof(CKelvoOutput, m_CorrectnessFlag) == 464, "output record layout");
static_assert(offsetof(CKelvoOutput, m_MCPCorrectnessFlag) == 496, "output record layout");
static_assert(offsetof(CKelvoOutput, m_AbsTemperatureHot) == 512, "output record layout");
static_assert(offsetof(CKelvoOutput, m_AbsTemperatureCold) == 544, "output record layout");
static_assert(offsetof(CKelvoOutput, m_AlarmsFlag) == 576, "output record layout");

#endif
