/*
 * Turns each result record into the events an operator must hear about. CAlarmTracker keeps, per
 * steam generator, whether it has a result; per row, its correctness flag; and per row and
 * quantity, an episode filter. take() compares each record with that state and appends one event
 * per change. The helpers around it map a quantity to its record array and limit, name each event
 * and its syslog level, and build the console line, where ValueText adds digits so that a value
 * just past its limit never prints equal to it.
 */
#include "tools/output_recorder/alarm_events.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Indexed by static_cast<int>(LimitQuantity), so the order must match the enum's values;
// toBaseUnit 1e-3 turns the record's millimetres into metres.
const CLimitQuantityInfo kQuantities[kLimitQuantityCount] = {
    {"lateral", "lateral displacement", "mm", 1e-3, kLateralPermissible},
    {"squeezing", "squeezing", "mm", 1e-3, kSqueezingPermissible},
    {"rotation", "rotation", "rad", 1.0, kRotationPermissible},
};

// Shown 1-based: index 1 gives "SG 2".
std::string SgText(int sgIndex)
{
    return "SG " + std::to_string(sgIndex + 1);
}

std::string RowText(int sgIndex, int row)
{
    return SgText(sgIndex) + " row " + std::to_string(row);
}

// %.*g keeps at most digits significant digits and drops trailing zeros; 40 bytes hold 17 digits
// with sign and exponent.
std::string Shortest(double value, int digits)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return text;
}

// Near 1.7e9 seconds a double resolves only about 0.24 microseconds, so nanoseconds are rounded
// here; this is why take() keeps the exact stamps beside the filter's marks.
double StampSeconds(const struct timespec& stamp)
{
    return static_cast<double>(stamp.tv_sec) + stamp.tv_nsec * 1e-9;
}

}  // namespace

const CLimitQuantityInfo& LimitQuantityInfo(LimitQuantity quantity)
{
    // No range check: quantity must be one of the three enum values.
    return kQuantities[static_cast<int>(quantity)];
}

// rowIndex is kRowsPerSteamgen * sgIndex + row, the same flat index take() uses.
double LimitQuantityValue(const CKelvoOutput& record, int rowIndex, LimitQuantity quantity)
{
    switch (quantity) {
    case LimitQuantity::kLateral:
        return record.m_LateralDisplacement[rowIndex];
    case LimitQuantity::kSqueezing:
        return record.m_LongitudinalSqueezing[rowIndex];
    case LimitQuantity::kRotation:
        return record.m_AngleOfRotation[rowIndex];
    }
    return g_MissingValue;
}

const char* AlarmEventName(AlarmEventKind kind)
{
    switch (kind) {
    case AlarmEventKind::kLimitExceeded:
        return "limit_exceeded";
    case AlarmEventKind::kLimitReturned:
        return "limit_returned";
    case AlarmEventKind::kResultMissing:
        return "result_missing";
    case AlarmEventKind::kResultBack:
        return "result_back";
    case AlarmEventKind::kRowIncorrect:
        return "row_incorrect";
    case AlarmEventKind::kRowCorrect:
        return "row_correct";
    }
    return "";
}

int AlarmEventPriority(AlarmEventKind kind)
{
    switch (kind) {
    case AlarmEventKind::kLimitExceeded:
        return 4;
    case AlarmEventKind::kResultMissing:
    case AlarmEventKind::kRowIncorrect:
        return 3;
    case AlarmEventKind::kLimitReturned:
    case AlarmEventKind::kResultBack:
    case AlarmEventKind::kRowCorrect:
        return 5;
    }
    // Values are syslog levels: 3 err, 4 warning, 5 notice, and 6 (info) for a value outside the
    // enum.
    return 6;
}

// A single non-NaN value among the four of either row counts as a result, longitudinal
// displacement included, though it has no limit; only all NaN means none.
bool HasResult(const CKelvoOutput& record, int sgIndex)
{
    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        const int i = kRowsPerSteamgen * sgIndex + row;
        for (double value : {record.m_LongitudinalDisplacement[i], record.m_LateralDisplacement[i],
                             record.m_LongitudinalSqueezing[i], record.m_AngleOfRotation[i]}) {
            if (!std::isnan(value)) {
                return true;
            }
        }
    }
    return false;
}

// The member defaults already give "result present, row correct"; the constructor only gives every
// episode filter the settings.
CAlarmTracker::CAlarmTracker(const CAlarmEpisodeSettings& settings)
{
    for (Steamgen& steamgen : m_steamgens) {
        for (Row& row : steamgen.rows) {
            for (Episode& episode : row.episodes) {
                episode.filter = CAlarmEpisodeFilter(settings);
            }
        }
    }
}

void CAlarmTracker::take(const CKelvoOutput& record, std::vector<CAlarmEvent>& events)
{
    // The row is set after construction, so whole-SG events keep -1. The returned reference lets
    // limit events fill in their fields, and it stays valid only until the next push_back.
    auto add = [&](AlarmEventKind kind, int sg, int row) -> CAlarmEvent& {
        CAlarmEvent event{kind, record.m_TimeStamp, sg};
        event.row = row;
        events.push_back(event);
        return events.back();
    };
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        Steamgen& state = m_steamgens[sg];
        const bool present = HasResult(record, sg);
        // Events come only on a change, so with the initial true the first record without a result
        // yields result_missing and a record with one yields nothing.
        if (present != state.hasResult) {
            add(present ? AlarmEventKind::kResultBack : AlarmEventKind::kResultMissing, sg, -1);
            state.hasResult = present;
        }
        if (!present) {
            continue;  // rows and quantities keep what they had
        }
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            Row& rowState = state.rows[row];
            const int i = kRowsPerSteamgen * sg + row;
            // Any nonzero flag counts as correct.
            const bool correct = record.m_CorrectnessFlag[i] != 0;
            if (correct != rowState.correct) {
                add(correct ? AlarmEventKind::kRowCorrect : AlarmEventKind::kRowIncorrect, sg, row);
                rowState.correct = correct;
            }
            for (int q = 0; q < kLimitQuantityCount; ++q) {
                const auto quantity = static_cast<LimitQuantity>(q);
                const double value = LimitQuantityValue(record, i, quantity);
                // A NaN value does not step the filter, so an episode in progress neither advances
                // nor ends.
                if (std::isnan(value)) {
                    continue;
                }
                Episode& episode = rowState.episodes[q];
                const double now = StampSeconds(record.m_TimeStamp);
                const AlarmEpisodeChange change = episode.filter.step(now, value, kQuantities[q].range);
                // The filter's marks are this step's when it starts a delay:
                // keep the stamp itself, which seconds as a double may round.
                if (episode.filter.onset().time == now) {
                    episode.onsetStamp = record.m_TimeStamp;
                }
                if (episode.filter.end().time == now) {
                    episode.endStamp = record.m_TimeStamp;
                }
                if (change == AlarmEpisodeChange::kNone) {
                    continue;
                }
                const bool onset = change == AlarmEpisodeChange::kOnset;
                const CAlarmEpisodeMark& mark = onset ? episode.filter.onset() : episode.filter.end();
                CAlarmEvent& event =
                    add(onset ? AlarmEventKind::kLimitExceeded : AlarmEventKind::kLimitReturned, sg, row);
                // The event is dated by the episode's first step beyond or back, not by the record
                // that confirmed it; value and limit are the mark's.
                event.plantTime = onset ? episode.onsetStamp : episode.endStamp;
                event.quantity = quantity;
                event.value = mark.value;
                event.limit = mark.limit;
            }
        }
    }
}

std::string PlantTimeText(const struct timespec& stamp)
{
    struct tm local {};
    const time_t seconds = stamp.tv_sec;
    // If the time cannot be converted, the text falls back to raw seconds, e.g. "1710527410 s".
    if (localtime_r(&seconds, &local) == nullptr) {
        return std::to_string(static_cast<long long>(stamp.tv_sec)) + " s";
    }
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    // tm_gmtoff is seconds east of UTC: 10800 gives 180 minutes, "+03:00"; -16200 gives "-04:30".
    const long offset = local.tm_gmtoff;
    const long minutes = std::labs(offset) / 60;
    std::snprintf(text + length, sizeof text - length, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return text;
}

// Starts at six digits and adds digits until the value's text differs from the limit's. For
// 10.000001 and a limit of 10, six and seven digits both give "10" and eight gives "10.000001". An
// equal value returns at six digits, and seventeen digits tell any two doubles apart.
std::string ValueText(double value, double limit)
{
    for (int digits = 6; digits < 17; ++digits) {
        const std::string text = Shortest(value, digits);
        if (value == limit || text != Shortest(limit, digits)) {
            return text;
        }
    }
    return Shortest(value, 17);
}

std::string AlarmEventText(const CAlarmEvent& event)
{
    std::string text = PlantTimeText(event.plantTime) + " ";
    // The quantity is looked up for every kind; non-limit events carry the default kLateral and
    // never use it.
    const CLimitQuantityInfo& info = LimitQuantityInfo(event.quantity);
    const std::string unit = std::string(" ") + info.unit;
    switch (event.kind) {
    case AlarmEventKind::kLimitExceeded:
        return text + RowText(event.sgIndex, event.row) + " " + info.text + " " + ValueText(event.value, event.limit) +
               unit + " beyond its limit " + Shortest(event.limit, 6) + unit;
    case AlarmEventKind::kLimitReturned:
        return text + RowText(event.sgIndex, event.row) + " " + info.text + " back within its limit " +
               Shortest(event.limit, 6) + unit + ": " + ValueText(event.value, event.limit) + unit;
    case AlarmEventKind::kResultMissing:
        return text + SgText(event.sgIndex) + " has no result";
    case AlarmEventKind::kResultBack:
        return text + SgText(event.sgIndex) + " has a result again";
    case AlarmEventKind::kRowIncorrect:
        return text + RowText(event.sgIndex, event.row) + " flagged incorrect";
    case AlarmEventKind::kRowCorrect:
        return text + RowText(event.sgIndex, event.row) + " correct again";
    }
    return text;
}
