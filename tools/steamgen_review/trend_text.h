#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_TEXT_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_TREND_TEXT_H

// The long view on the console (--trend): the creeps named, a line per day,
// then per steam generator and quantity a line per day and row with the day's
// maximum, minimum, smallest margin to the limits and when, alarm episodes,
// minutes without result and minutes flagged incorrect. Every line carries
// its date; the one time per line is ISO 8601 with its offset.

#include <ostream>
#include <string>
#include <vector>

#include "tools/steamgen_review/day_trend.h"
#include "tools/steamgen_review/drift_finder.h"

// "SG 3 row 0 lateral toward +10 mm: named 2024-03-27 (...)": one line a creep.
std::string DriftText(const Drift& drift);

// The creeps named, or that none was; nothing for fewer days than a creep
// needs to be seen.
void WriteDrifts(std::ostream& out, const std::vector<Drift>& drifts, std::size_t days);

void WriteTrendTable(std::ostream& out, const std::string& folder, const std::vector<DayTrend>& days,
                     const std::vector<Drift>& drifts);

#endif
