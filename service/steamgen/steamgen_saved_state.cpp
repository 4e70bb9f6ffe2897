/*
 * Turns the steam-generator module's state into a byte body and back. Encoding appends every field
 * in host byte order through a writer. Decoding reads the same fields, in the same order, through
 * a reader that checks each count against the bytes left and each value against its range, and
 * keeps the first problem it finds. The number of rows, gauges, tasks and alarm flags is never
 * written. Both sides take it from the steam generators themselves, and decoding starts from a
 * freshly built computation, so those shapes must match on both sides. Any field added to one side
 * must be added to the other at the same place.
 */
#include "service/steamgen/steamgen_saved_state.h"

#include <cstring>
#include <utility>

#include "records/channel_map.h"
#include "service/report/day_rule.h"
#include "service/steamgen/steamgen_computation.h"

namespace {

// Values per chart record of a movement task and of a temperature task. GetDayData uses each both
// as the required value count and to size the smallest possible record when bounding counts.
constexpr int kMovementValues = 3;
constexpr int kTemperatureValues = 1;
// Longest texts the module writes: a report time (years need at most 20
// digits) and a plot file path.
constexpr std::size_t kMaxTimeText = 96;
constexpr std::size_t kMaxPathText = 4096;
// Upper bound on a plot file's whole-moment prefix: 256 << 20 = 268435456 bytes. Decoding refuses
// any larger size.
constexpr uint64_t kMaxPlotPrefix = uint64_t(256) << 20;
// getSecondOfDay accepts 0 through this value inclusive, so a day's last second may be 86400.
constexpr int32_t kSecondsPerDay = 86400;

// ---------------------------------------------------------------------------
// Writing

class CBodyWriter {
public:
    template <typename T>
    void put(T value)
    {
        // Appends the object's bytes as they sit in memory, so T must be trivially copyable and
        // the body is only readable on a host with the same byte order and sizes.
        m_bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putText(const std::string& text)
    {
        // The length is cast to u32 without a check here. The reader caps every text it accepts
        // (report times at 96 bytes, paths at 4096).
        put<uint32_t>(static_cast<uint32_t>(text.size()));
        m_bytes += text;
    }
    void putTime(const struct timespec& time)
    {
        put<int64_t>(time.tv_sec);
        put<int64_t>(time.tv_nsec);
    }
    void putDoubles(const std::vector<double>& values)
    {
        for (double value : values) {
            put<double>(value);
        }
    }
    std::string& bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

void PutReport(CBodyWriter& out, const CSensorRow::CSensorReportData& report)
{
    out.put<double>(report.m_MaxValue);
    out.putText(report.m_MaxTime);
    out.put<double>(report.m_MinValue);
    out.putText(report.m_MinTime);
}

void PutDayData(CBodyWriter& out, const CKelvoTaskDayData& dayData)
{
    // The status enum goes out as i32. GetDayData refuses anything outside
    // TypeCalcNoData..TypeCalcPartial.
    out.put<int32_t>(dayData.m_Result->m_TypeTaskCalc);
    out.put<uint32_t>(static_cast<uint32_t>(dayData.m_Records.size()));
    for (const CKelvoDataRecord& record : dayData.m_Records) {
        out.put<int32_t>(record.m_Time);
        out.putDoubles(record.m_Values);
    }
    // The last sample carries its own value count because it may hold no values. The reader
    // accepts only 0 or the task's count.
    out.put<int32_t>(dayData.m_LastRecord.m_Time);
    out.put<uint32_t>(static_cast<uint32_t>(dayData.m_LastRecord.m_Values.size()));
    out.putDoubles(dayData.m_LastRecord.m_Values);
    out.put<uint8_t>(dayData.m_StoreNext ? 1 : 0);
}

void PutSteamgen(CBodyWriter& out, const CSteamgen& steamgen)
{
    for (double value : {steamgen.m_HotTempInitial, steamgen.m_HotExpansionInitial, steamgen.m_ColdTempInitial,
                         steamgen.m_PressureInitial, steamgen.m_TemperatureHot, steamgen.m_TemperatureCold,
                         steamgen.m_MCPDeviation}) {
        out.put<double>(value);
    }
    // Both histories are written with the hot history's length, and the reader reads that many
    // values of each.
    const std::size_t samples = steamgen.m_HotTempHistory.size();
    out.put<uint32_t>(static_cast<uint32_t>(samples));
    for (std::size_t i = 0; i < samples; ++i) {
        out.put<double>(steamgen.m_HotTempHistory[i]);
    }
    for (std::size_t i = 0; i < samples; ++i) {
        out.put<double>(steamgen.m_ColdTempHistory[i]);
    }
    // Neither the row count nor the gauge count is written. GetSteamgen walks the rows and gauges
    // of a freshly built steam generator, so both sides must have the same shape.
    for (const CSensorRow& row : steamgen.m_SensorRows) {
        for (const CSensor& sensor : row.m_Sensors) {
            for (double value : {sensor.m_Measured, sensor.m_MeasuredRaw, sensor.m_DispX, sensor.m_DispY}) {
                out.put<double>(value);
            }
        }
        for (double value : {row.m_LongitudinalDisplacement, row.m_LateralDisplacement, row.m_LongitudinalSqueezing,
                             row.m_AngleOfRotation}) {
            out.put<double>(value);
        }
        // Written as u32. The reader refuses any value above 1.
        out.put<uint32_t>(row.m_CorrectnessFlag);
        for (double value : {row.m_XColdCoord, row.m_YColdCoord, row.m_ColdPatSqueezing}) {
            out.put<double>(value);
        }
        // The five reports must keep this order, which GetSteamgen repeats when reading them back.
        for (const CSensorRow::CSensorReportData* report :
             {&row.m_LateralReport, &row.m_SqueezingReport, &row.m_AngleReport, &row.m_DxdReport, &row.m_DydReport}) {
            PutReport(out, *report);
        }
    }
    for (const CKelvoTaskDayData& dayData : steamgen.m_MovementDayData) {
        PutDayData(out, dayData);
        // Every movement task's result must be a CNagrMCPTaskResult. A reference dynamic_cast
        // throws std::bad_cast otherwise.
        const CNagrMCPTaskResult& result = dynamic_cast<const CNagrMCPTaskResult&>(*dayData.m_Result);
        out.put<uint32_t>(static_cast<uint32_t>(result.m_Residuals.size()));
        for (const CNagrMCPResidual& residual : result.m_Residuals) {
            out.put<int32_t>(residual.m_Time);
            out.put<uint32_t>(static_cast<uint32_t>(residual.m_Pairs.size()));
            for (const auto& pair : residual.m_Pairs) {
                out.put<int32_t>(pair.first);
                out.put<double>(pair.second);
            }
        }
        // m_AlarmActive is walked without a count, so the reader reads exactly as many flags as
        // its own result has.
        for (bool active : result.m_AlarmActive) {
            out.put<uint8_t>(active ? 1 : 0);
        }
    }
    for (const CKelvoTaskDayData& dayData : steamgen.m_TemperatureDayData) {
        PutDayData(out, dayData);
        // As with movement tasks, a temperature task whose result has another type throws
        // std::bad_cast here.
        const CTemperatureTaskResult& result = dynamic_cast<const CTemperatureTaskResult&>(*dayData.m_Result);
        out.put<uint32_t>(static_cast<uint32_t>(result.m_Residuals.size()));
        for (const CTemperatureResidual& residual : result.m_Residuals) {
            out.put<int32_t>(residual.m_Time);
            out.put<double>(residual.m_Value);
        }
    }
}

// ---------------------------------------------------------------------------
// Reading

class CBodyReader {
public:
    explicit CBodyReader(const std::string& bytes) : m_bytes(bytes) {}

    template <typename T>
    bool get(T& value)
    {
        // m_at never passes the end, so the subtraction cannot wrap. Comparing against what is
        // left also avoids the overflow that m_at + sizeof could cause.
        if (m_bytes.size() - m_at < sizeof value) {
            return fail("the body ends early");
        }
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    // A count of entries of at least entrySize bytes each: never more than
    // the bytes left can hold.
    bool getCount(uint32_t& count, std::size_t entrySize, const char* what)
    {
        if (!get(count)) {
            return false;
        }
        // Dividing what is left by the entry size, rather than multiplying the count, cannot
        // overflow. Example: 100 bytes left with 28-byte chart records (4 + 3 * 8) allows at most
        // 3. Callers then resize to the count, so a damaged count cannot force a huge allocation.
        if (count > (m_bytes.size() - m_at) / entrySize) {
            return fail(std::string("more ") + what + " (" + std::to_string(count) + ") than the body holds");
        }
        return true;
    }
    bool getText(std::string& text, std::size_t maxSize, const char* what)
    {
        uint32_t size = 0;
        if (!get(size)) {
            return false;
        }
        // The cap is checked before the bytes left, so a size that fits the body but is out of
        // range still gives the specific message.
        if (size > maxSize) {
            return fail(std::string("a ") + what + " of " + std::to_string(size) + " bytes");
        }
        if (m_bytes.size() - m_at < size) {
            return fail("the body ends early");
        }
        text.assign(m_bytes, m_at, size);
        m_at += size;
        return true;
    }
    bool getFlag(bool& flag, const char* what)
    {
        uint8_t byte = 0;
        if (!get(byte)) {
            return false;
        }
        if (byte > 1) {
            return fail(std::string("a ") + what + " flag of " + std::to_string(byte));
        }
        flag = byte == 1;
        return true;
    }
    bool getTime(struct timespec& time, const char* what)
    {
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        if (!get(seconds) || !get(nanoseconds)) {
            return false;
        }
        // tv_nsec must lie in [0, 1e9). The seconds are taken as they come.
        if (nanoseconds < 0 || nanoseconds >= 1000000000) {
            return fail(std::string("the ") + what + " has " + std::to_string(nanoseconds) + " nanoseconds");
        }
        time.tv_sec = static_cast<time_t>(seconds);
        time.tv_nsec = static_cast<long>(nanoseconds);
        return true;
    }
    // A second of the day, as the day's charts and registrations keep it (a
    // leap second's day ends at 86400).
    bool getSecondOfDay(int32_t& second, const char* what)
    {
        if (!get(second)) {
            return false;
        }
        if (second < 0 || second > kSecondsPerDay) {
            return fail(std::string("a ") + what + " at second " + std::to_string(second));
        }
        return true;
    }
    bool getDoubles(std::vector<double>& values, std::size_t count)
    {
        // Resizes first, so after a failed read the vector holds the values read so far and zeros
        // after them.
        values.resize(count);
        for (double& value : values) {
            if (!get(value)) {
                return false;
            }
        }
        return true;
    }

    // Only the first problem is kept, since later failures usually follow from it. Returning false
    // lets callers write `return fail(...)`.
    bool fail(const std::string& problem)
    {
        if (m_problem.empty()) {
            m_problem = problem;
        }
        return false;
    }
    bool atEnd() const { return m_at == m_bytes.size(); }
    const std::string& problem() const { return m_problem; }

private:
    // The reader holds a reference, so the body must outlive it.
    const std::string& m_bytes;
    std::size_t m_at = 0;
    std::string m_problem;
};

bool GetReport(CBodyReader& in, CSensorRow::CSensorReportData& report)
{
    // The && chain stops at the first failing read, leaving the rest of the report untouched.
    return in.get(report.m_MaxValue) && in.getText(report.m_MaxTime, kMaxTimeText, "report time") &&
           in.get(report.m_MinValue) && in.getText(report.m_MinTime, kMaxTimeText, "report time");
}

// values is the task's count per chart record: kMovementValues or kTemperatureValues.
bool GetDayData(CBodyReader& in, CKelvoTaskDayData& dayData, int values)
{
    int32_t status = 0;
    if (!in.get(status)) {
        return false;
    }
    if (status < TypeCalcNoData || status > TypeCalcPartial) {
        return in.fail("a task status of " + std::to_string(status));
    }
    dayData.m_Result->m_TypeTaskCalc = static_cast<TTypeTaskCalc>(status);
    uint32_t records = 0;
    // Smallest chart record: one i32 time and the task's doubles, for example 4 + 8 = 12 bytes for
    // a temperature task.
    if (!in.getCount(records, sizeof(int32_t) + sizeof(double) * values, "chart records")) {
        return false;
    }
    // Safe to resize to records because getCount has bounded it by the bytes left.
    dayData.m_Records.resize(records);
    for (CKelvoDataRecord& record : dayData.m_Records) {
        if (!in.getSecondOfDay(record.m_Time, "chart record") ||
            !in.getDoubles(record.m_Values, static_cast<std::size_t>(values))) {
            return false;
        }
    }
    uint32_t lastValues = 0;
    if (!in.getSecondOfDay(dayData.m_LastRecord.m_Time, "last chart sample") || !in.get(lastValues)) {
        return false;
    }
    if (lastValues != 0 && lastValues != static_cast<uint32_t>(values)) {
        return in.fail("a last chart sample of " + std::to_string(lastValues) + " values");
    }
    if (!in.getDoubles(dayData.m_LastRecord.m_Values, lastValues) || !in.getFlag(dayData.m_StoreNext, "store-next")) {
        return false;
    }
    // A sample without values is stored before the next unconditional one
    // unless the store-next flag is set: it would break the chart's layout.
    if (lastValues == 0 && !dayData.m_StoreNext) {
        return in.fail("a last chart sample without values that would be stored");
    }
    return true;
}

// Reads one steam generator in PutSteamgen's order into an object already shaped by a fresh
// computation. Returns false at the first problem, leaving it partly filled.
bool GetSteamgen(CBodyReader& in, CSteamgen& steamgen)
{
    for (double* value : {&steamgen.m_HotTempInitial, &steamgen.m_HotExpansionInitial, &steamgen.m_ColdTempInitial,
                          &steamgen.m_PressureInitial, &steamgen.m_TemperatureHot, &steamgen.m_TemperatureCold,
                          &steamgen.m_MCPDeviation}) {
        if (!in.get(*value)) {
            return false;
        }
    }
    uint32_t samples = 0;
    if (!in.get(samples)) {
        return false;
    }
    // The saved history may not exceed kTempHistoryLength samples, the most the module's history
    // holds.
    if (samples > kTempHistoryLength) {
        return in.fail("a history of " + std::to_string(samples) + " samples");
    }
    // One buffer serves both histories. The second getDoubles resizes it to the same count again.
    std::vector<double> values;
    if (!in.getDoubles(values, samples)) {
        return false;
    }
    steamgen.m_HotTempHistory.assign(values.begin(), values.end());
    if (!in.getDoubles(values, samples)) {
        return false;
    }
    steamgen.m_ColdTempHistory.assign(values.begin(), values.end());
    for (CSensorRow& row : steamgen.m_SensorRows) {
        for (CSensor& sensor : row.m_Sensors) {
            for (double* value : {&sensor.m_Measured, &sensor.m_MeasuredRaw, &sensor.m_DispX, &sensor.m_DispY}) {
                if (!in.get(*value)) {
                    return false;
                }
            }
        }
        for (double* value : {&row.m_LongitudinalDisplacement, &row.m_LateralDisplacement,
                              &row.m_LongitudinalSqueezing, &row.m_AngleOfRotation}) {
            if (!in.get(*value)) {
                return false;
            }
        }
        if (!in.get(row.m_CorrectnessFlag)) {
            return false;
        }
        // Only 0 and 1 are meaningful, as the writer's u32 is a flag.
        if (row.m_CorrectnessFlag > 1) {
            return in.fail("a row correctness flag of " + std::to_string(row.m_CorrectnessFlag));
        }
        for (double* value : {&row.m_XColdCoord, &row.m_YColdCoord, &row.m_ColdPatSqueezing}) {
            if (!in.get(*value)) {
                return false;
            }
        }
        for (CSensorRow::CSensorReportData* report :
             {&row.m_LateralReport, &row.m_SqueezingReport, &row.m_AngleReport, &row.m_DxdReport, &row.m_DydReport}) {
            if (!GetReport(in, *report)) {
                return false;
            }
        }
    }
    for (CKelvoTaskDayData& dayData : steamgen.m_MovementDayData) {
        if (!GetDayData(in, dayData, kMovementValues)) {
            return false;
        }
        CNagrMCPTaskResult& result = dynamic_cast<CNagrMCPTaskResult&>(*dayData.m_Result);
        uint32_t residuals = 0;
        // An alarm registration takes at least 8 bytes (i32 time, u32 pair count), since its pair
        // list may be empty.
        if (!in.getCount(residuals, sizeof(int32_t) + sizeof(uint32_t), "alarm registrations")) {
            return false;
        }
        result.m_Residuals.resize(residuals);
        for (CNagrMCPResidual& residual : result.m_Residuals) {
            uint32_t pairs = 0;
            if (!in.getSecondOfDay(residual.m_Time, "alarm registration") ||
                !in.getCount(pairs, sizeof(int32_t) + sizeof(double), "registered values")) {
                return false;
            }
            residual.m_Pairs.resize(pairs);
            for (auto& pair : residual.m_Pairs) {
                if (!in.get(pair.first) || !in.get(pair.second)) {
                    return false;
                }
                // Parameter indexes must lie in 0..kParamCount-1, so the module can use them as
                // array indexes.
                if (pair.first < 0 || pair.first >= CNagrMCPTaskResult::kParamCount) {
                    return in.fail("a registration of parameter " + std::to_string(pair.first));
                }
            }
        }
        for (bool& active : result.m_AlarmActive) {
            if (!in.getFlag(active, "standing-alarm")) {
                return false;
            }
        }
    }
    for (CKelvoTaskDayData& dayData : steamgen.m_TemperatureDayData) {
        if (!GetDayData(in, dayData, kTemperatureValues)) {
            return false;
        }
        CTemperatureTaskResult& result = dynamic_cast<CTemperatureTaskResult&>(*dayData.m_Result);
        uint32_t residuals = 0;
        // A temperature registration is always exactly 12 bytes: an i32 time and a double.
        if (!in.getCount(residuals, sizeof(int32_t) + sizeof(double), "temperature registrations")) {
            return false;
        }
        result.m_Residuals.resize(residuals);
        for (CTemperatureResidual& residual : result.m_Residuals) {
            if (!in.getSecondOfDay(residual.m_Time, "temperature registration") || !in.get(residual.m_Value)) {
                return false;
            }
        }
    }
    return true;
}

// Maps list 0..3 to jump sums, previous movements, gauge references and pump gauge references for
// steam generator sg. The default covers 3 and any other index, and .at throws std::out_of_range
// for an sg past the end.
const std::vector<double>* TrackingLists(const CSGSelection::CTracking& tracking, std::size_t sg, int list)
{
    switch (list) {
    case 0: return &tracking.jumpSum.at(sg);
    case 1: return &tracking.previousMovement.at(sg);
    case 2: return &tracking.referenceDisplacement.at(sg);
    default: return &tracking.referencePumpDisplacement.at(sg);
    }
}

// Lengths of the selection's lists of a prepared steam generator, in the
// order of TrackingLists.
constexpr std::size_t kTrackingLengths[] = {kGaugesPerSteamgen, kGaugesPerSteamgen, kGaugesPerSteamgen,
                                            kGaugesPerPump};

}  // namespace

// Writes the layout in a fixed order: two times, the day rule, snapshot hour, plot second, plot
// extents, the tracking lists, then each steam generator. Its result is meant for
// DecodeSteamgenState.
std::string EncodeSteamgenState(const CSteamgenStateInfo& info, const CSGSelection::CTracking& tracking,
                                const std::vector<CSteamgen>& steamgens)
{
    CBodyWriter out;
    out.putTime(info.lastRecord);
    out.putTime(info.dayRecord);
    const CDayRuleState& rule = info.day.rule;
    out.put<int64_t>(rule.dayInProgress);
    out.put<int64_t>(rule.lastFiledSecond);
    out.put<int64_t>(rule.candidateDay);
    out.put<int32_t>(rule.candidateRecords);
    out.put<int64_t>(rule.candidateSecond);
    out.put<int64_t>(rule.keptOut);
    out.put<int32_t>(info.day.lastSnapshotHour);
    out.put<int32_t>(info.plotSecond);
    out.put<uint32_t>(static_cast<uint32_t>(info.plotFiles.size()));
    for (const CPlotFileExtent& plot : info.plotFiles) {
        out.putText(plot.path);
        out.put<uint64_t>(plot.size);
        out.put<uint32_t>(plot.checksum);
    }
    for (std::size_t sg = 0; sg < kSteamgenCount; ++sg) {
        for (int list = 0; list < 4; ++list) {
            // Every list is whole once prepared; the padding only keeps the
            // layout fixed whatever comes.
            std::vector<double> values = *TrackingLists(tracking, sg, list);
            // resize also cuts a longer list down to its fixed length, so exactly
            // kTrackingLengths[list] doubles are written.
            values.resize(kTrackingLengths[list], g_MissingValue);
            out.putDoubles(values);
        }
    }
    // No steam-generator count is written. The reader reads as many as a fresh computation builds.
    for (const CSteamgen& steamgen : steamgens) {
        PutSteamgen(out, steamgen);
    }
    return std::move(out.bytes());
}

// Fills state in body order and stops at the first problem. On failure, problem receives the
// reader's first message and state holds whatever was read by then.
bool DecodeSteamgenState(const std::string& body, CSteamgenSavedState& state, std::string& problem)
{
    CBodyReader in(body);
    CSteamgenStateInfo& info = state.info;
    CDayRuleState& rule = info.day.rule;
    int64_t day = 0;
    int64_t candidateDay = 0;
    int32_t hour = 0;
    // Day fields go through int64 locals because the rule keeps them as long, whose size can
    // differ from the body's i64.
    bool ok = in.getTime(info.lastRecord, "last record") && in.getTime(info.dayRecord, "last filed record") &&
              in.get(day) && in.get(rule.lastFiledSecond) && in.get(candidateDay) && in.get(rule.candidateRecords) &&
              in.get(rule.candidateSecond) && in.get(rule.keptOut) && in.get(hour) && in.get(info.plotSecond);
    rule.dayInProgress = static_cast<long>(day);
    rule.candidateDay = static_cast<long>(candidateDay);
    std::string ruleProblem;
    // Checked only after every rule field has been read, since DayRuleStateValid judges them
    // together.
    if (ok && !DayRuleStateValid(rule, ruleProblem)) {
        ok = in.fail(ruleProblem);
    }
    if (ok && (hour < 0 || hour > 23)) {
        ok = in.fail("a snapshot hour of " + std::to_string(hour));
    }
    if (ok && (info.plotSecond < 0 || info.plotSecond > kSecondsPerDay)) {
        ok = in.fail("a plot second of " + std::to_string(info.plotSecond));
    }
    // Stored even on failure, since state is unspecified then anyway.
    info.day.lastSnapshotHour = hour;
    uint32_t plots = 0;
    // Smallest plot entry: an empty path's u32 length, the u64 size and the u32 checksum, 16 bytes
    // in all.
    ok = ok && in.getCount(plots, sizeof(uint32_t) + sizeof(uint64_t) + sizeof(uint32_t), "plot files");
    if (ok) {
        info.plotFiles.resize(plots);
    }
    // ok in the loop condition ends it at the first bad entry.
    for (std::size_t i = 0; ok && i < info.plotFiles.size(); ++i) {
        CPlotFileExtent& plot = info.plotFiles[i];
        ok = in.getText(plot.path, kMaxPathText, "plot file path") && in.get(plot.size) && in.get(plot.checksum);
        if (ok && plot.size > kMaxPlotPrefix) {
            ok = in.fail("a plot file of " + std::to_string(plot.size) + " bytes");
        }
    }
    for (std::size_t sg = 0; ok && sg < kSteamgenCount; ++sg) {
        // The order must match TrackingLists and kTrackingLengths, since the body carries no
        // counts for these lists.
        std::vector<double>* lists[] = {&state.tracking.jumpSum.at(sg), &state.tracking.previousMovement.at(sg),
                                        &state.tracking.referenceDisplacement.at(sg),
                                        &state.tracking.referencePumpDisplacement.at(sg)};
        for (int list = 0; ok && list < 4; ++list) {
            ok = in.getDoubles(*lists[list], kTrackingLengths[list]);
        }
    }

    // Rows, task numbers and dead bands as the module's own computation has them.
    CSGComputation fresh;
    fresh.initialize_sensors();
    state.steamgens.swap(fresh.get_Steamgens());
    for (std::size_t sg = 0; ok && sg < state.steamgens.size(); ++sg) {
        ok = GetSteamgen(in, state.steamgens[sg]);
    }
    // A body longer than the layout is refused rather than partly used.
    if (ok && !in.atEnd()) {
        ok = in.fail("bytes after the last steam generator");
    }
    if (!ok) {
        problem = in.problem();
    }
    return ok;
}
