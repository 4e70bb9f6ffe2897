#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SAVED_STATE_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_SAVED_STATE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "service/report/kelvo_module.h"
#include "service/steamgen/steamgen_selection.h"
#include "service/steamgen/steamgen_state.h"

// Everything the steam-generator module hands from one step to the next,
// as the body of its state file (service/report/state_store.h): what the
// next life needs to go on as if the process had never ended.
//
// Kept: the selection's references and jump tracking; per steam generator
// the reference temperatures, pressure and expansion, the last effective
// temperatures, both temperature histories, per sensor row its gauges'
// measurements and point displacements (the rod correction of the next step
// starts from them), the row quantities with their report extremes (the
// cold-nozzle ones cover the whole run), and the day data of every task
// (charts, last sample, store-next flag, status, alarm registrations and
// standing-alarm flags); the second of the last plot moment; the module
// base's day bookkeeping; the last record and the last one filed into the
// day in progress; and per output folder how much of the day's plot file is
// whole plot moments.
//
// Not kept, because it is rebuilt with the same bits: the gauge geometry and
// the limits (compiled-in plant data), the breakpoint walk of the thermal
// integral and the gauge inverse (caches: a fresh one gives the same
// result), the day data's task numbers and dead bands (set by the
// computation's constructor).
//
// Layout (host byte order; integers as named, doubles as their 8 bytes, so
// NaN and every other value come back bit for bit; a text is its length as
// u32 and its bytes):
//   i64 i64       last record: seconds, nanoseconds
//   i64 i64       last record filed into the day in progress
//   i64 i64 i64 i32 i64 i64
//                 the day rule (day_rule.h): day in progress (YYYYMMDD), the
//                 last filed second, the day being confirmed, its records so
//                 far, the latest one's second, records kept out; refused
//                 unless the rule could have left it (DayRuleStateValid)
//   i32           hour of the day in progress of its last snapshot
//   i32           second of day of the last plot moment
//   u32, then per output folder: text plot file path, u64 whole bytes,
//                 u32 their CRC-32C
//   per steam generator 0..3: 8 jump sums, 8 previous movements,
//                 8 gauge references, 2 pump gauge references
//   per steam generator 0..3:
//     7 doubles   hot reference, its expansion, cold reference, pressure
//                 reference, effective hot, cold, pump deviation
//     u32 n       history length (0..3000), then n hot and n cold values,
//                 newest first
//     per row 0, 1: per gauge 1..4 measured, raw, point X, point Y;
//                 longitudinal, lateral, squeezing, angle, u32 correctness (0, 1),
//                 cold X, cold Y, cold squeezing; per report (lateral,
//                 squeezing, angle, cold X, cold Y) max, text max time, min,
//                 text min time
//     per movement task of row 0, 1: day data, then u32 registrations,
//                 each i32 time (a second of the day, as every time of the
//                 day data), u32 pairs, pairs of i32 parameter (0..2)
//                 and double; 3 u8 standing-alarm flags
//     per temperature task of row 0, 1: day data, then u32 registrations,
//                 each i32 time and double
//   day data:     i32 status (0..3), u32 records, each i32 time and the
//                 task's count of values; last sample i32 time, u32 count
//                 (0 or the task's), values; u8 store-next
constexpr uint32_t kSteamgenStateLayout = 1;

struct CPlotFileExtent {
    std::string path;       // the day's plot file of one output folder
    uint64_t size = 0;      // its bytes up to the end of the last whole plot moment
    uint32_t checksum = 0;  // CRC-32C of those bytes: the next life finds them
                            // again, under the file's name or kept aside
};

// The module's own part of the state.
struct CSteamgenStateInfo {
    struct timespec lastRecord {};  // the last record the state includes
    struct timespec dayRecord {};   // the last record filed into the day in progress: names its files
    CModuleDayState day;
    int32_t plotSecond = 0;         // second of day of the last plot moment
    std::vector<CPlotFileExtent> plotFiles;
};

struct CSteamgenSavedState {
    CSteamgenStateInfo info;
    CSGSelection::CTracking tracking;
    // Four steam generators as a fresh computation builds them (rows, task
    // numbers and dead bands), holding the saved values.
    std::vector<CSteamgen> steamgens;
};

std::string EncodeSteamgenState(const CSteamgenStateInfo& info, const CSGSelection::CTracking& tracking,
                                const std::vector<CSteamgen>& steamgens);

// Reads a body written by EncodeSteamgenState. Every count is checked
// against what is left and every value that the module relies on against
// its range, so that no body, however damaged, can make the module fail
// later. False with what is wrong ("the body ends early", "a history of 3001
// samples", ...); state is then unspecified.
bool DecodeSteamgenState(const std::string& body, CSteamgenSavedState& state, std::string& problem);

#endif
