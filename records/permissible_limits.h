#ifndef STEAMGEN_RECORDS_PERMISSIBLE_LIMITS_H
#define STEAMGEN_RECORDS_PERMISSIBLE_LIMITS_H

// The plant's permissible values: the alarm limits of the monitor. The
// service's sensor rows check against them and print them in the report; a
// consumer of the output queue that watches the same limits reads them here,
// so that the two can never disagree.
//
// A value is in alarm when it lies strictly above `upper` or strictly below
// `lower`; a value equal to a limit, and NaN, is no alarm.

struct CPermissibleRange {
    double upper;
    double lower;
};

// Lateral displacement of the hot-nozzle point, mm.
constexpr CPermissibleRange kLateralPermissible{10.0, -10.0};
// Longitudinal squeezing of the hot leg, mm.
constexpr CPermissibleRange kSqueezingPermissible{3.0, -3.0};
// Angle of rotation of the steam generator, rad.
constexpr CPermissibleRange kRotationPermissible{0.002, -0.002};
// The cold-nozzle components carry the pair reversed (upper -200, lower
// +200) as the plant's report prints them; no alarm is derived from them.
constexpr CPermissibleRange kColdNozzlePermissible{-200.0, 200.0};

#endif
