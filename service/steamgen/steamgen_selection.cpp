/*
 * Turns each raw channel record into per-steam-generator inputs and, through CSGSelection, into
 * movements against references fixed once by prepare. prepare splits the record, or a private copy
 * overlaid with the initial values file, and from it stores gauge and pump references, appends
 * initial means and seeds the jump tracking. preprocess then splits each later record with the
 * same helper and runs selectMovement, which updates previous movements and jump sums. It derives
 * each row's correctness from those sums. The four per-SG tracking arrays are the state shared by
 * prepare, preprocess, selectMovement and get_Tracking/set_Tracking, so a successful prepare must
 * come before preprocess.
 */
#include "service/steamgen/steamgen_selection.h"

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <utility>

#include "service/steamgen/steamgen_selection_internal.h"

namespace {

// The file holds one value line per channel after the time line, so values is sized by the channel
// count and copied channel by channel into m_values.
constexpr int kFileValueLines = kChannelCount;

// The text a default-formatted stream writes for a missing value; stored
// files written that way mark missing channels with it.
const std::string& MissingValueText()
{
    // A function-local static, initialised once on the first call (thread-safe since C++11); every
    // later call returns the same string.
    static const std::string text = [] {
        std::ostringstream out;
        out << g_MissingValue;
        return out.str();
    }();
    return text;
}

// One value line: the missing-value text, or a line that begins with a
// number (text after it is ignored). False for a line holding no number: it
// is a missing value, never a zero.
bool ParseValueLine(const std::string& line, double& value)
{
    // The whole line must equal the text, so a line with trailing spaces goes on to strtod
    // instead.
    if (line == MissingValueText()) {
        value = g_MissingValue;
        return true;
    }
    const char* begin = line.c_str();
    char* end = nullptr;
    // strtod skips leading whitespace and stops at the first character that cannot continue a
    // number: "12.5 mm" gives 12.5 with end at the space, while "abc" leaves end at begin and the
    // result is false.
    value = std::strtod(begin, &end);
    return end != begin;
}

// Appends the channels in order without checking for NaN; first + count must stay within m_values.
void AppendChannels(const CKelvoInput& input, int first, int count, std::vector<double>& series)
{
    for (int channel = first; channel < first + count; ++channel) {
        series.push_back(input.m_values[channel]);
    }
}

// Mean of one series into target; on failure prints which series of which
// steam generator has no usable value.
bool FormMean(const std::vector<double>& values, const char* name, int sg, double& target)
{
    // get_mean leaves target untouched on failure, so a record field passed in keeps the value it
    // had before.
    if (get_mean(values, target) != 0) {
        std::cout << "All values in input_sg." << name << " for sg #" << sg << " are NaN, skipping"
                  << std::endl;
        return false;
    }
    return true;
}

// Only probes that the path opens; the stream closes at scope end and ReadInitValue opens the file
// again.
bool FileOpens(const std::string& path)
{
    std::ifstream file(path);
    return file.is_open();
}

}  // namespace

// preprocess uses the out-parameter form instead, to reuse m_inputs.
std::vector<CSteamgenInput> KelvoInput2SteamgenInput(const CKelvoInput& input)
{
    std::vector<CSteamgenInput> result;
    KelvoInput2SteamgenInput(input, result);
    return result;
}

void KelvoInput2SteamgenInput(const CKelvoInput& input, std::vector<CSteamgenInput>& result)
{
    // resize keeps existing entries and their capacity, so every field is reset below: a reused
    // entry still holds the previous record's values.
    result.resize(kSteamgenCount);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CSteamgenInput& sgInput = result[sg];
        sgInput.index = sg;
        sgInput.isNaN = false;
        sgInput.displacement.clear();
        sgInput.pump_displacement.clear();
        sgInput.temperature_hot.clear();
        sgInput.temperature_cold.clear();
        sgInput.pressure_1.clear();
        for (int j = 0; j < kGaugesPerSteamgen; ++j) {
            // Eight channels per SG from kGaugeChannelStart: SG 2, gauge 3 reads
            // kGaugeChannelStart + 16 + 3.
            const double reading = input.m_values[kGaugeChannelStart + kGaugesPerSteamgen * sg + j];
            if (std::isnan(reading)) {
                sgInput.isNaN = true;
                // displacement then holds only the readings before the missing one; later code
                // checks isNaN before indexing it.
                break;
            }
            sgInput.displacement.push_back(reading);
        }
        // A NaN among pump gauges or temperatures does not set isNaN: temperatures are averaged
        // over their numbers and pump readings pass through.
        if (!sgInput.isNaN) {
            AppendChannels(input, kPumpGaugeChannelStart + kGaugesPerPump * sg, kGaugesPerPump,
                           sgInput.pump_displacement);
            AppendChannels(input, kHotLegChannelStart + kTemperaturesPerLeg * sg, kTemperaturesPerLeg,
                           sgInput.temperature_hot);
            AppendChannels(input, kColdLegChannelStart + kTemperaturesPerLeg * sg, kTemperaturesPerLeg,
                           sgInput.temperature_cold);
            // One pressure channel serves all four SGs, so a missing pressure makes every SG
            // unusable.
            const double pressure = input.m_values[kPressureChannel];
            if (std::isnan(pressure)) {
                sgInput.isNaN = true;
            } else {
                sgInput.pressure_1.push_back(pressure);
            }
        }
    }
}

bool ReadInitValue(const std::string& path, CKelvoInput& input, std::string* problem)
{
    // Every failure goes through fail, so problem is written only on failure and only when given;
    // the lambda always returns false.
    const auto fail = [problem](const std::string& text) {
        if (problem != nullptr) {
            *problem = text;
        }
        return false;
    };
    std::ifstream file(path);
    if (!file.is_open()) {
        return fail("the file cannot be opened");
    }
    std::string line;
    if (!std::getline(file, line)) {
        return fail("the file is empty");
    }
    const char* begin = line.c_str();
    char* end = nullptr;
    const long seconds = std::strtol(begin, &end, 10);
    if (end == begin) {
        return fail("line 1 holds no time stamp");
    }

    // The record changes only once the whole file has been read: a partial
    // plant state must never stand in for the real one.
    double values[kFileValueLines] = {};
    // File line i + 2 holds channel i, which is why the number message adds 2.
    for (int i = 0; i < kFileValueLines; ++i) {
        if (!std::getline(file, line)) {
            return fail(std::to_string(i) + " of " + std::to_string(kFileValueLines) +
                        " values, the file ends at line " + std::to_string(i + 1));
        }
        if (!ParseValueLine(line, values[i])) {
            return fail("line " + std::to_string(i + 2) + " holds no number");
        }
    }
    input.m_TimeStamp.tv_sec = seconds;
    // The file stores whole seconds only.
    input.m_TimeStamp.tv_nsec = 0;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        input.m_values[channel] = values[channel];
    }
    return true;
}

int get_mean(const std::vector<double>& values, double& mean)
{
    double sum = 0.0;
    int count = 0;
    for (double value : values) {
        // NaN entries are neither summed nor counted: {1, NaN, 3} gives sum 4, count 2, mean 2. An
        // empty vector fails like an all-NaN one.
        if (!std::isnan(value)) {
            sum += value;
            ++count;
        }
    }
    if (count == 0) {
        return -1;
    }
    mean = sum / count;
    return 0;
}

CSGSelection::CSGSelection() : m_initFilePath("steamgen_init.dat") {}

int CSGSelection::prepare(const CKelvoInput& input, CSteamgenIinitialData& initial)
{
    // The copy takes the file's values while input stays untouched, so it can still serve as the
    // live readings.
    CKelvoInput copy = input;
    bool fromFile = false;
    if (copy.m_readInitValueFromFile == 1) {
        if (FileOpens(m_initFilePath)) {
            // An incomplete file is treated like a missing one. Zeros in
            // place of its missing values would make every reading a
            // movement from zero and fill the day's report with false alarms.
            std::string problem;
            if (ReadInitValue(m_initFilePath, copy, &problem)) {
                fromFile = true;
                std::cout << "Read initial value from file " << m_initFilePath << std::endl;
            } else {
                std::cout << "Initial values file " << m_initFilePath << ": " << problem
                          << "; references taken from the live record" << std::endl;
            }
        } else {
            std::cout << "Error open file " << m_initFilePath << std::endl;
        }
    }

    const std::vector<CSteamgenInput> inputs = KelvoInput2SteamgenInput(copy);
    // With file references the live record is split separately, so continueTracking can measure
    // the live readings against the file's references; otherwise both are the same split.
    const std::vector<CSteamgenInput> live = fromFile ? KelvoInput2SteamgenInput(input) : inputs;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenInput& sgInput = inputs.at(sg);
        // Only the reference split is checked; a missing gauge in the live record reaches
        // continueTracking, which starts that gauge from zero movement.
        if (sgInput.isNaN) {
            std::cout << "NaN detected in input for steamgen #" << sg << " input_sg.isNaN " << std::endl;
            return kInputIncomplete;
        }
        m_referencePumpDisplacement.at(sg) = sgInput.pump_displacement;

        double mean = 0.0;
        if (!FormMean(sgInput.temperature_hot, "temperature_hot", sg, mean)) {
            return kInputIncomplete;
        }
        initial.mean_temperature_hot.push_back(mean);
        if (!FormMean(sgInput.temperature_cold, "temperature_cold", sg, mean)) {
            return kInputIncomplete;
        }
        initial.mean_temperature_cold.push_back(mean);
        if (!FormMean(sgInput.pressure_1, "pressure_1", sg, mean)) {
            return kInputIncomplete;
        }
        initial.mean_pressure.push_back(mean);

        if (fromFile) {
            // Must run before the reference assignment below, because continueTracking compares
            // the new references with the old ones still stored.
            continueTracking(sg, sgInput.displacement, live.at(sg).displacement);
        } else {
            // Movement against the record's own readings is zero, so every gauge starts with
            // previous movement 0 and no jump sum.
            m_previousMovement.at(sg).assign(kGaugesPerSteamgen, 0.0);
            m_jumpSum.at(sg).assign(kGaugesPerSteamgen, 0.0);
        }
        m_referenceDisplacement.at(sg) = sgInput.displacement;
    }
    return 0;
}

void CSGSelection::continueTracking(int sg, const std::vector<double>& references,
                                    const std::vector<double>& liveReadings)
{
    const std::vector<double>& old = m_referenceDisplacement.at(sg);
    std::vector<double>& previous = m_previousMovement.at(sg);
    std::vector<double>& jumpSum = m_jumpSum.at(sg);
    const std::size_t gauges = static_cast<std::size_t>(kGaugesPerSteamgen);
    // tracked is false before the first preparation or after set_Tracking with other sizes; then
    // every gauge is seeded anew.
    const bool tracked = old.size() == gauges && previous.size() == gauges && jumpSum.size() == gauges;
    previous.resize(gauges, 0.0);
    jumpSum.resize(gauges, 0.0);
    for (std::size_t i = 0; i < gauges; ++i) {
        // memcmp compares bit patterns: two NaN references with equal bits count as unchanged and
        // 0.0 against -0.0 as changed, the opposite of ==.
        if (tracked && std::memcmp(&old[i], &references.at(i), sizeof(double)) == 0) {
            continue;
        }
        // A live series stops at its first missing gauge; a missing reading
        // gives nothing to start from.
        const double reading = i < liveReadings.size() ? liveReadings[i] : g_MissingValue;
        // E.g. file reference 10.0, live reading 14.5: previous movement 4.5, so a next reading of
        // 14.6 is a change of 0.1, below the 2.0 jump threshold, instead of 4.6.
        previous[i] = std::isnan(reading) ? 0.0 : reading - references.at(i);
        jumpSum[i] = 0.0;
    }
}

CSGSelection::CTracking CSGSelection::get_Tracking() const
{
    // Copies all four arrays; the snapshot shares no storage with the selection.
    return CTracking{m_jumpSum, m_previousMovement, m_referenceDisplacement, m_referencePumpDisplacement};
}

void CSGSelection::set_Tracking(const CTracking& tracking)
{
    // Sizes are taken as given; selectMovement throws std::out_of_range when a restored array is
    // shorter than the gauge count.
    m_jumpSum = tracking.jumpSum;
    m_previousMovement = tracking.previousMovement;
    m_referenceDisplacement = tracking.referenceDisplacement;
    m_referencePumpDisplacement = tracking.referencePumpDisplacement;
}

const std::vector<CSteamgenPreprocessed>& CSGSelection::preprocess(const CKelvoInput& input)
{
    KelvoInput2SteamgenInput(input, m_inputs);
    m_preprocessed.resize(kSteamgenCount);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenInput& sgInput = m_inputs[sg];
        // Each record starts as a default one; clearing keeps the storage.
        CSteamgenPreprocessed& record = m_preprocessed[sg];
        record.index = sg;
        record.displacement.clear();
        record.pump_displacement.clear();
        record.movement.clear();
        record.pump_movement.clear();
        record.mean_temperature_hot = 0.0;
        record.mean_temperature_cold = 0.0;
        record.mean_pressure = 0.0;
        record.selection_correctness.clear();
        record.isNaN = false;
        // The SG is skipped entirely: its tracking does not advance and the record keeps only
        // index and isNaN.
        if (sgInput.isNaN) {
            record.isNaN = true;
            continue;
        }

        // Jump tracking advances even when the means below fail, so that a
        // step with missing temperatures does not hide a gauge jump.
        record.displacement = sgInput.displacement;
        selectMovement(sg, sgInput.displacement, record.movement);
        const std::vector<double>& pumpReference = m_referencePumpDisplacement.at(sg);
        // Plain difference from the preparation reading, with no jump tracking; a NaN pump reading
        // gives NaN movement.
        for (std::size_t k = 0; k < static_cast<std::size_t>(kGaugesPerPump); ++k) {
            const double reading = sgInput.pump_displacement.at(k);
            record.pump_movement.push_back(reading - pumpReference.at(k));
            record.pump_displacement.push_back(reading);
        }

        // The chain stops at the first failing mean, so the later means keep 0.0 and only one
        // message is printed.
        if (!FormMean(sgInput.temperature_hot, "temperature_hot", sg, record.mean_temperature_hot) ||
            !FormMean(sgInput.temperature_cold, "temperature_cold", sg, record.mean_temperature_cold) ||
            !FormMean(sgInput.pressure_1, "pressure_1", sg, record.mean_pressure)) {
            record.isNaN = true;
            continue;
        }

        // Reached only when all means formed; a record marked isNaN keeps an empty
        // selection_correctness.
        getSelectionCorrectness(sg, record.selection_correctness);
    }
    return m_preprocessed;
}

std::vector<double> CSGSelection::selectMovement(int sg, const std::vector<double>& readings)
{
    std::vector<double> movement;
    selectMovement(sg, readings, movement);
    return movement;
}

void CSGSelection::selectMovement(int sg, const std::vector<double>& readings, std::vector<double>& movement)
{
    const std::vector<double>& reference = m_referenceDisplacement.at(static_cast<std::size_t>(sg));
    std::vector<double>& previous = m_previousMovement.at(static_cast<std::size_t>(sg));
    std::vector<double>& jumpSum = m_jumpSum.at(static_cast<std::size_t>(sg));

    movement.clear();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kGaugesPerSteamgen); ++i) {
        // d is this step's movement, e its change since the previous step, s the net jump so far.
        const double d = readings.at(i) - reference.at(i);
        const double e = d - previous.at(i);
        const double s = jumpSum.at(i);
        // Example: previous 1.0, d 3.5, so e = 2.5 > 2.0 and the sum becomes 2.5; a later step
        // back to 1.0 gives e = -2.5, which passes the second test and brings the sum to 0. While
        // |s| is at most 2.0, only changes above 2.0 are added.
        if (std::fabs(e) > kJumpThreshold ||
            (std::fabs(s) > kJumpThreshold && std::fabs(e) > kJumpFollowThreshold)) {
            jumpSum.at(i) += e;
        }
        // Updated for every gauge, jump or not, so each change is measured against the last step,
        // not against the reference.
        previous.at(i) = d;
        movement.push_back(d);
    }
}

std::vector<uint32_t> CSGSelection::getSelectionCorrectness(int sg) const
{
    std::vector<uint32_t> correctness;
    getSelectionCorrectness(sg, correctness);
    return correctness;
}

void CSGSelection::getSelectionCorrectness(int sg, std::vector<uint32_t>& correctness) const
{
    // Both rows start trustworthy; each gauge over the threshold clears its row.
    correctness.assign(kRowsPerSteamgen, 1);
    const std::vector<double>& jumpSum = m_jumpSum.at(static_cast<std::size_t>(sg));
    // An unprepared SG has no jump sums, so both rows stay 1.
    for (std::size_t i = 0; i < jumpSum.size(); ++i) {
        if (std::fabs(jumpSum[i]) > kJumpThreshold) {
            correctness.at(i % kRowsPerSteamgen) = 0;
        }
    }
}
