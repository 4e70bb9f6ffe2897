#ifndef STEAMGEN_RECORDS_CHANNEL_MAP_H
#define STEAMGEN_RECORDS_CHANNEL_MAP_H

#include <limits>

// The 89 channels of an input record in five groups. The positions are the
// contract between the archive player, the initial values file and the
// service; the tag table below is in the same order and all must stay equal.
constexpr int kSteamgenCount = 4;         // steam generators / coolant loops
constexpr int kRowsPerSteamgen = 2;       // sensor rows per steam generator
constexpr int kGaugesPerSteamgen = 8;     // gauge j belongs to sensor row j mod 2
constexpr int kTemperaturesPerLeg = 6;    // per loop and leg
constexpr int kGaugesPerPump = 2;

constexpr int kGaugeChannelStart = 0;         // 8 (n-1) + (j-1)
constexpr int kHotLegChannelStart = 32;       // 32 + 6 (n-1) + (j-1)
constexpr int kPressureChannel = 56;          // one pressure for all four loops
constexpr int kPumpGaugeChannelStart = 57;    // 57 + 2 (n-1) + (j-1)
constexpr int kColdLegChannelStart = 65;      // 65 + 6 (n-1) + (j-1)
constexpr int kChannelCount = 89;

static_assert(kHotLegChannelStart == kGaugeChannelStart + kSteamgenCount * kGaugesPerSteamgen, "");
static_assert(kPressureChannel == kHotLegChannelStart + kSteamgenCount * kTemperaturesPerLeg, "");
static_assert(kPumpGaugeChannelStart == kPressureChannel + 1, "");
static_assert(kColdLegChannelStart == kPumpGaugeChannelStart + kSteamgenCount * kGaugesPerPump, "");
static_assert(kChannelCount == kColdLegChannelStart + kSteamgenCount * kTemperaturesPerLeg, "");

// The missing value of every double in the system: the quiet NaN with bit
// pattern 0x7FF8000000000000. Test with std::isnan, never compare with it.
constexpr double g_MissingValue = std::numeric_limits<double>::quiet_NaN();

// KKS tag of every channel, channel 0 first.
extern const char* const g_ChannelTags[kChannelCount];

#endif
