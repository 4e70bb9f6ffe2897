/*
 * Mutates fuzz inputs made of whole CKelvoInput records followed by a short tail of run options.
 * DecodeRecordStream splits raw bytes into that form, RecordMutator changes one aspect per call
 * (values, times, the initial values flag, the list of records, raw bytes or options) or splices
 * two streams, and EncodeRecordStream writes the result back within the fuzzer's size limit.
 * Values and times come from tables of edge cases as well as small steps, so records reach
 * non-finite readings and extreme timestamps besides ordinary drift.
 */
#include "fuzz/record_mutator.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "fuzz/plant_record.h"
#include "records/channel_map.h"

namespace {

// Longest options tail changeOptions creates, and the size of its buffer for the raw mutator.
constexpr std::size_t kMaxOptions = 16;

const double kSpecialValues[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    1e308,
    -1e308,
    DBL_MAX,
    DBL_MIN,
    4.9406564584124654e-324,  // the smallest denormal
    -4.9406564584124654e-324,
    2.2250738585072009e-308,  // the largest denormal
    0.0,
    -0.0,
    400.0,  // the ends of the coefficient table
    400.00000000000006,
    -1e-12,
    1e15,
};

const double kSteps[] = {1e-9, 0.001, 0.01, 0.0100001, 0.5, 2.0, 2.0000001, 3.0, 3.0000001, 10.0, 10.0000001,
                         0.002, 0.0020001, 50.0, 300.0, 1e6};

// Deltas changeTime adds to the previous record's time; the negative ones put a record before its
// predecessor.
const int64_t kTimeSteps[] = {0,     1,       9,        10,       59,        60,       61,         600,
                              3599,  3600,    3601,     86399,    86400,     86401,    2678400,    31536000,
                              31622400, 3155760000LL, -1, -10, -3599, -3600, -86400, -31536000};

const int64_t kSpecialTimes[] = {
    0,
    -1,
    std::numeric_limits<int64_t>::min(),
    std::numeric_limits<int64_t>::max(),
    int64_t{1} << 31,
    -(int64_t{1} << 31),
    int64_t{1} << 40,
    67768036191676799LL,    // the last second whose year a struct tm holds
    67768036191676800LL,
    -67768040609740800LL,   // about the first
    253402300799LL,         // 9999-12-31 23:59:59
    -62135596800LL,         // 0001-01-01
    1330905599LL,           // 2012-03-04 23:59:59
};

// Includes values outside 0..999999999, the range of a normalized timespec nanosecond field.
const int64_t kSpecialNanoseconds[] = {0,
                                       1,
                                       500000000,
                                       999999999,
                                       1000000000,
                                       1000000001,
                                       -1,
                                       std::numeric_limits<int64_t>::max(),
                                       std::numeric_limits<int64_t>::min(),
                                       int64_t{1} << 62};

// Channel groups of one record: [first, first + count).
struct Group {
    int first;
    int count;
};

const Group kGroups[] = {
    {0, 8},  {8, 8},  {16, 8}, {24, 8},              // gauges of SG 1..4
    {32, 6}, {38, 6}, {44, 6}, {50, 6},              // hot legs of loop 1..4
    {65, 6}, {71, 6}, {77, 6}, {83, 6},              // cold legs of loop 1..4
    {32, 24},                                        // every hot leg
    {56, 1},                                         // the pressure
    {57, 8},                                         // the pump gauges
    {0, kChannelCount},                              // everything
};

template <typename T, std::size_t N>
constexpr std::size_t Count(const T (&)[N])
{
    return N;
}

}  // namespace

RecordStream DecodeRecordStream(const uint8_t* data, std::size_t size)
{
    RecordStream stream;
    // Trailing bytes short of a whole record become the options: a size of 3 * kRecordSize + 10
    // yields three records and ten option bytes.
    const std::size_t count = size / kRecordSize;
    stream.records.resize(count);
    if (count > 0) {
        std::memcpy(stream.records.data(), data, count * kRecordSize);
    }
    stream.options.assign(reinterpret_cast<const char*>(data) + count * kRecordSize, size % kRecordSize);
    return stream;
}

std::size_t EncodeRecordStream(const RecordStream& stream, uint8_t* data, std::size_t maxSize)
{
    // Options are kept only when strictly shorter than maxSize; whole records are then dropped
    // from the end until records and options fit together, and the byte count written is returned.
    const std::size_t options = stream.options.size() < maxSize ? stream.options.size() : 0;
    std::size_t count = stream.records.size();
    while (count > 0 && count * kRecordSize + options > maxSize) {
        --count;
    }
    if (count > 0) {
        std::memcpy(data, stream.records.data(), count * kRecordSize);
    }
    std::memcpy(data + count * kRecordSize, stream.options.data(), options);
    return count * kRecordSize + options;
}

void RecordMutator::mutate(RecordStream& stream, std::size_t maxRecords)
{
    // An empty stream gets one steady plant record at a second drawn with below(86400) after a
    // fixed start, and returns before the trim below.
    if (stream.records.empty()) {
        stream.records.push_back(PlantRecord(1330905600 + static_cast<int64_t>(below(86400))));
        return;
    }
    // Kind below 35 changes values, below 55 times, below 60 the flag, below 80 the list, below 88
    // raw bytes, and the rest the options.
    const std::size_t kind = below(100);
    if (kind < 35) {
        changeValues(stream);
    } else if (kind < 55) {
        changeTime(stream);
    } else if (kind < 60) {
        CKelvoInput& record = stream.records[below(stream.records.size())];
        // 1 is listed twice so it is drawn twice as often as each other flag.
        const int64_t flags[] = {0, 1, 1, 2, -1, std::numeric_limits<int64_t>::min()};
        record.m_readInitValueFromFile = flags[below(Count(flags))];
    } else if (kind < 80) {
        changeStructure(stream, maxRecords);
    } else if (kind < 88) {
        mutateRaw(stream);
    } else {
        changeOptions(stream);
    }
    // A stream decoded with more records than maxRecords is cut back here after any mutation.
    if (stream.records.size() > maxRecords) {
        stream.records.resize(maxRecords);
    }
}

double RecordMutator::newValue(double value, int channel)
{
    // Kinds below 3 pick a special value, below 8 step it up or down, 8 negates it or scales it by
    // 1.001, and 9 resets it to the steady plant value. A step from NaN stays NaN, so it restarts
    // from the plant value plus the step.
    const std::size_t kind = below(10);
    if (kind < 3) {
        return kSpecialValues[below(Count(kSpecialValues))];
    }
    if (kind < 8) {
        const double step = kSteps[below(Count(kSteps))];
        const double moved = chance(50) ? value + step : value - step;
        return std::isnan(moved) ? PlantRecord(0).m_values[channel] + step : moved;
    }
    if (kind < 9) {
        return value * (chance(50) ? -1.0 : 1.001);
    }
    return PlantRecord(0).m_values[channel];
}

void RecordMutator::changeValues(RecordStream& stream)
{
    const std::size_t first = below(stream.records.size());
    // A change that lasts (a failed sensor, a heat-up) holds in every later
    // record as well.
    const std::size_t last = chance(30) ? stream.records.size() : first + 1;
    // With a whole group one kind, special value and signed step are drawn once; a single channel
    // instead calls newValue anew for each record.
    const bool wholeGroup = chance(40);
    const Group group = wholeGroup ? kGroups[below(Count(kGroups))] : Group{static_cast<int>(below(kChannelCount)), 1};
    // One decision for the whole group, so a leg's six sensors move together.
    const std::size_t kind = below(10);
    const double special = kSpecialValues[below(Count(kSpecialValues))];
    const double step = (chance(50) ? 1.0 : -1.0) * kSteps[below(Count(kSteps))];
    for (std::size_t r = first; r < last; ++r) {
        for (int channel = group.first; channel < group.first + group.count; ++channel) {
            double& value = stream.records[r].m_values[channel];
            if (!wholeGroup) {
                value = newValue(value, channel);
            } else if (kind < 3) {
                value = special;
            } else if (kind < 9) {
                // A NaN value plus the step stays NaN, so the channel falls back to its steady
                // value.
                value = std::isnan(value + step) ? PlantRecord(0).m_values[channel] : value + step;
            } else {
                value = PlantRecord(0).m_values[channel];
            }
        }
    }
}

void RecordMutator::changeTime(RecordStream& stream)
{
    const std::size_t r = below(stream.records.size());
    CKelvoInput& record = stream.records[r];
    const std::size_t kind = below(10);
    if (kind < 2) {
        record.m_TimeStamp.tv_nsec = kSpecialNanoseconds[below(Count(kSpecialNanoseconds))];
        return;
    }
    const int64_t before = record.m_TimeStamp.tv_sec;
    int64_t after;
    if (kind < 3) {
        after = kSpecialTimes[below(Count(kSpecialTimes))];
    } else {
        // Stepping from the previous record's time makes the gap between the two exactly the step;
        // the first record steps from its own time.
        const int64_t base = r > 0 ? stream.records[r - 1].m_TimeStamp.tv_sec : before;
        // Adding as unsigned wraps on overflow instead of leaving a signed overflow, so a step of
        // 1 from the largest int64 gives the smallest.
        after = static_cast<int64_t>(static_cast<uint64_t>(base) +
                                     static_cast<uint64_t>(kTimeSteps[below(Count(kTimeSteps))]));
    }
    record.m_TimeStamp.tv_sec = after;
    if (chance(50)) {
        // The records after it keep their spacing.
        const uint64_t shift = static_cast<uint64_t>(after) - static_cast<uint64_t>(before);
        for (std::size_t k = r + 1; k < stream.records.size(); ++k) {
            stream.records[k].m_TimeStamp.tv_sec =
                static_cast<int64_t>(static_cast<uint64_t>(stream.records[k].m_TimeStamp.tv_sec) + shift);
        }
    }
}

void RecordMutator::changeStructure(RecordStream& stream, std::size_t maxRecords)
{
    std::vector<CKelvoInput>& records = stream.records;
    const std::size_t r = below(records.size());
    const std::size_t kind = below(4);
    // With one record, kinds 0 and 1 fall through to the append branch, so the stream never
    // empties here.
    if (kind == 0 && records.size() > 1) {
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(r));
    } else if (kind == 1 && records.size() > 1) {
        std::swap(records[r], records[below(records.size())]);
    } else {
        // The plant runs on: copies of a record, each some seconds later,
        // the gauges wandering a little.
        const int64_t steps[] = {1, 10, 60, 600, 3600};
        const int64_t step = steps[below(Count(steps))];
        // Kind 2 inserts one copy right after record r; otherwise a run of 1 + below(16) copies
        // follows the last record. Each copy is made from the record just inserted, so times and
        // gauge changes accumulate: a step of 60 from time T gives T+60, T+120 and so on.
        const std::size_t count = kind == 2 ? 1 : 1 + below(16);
        const std::size_t at = kind == 2 ? r : records.size() - 1;
        for (std::size_t k = 0; k < count && records.size() < maxRecords; ++k) {
            CKelvoInput next = records[at + k];
            next.m_TimeStamp.tv_sec =
                static_cast<int64_t>(static_cast<uint64_t>(next.m_TimeStamp.tv_sec) + static_cast<uint64_t>(step));
            // Copies never ask for the initial values file again; only records already in the
            // stream keep a set flag.
            next.m_readInitValueFromFile = 0;
            for (int channel = 0; channel < kHotLegChannelStart; ++channel) {
                // The offset is scaled by 1e-5 so the gauges wander only slightly from copy to
                // copy.
                next.m_values[channel] += (static_cast<double>(below(2001)) - 1000.0) * 1e-5;
            }
            records.insert(records.begin() + static_cast<std::ptrdiff_t>(at + k + 1), next);
        }
    }
}

void RecordMutator::changeOptions(RecordStream& stream)
{
    std::string& options = stream.options;
    if (options.empty() || chance(10)) {
        // An empty tail, or now and then any tail, is replaced by zero bytes of length 1 +
        // below(kMaxOptions).
        options.assign(1 + below(kMaxOptions), '\0');
    }
    if (chance(50)) {
        options[below(options.size())] = static_cast<char>(below(256));
        return;
    }
    uint8_t bytes[kMaxOptions];
    std::memcpy(bytes, options.data(), options.size());
    const std::size_t size = m_raw(bytes, options.size(), kMaxOptions);
    // The options are never left empty: a zero-size result keeps one byte.
    options.assign(reinterpret_cast<const char*>(bytes), size > 0 ? size : 1);
}

void RecordMutator::mutateRaw(RecordStream& stream)
{
    CKelvoInput& record = stream.records[below(stream.records.size())];
    uint8_t bytes[kRecordSize];
    std::memcpy(bytes, &record, kRecordSize);
    // A shorter result keeps the record's remaining bytes.
    m_raw(bytes, kRecordSize, kRecordSize);
    std::memcpy(&record, bytes, kRecordSize);
}

RecordStream RecordMutator::crossOver(const RecordStream& first, const RecordStream& second, std::size_t maxRecords)
{
    RecordStream result;
    // Head and tail may each be empty or the whole stream, so the result can hold no records;
    // mutate then seeds one on its next call.
    const std::size_t head = below(first.records.size() + 1);
    const std::size_t tail = below(second.records.size() + 1);
    result.records.assign(first.records.begin(), first.records.begin() + static_cast<std::ptrdiff_t>(head));
    result.records.insert(result.records.end(), second.records.end() - static_cast<std::ptrdiff_t>(tail),
                          second.records.end());
    if (result.records.size() > maxRecords) {
        result.records.resize(maxRecords);
    }
    result.options = chance(50) ? first.options : second.options;
    return result;
}
