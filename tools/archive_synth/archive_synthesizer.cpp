/*
 * Produces synthetic archive records one step at a time from a plant story. Each call to next
 * skips steps inside archive gaps, stamps the date and time, and fills in coolant temperatures,
 * pressure and pump gauges with noise. It then runs the elongation tracker on the service's means
 * and derives the displacement gauges from modelled plate motion. A splitmix64 generator seeded
 * from the settings draws a fixed number of values per step, so the output depends only on the
 * seed, story and step. The first emitted record becomes the tracker's reference;
 * SynthesizedRecords copies the steps into CKelvoInput records.
 */
#include "tools/archive_synth/archive_synthesizer.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "service/steamgen/steamgen_selection.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// The heat-up that the per-SG motion amounts refer to: cold shutdown to the
// hot leg at full power.
constexpr double kFullHeatUp = 260.0;  // degC
// Motion of each steam generator at a full heat-up, SG 1..4: the steam
// generators drift differently on their supports.
constexpr double kLateralAtFullHeat[kSteamgenCount] = {0.8, -1.2, 0.5, -0.6};        // mm
constexpr double kSqueezingAtFullHeat[kSteamgenCount] = {0.4, -0.3, 0.6, 0.2};       // mm
constexpr double kRotationAtFullHeat[kSteamgenCount] = {2e-4, -1.5e-4, 1e-4, -2.5e-4};  // rad
// Row 1 sits on other supports than row 0 and sees slightly other values.
constexpr double kRowLateralFactor[kRowsPerSteamgen] = {1.0, 1.05};
constexpr double kRowSqueezingFactor[kRowsPerSteamgen] = {1.0, 0.9};
constexpr double kRowRotationFactor[kRowsPerSteamgen] = {1.0, 1.02};
// Thermal dilation of the steam generator body per degC of mean coolant
// temperature (steel ~1.2e-5/K, the body runs a little cooler).
constexpr double kDilationPerKelvin = 1.1e-5;
// Loop-to-loop spread of the hot-leg temperature at full power.
constexpr double kLoopHotOffset[kSteamgenCount] = {-0.3, 0.2, 0.5, -0.1};  // degC
constexpr double kSensorNoise = 0.1;       // degC, uniform
constexpr double kPressureNoise = 0.1;     // kgf/cm2, uniform
// Jitter small enough that a gauge never changes by 0.01 mm from it alone, so
// that the service's jump tracking sees only the story's jumps.
constexpr double kDisplacementJitter = 0.001;  // mm
constexpr double kRotationJitter = 2e-8;       // rad

double sensor_bias(int channel)
{
    // The factor (channel·7) % 9 − 4 lies between −4 and 4, so the bias lies between −0.2 and 0.2
    // degC. For example, channel 1 gives 3 · 0.05 = 0.15.
    return static_cast<double>((channel * 7) % 9 - 4) * 0.05;
}

double gauge_zero_offset(int sg, int gauge)
{
    // Gives each gauge its own rest reading. For example, SG 0, gauge 0 gives 30.0, and SG 1,
    // gauge 3 gives 30 + 10.5 + 6 + 0.0137 = 46.5137.
    return 30.0 + 3.5 * gauge + 6.0 * sg + 0.0137 * ((sg * 8 + gauge) % 5);
}

double pump_zero_offset(int pumpChannel)
{
    return 15.0 + 2.0 * pumpChannel;
}

// The mean of the present values in index order, as the service forms it;
// false when every value is missing.
bool service_mean(const double* values, int count, double& mean)
{
    double sum = 0.0;
    int present = 0;
    // Summing in index order fixes the floating-point rounding of the mean. NaN entries count as
    // missing.
    for (int i = 0; i < count; ++i) {
        if (!std::isnan(values[i])) {
            sum += values[i];
            ++present;
        }
    }
    if (present == 0) {
        return false;
    }
    mean = sum / present;
    return true;
}

}  // namespace

uint64_t CArchiveSynthesizer::CRandom::next()
{
    // splitmix64: the same numbers on every platform and library.
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double CArchiveSynthesizer::CRandom::symmetric(double amplitude)
{
    // The top 53 bits scaled by 2^-53 give a unit value in [0, 1), so the result is uniform in
    // [−amplitude, amplitude).
    const double unit = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return amplitude * (2.0 * unit - 1.0);
}

CArchiveSynthesizer::CArchiveSynthesizer(const CPlantStory& story, const CSynthSettings& settings)
    : m_story(story),
      m_settings(settings),
      m_step(settings.step > 0 ? settings.step : story.defaultStep),
      m_random{settings.seed}
{
    const int days = settings.days > 0 ? settings.days : story.defaultDays;
    // Seconds from the story's start to the end of its last day. For example, 2 days starting at
    // second 28800 give 172800 − 28800 = 144000.
    const double dayEnd = static_cast<double>(days) * kSecondsPerDay - story.startSecondOfDay;
    const double limit = story.duration > 0.0 ? std::min(story.duration, dayEnd) : dayEnd;
    if (limit > 0.0 && m_step > 0) {
        // The count is rounded up so that a partial step is included: a limit of 95 with step 10
        // gives 10 steps, at offsets 0 to 90.
        m_stepCount = static_cast<std::size_t>(std::ceil(limit / m_step));
    }
    for (std::size_t i = 0; i < m_stepCount; ++i) {
        // Uses the same gap test as next, so m_recordCount equals the number of times next returns
        // true.
        m_recordCount += story.inArchiveGap(static_cast<double>(i) * m_step) ? 0 : 1;
    }
    // The first knot's coolant is the baseline from which the heat fraction and the mean rise are
    // measured.
    m_startCoolant = story.coolantAt(0.0);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        m_sensors[sg] = MakeSensors(g_SensorsConfigurations.at(sg));
    }
}

CArchiveSynthesizer::~CArchiveSynthesizer() = default;

bool CArchiveSynthesizer::next(CSynthStep& record)
{
    while (m_index < m_stepCount && m_story.inArchiveGap(static_cast<double>(m_index) * m_step)) {
        ++m_index;
    }
    if (m_index >= m_stepCount) {
        return false;
    }
    const int64_t offset = static_cast<int64_t>(m_index) * m_step;
    const double t = static_cast<double>(offset);
    const int64_t fromFirstMidnight = m_story.startSecondOfDay + offset;
    // A step can fall on a later day. For example, start second 28800 plus offset 60000 gives
    // 88800, which is day +1 at second 2400.
    const int64_t day = days_from_civil(m_settings.startDate) + fromFirstMidnight / kSecondsPerDay;
    record.secondOfDay = static_cast<int>(fromFirstMidnight % kSecondsPerDay);
    record.date = civil_from_days(day);
    record.timeStamp = day * kSecondsPerDay + record.secondOfDay;
    // Channels that are not written below, such as lost cold legs or failed gauges, stay missing.
    std::fill(std::begin(record.values), std::end(record.values), g_MissingValue);

    // The order matters. emulateService reads the temperatures and pressure written here and sets
    // record.reference and m_lastElongation, and fillGauges uses both.
    fillCoolant(t, record);
    emulateService(t, record);
    fillGauges(t, record);
    ++m_index;
    return true;
}

void CArchiveSynthesizer::fillCoolant(double t, CSynthStep& record)
{
    const CCoolantKnot coolant = m_story.coolantAt(t);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        // The loop offset is scaled by hotLeg/320, so the spread between loops shrinks as the
        // coolant cools.
        const double hot = coolant.hotLeg + kLoopHotOffset[sg] * coolant.hotLeg / 320.0;
        const bool coldLost = m_story.eventWeight(StoryEventKind::ColdLegLoss, sg, t) > 0.0;
        for (int j = 0; j < kTemperaturesPerLeg; ++j) {
            const int hotChannel = kHotLegChannelStart + kTemperaturesPerLeg * sg + j;
            const int coldChannel = kColdLegChannelStart + kTemperaturesPerLeg * sg + j;
            const double hotNoise = m_random.symmetric(kSensorNoise);
            // Both noise values are drawn even when the cold leg is lost, so that the random
            // sequence of later draws does not shift.
            const double coldNoise = m_random.symmetric(kSensorNoise);
            record.values[hotChannel] =
                quantize_channel_value(hotChannel, hot + sensor_bias(hotChannel) + hotNoise);
            if (!coldLost) {
                record.values[coldChannel] = quantize_channel_value(
                    coldChannel, coolant.coldLeg + sensor_bias(coldChannel) + coldNoise);
            }
        }
    }
    record.values[kPressureChannel] = quantize_channel_value(
        kPressureChannel, coolant.pressure + m_random.symmetric(kPressureNoise));
    // The pump gauges are carried through the service but not computed; they
    // follow the heat-up loosely.
    const double heat = (coolant.hotLeg - m_startCoolant.hotLeg) / kFullHeatUp;
    for (int i = 0; i < kSteamgenCount * kGaugesPerPump; ++i) {
        const int channel = kPumpGaugeChannelStart + i;
        record.values[channel] = quantize_channel_value(
            channel, pump_zero_offset(i) + 0.4 * heat + m_random.symmetric(0.0005));
    }
}

void CArchiveSynthesizer::emulateService(double t, CSynthStep& record)
{
    const double pressure = record.values[kPressureChannel];
    std::array<bool, kSteamgenCount> complete{};
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CSteamgenTruth& truth = record.steamgens[sg];
        truth = CSteamgenTruth{};
        truth.pressure = pressure;
        // A GaugeFailure on any gauge of the SG counts, so the SG is not computed even if only one
        // gauge failed.
        const bool gaugesPresent = m_story.eventWeight(StoryEventKind::GaugeFailure, sg, t) == 0.0;
        const bool hotMean = service_mean(&record.values[kHotLegChannelStart + kTemperaturesPerLeg * sg],
                                          kTemperaturesPerLeg, truth.meanHot);
        const bool coldMean = service_mean(&record.values[kColdLegChannelStart + kTemperaturesPerLeg * sg],
                                           kTemperaturesPerLeg, truth.meanCold);
        // An SG is computed only with its gauges present, a pressure reading, and at least one hot
        // and one cold temperature.
        complete[sg] = gaugesPresent && !std::isnan(pressure) && hotMean && coldMean;
    }

    record.reference = false;
    record.output = false;
    // The first emitted record builds the tracker's reference from every SG's means and pressure.
    // It is not an output, and computed stays false for it.
    if (!m_tracker) {
        if (!std::all_of(complete.begin(), complete.end(), [](bool c) { return c; })) {
            throw std::invalid_argument("the story's first record must be complete");
        }
        CSteamgenIinitialData reference;
        for (const CSteamgenTruth& truth : record.steamgens) {
            reference.mean_temperature_hot.push_back(truth.meanHot);
            reference.mean_temperature_cold.push_back(truth.meanCold);
            reference.mean_pressure.push_back(truth.pressure);
        }
        m_tracker = std::make_unique<CElongationTracker>(reference);
        record.reference = true;
        return;
    }
    record.output = true;
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CSteamgenTruth& truth = record.steamgens[sg];
        truth.computed = complete[sg];
        if (truth.computed) {
            const CElongationTracker::CResult result =
                m_tracker->step(sg, truth.meanHot, truth.meanCold, truth.pressure);
            truth.effectiveHot = result.effectiveHot;
            truth.elongation = result.elongation;
            // Kept so that rowMotion can push an SG that is not computed with the elongation from
            // its last computed step.
            m_lastElongation[sg] = result.elongation;
        }
    }
}

CPlateMotion CArchiveSynthesizer::rowMotion(int sg, int row, double t, bool atRest,
                                            double& squeezing)
{
    // The jitter is drawn before the rest check so that every row uses three draws, whether or not
    // it is at rest.
    const double lateralJitter = m_random.symmetric(kDisplacementJitter);
    const double squeezingJitter = m_random.symmetric(kDisplacementJitter);
    const double rotationJitter = m_random.symmetric(kRotationJitter);
    squeezing = 0.0;
    if (atRest) {
        return CPlateMotion{};  // at rest: the service's references
    }
    const CCoolantKnot coolant = m_story.coolantAt(t);
    const double heat = (coolant.hotLeg - m_startCoolant.hotLeg) / kFullHeatUp;
    // The rise of the mean of the hot and cold legs since the first knot. For example, a rise of
    // 200 degC gives epsilon = 2.2e-3.
    const double meanRise = 0.5 * (coolant.hotLeg + coolant.coldLeg) -
                            0.5 * (m_startCoolant.hotLeg + m_startCoolant.coldLeg);
    const double lateral = heat * kLateralAtFullHeat[sg] * kRowLateralFactor[row] +
                           m_story.eventAmount(StoryEventKind::LateralExcursion, sg, t) + lateralJitter;
    squeezing = heat * kSqueezingAtFullHeat[sg] * kRowSqueezingFactor[row] +
                             m_story.eventAmount(StoryEventKind::SqueezingExcursion, sg, t) +
                             squeezingJitter;
    const double theta = heat * kRotationAtFullHeat[sg] * kRowRotationFactor[row] +
                         m_story.eventAmount(StoryEventKind::RotationExcursion, sg, t) + rotationJitter;
    const double epsilon = kDilationPerKelvin * meanRise;
    // A steam generator that is not computed in this step keeps being pushed
    // by the elongation of its last computed step.
    const double longitudinal = squeezing + m_lastElongation[sg];
    return plate_motion_for_hot_nozzle(lateral, longitudinal, theta, epsilon);
}

void CArchiveSynthesizer::fillGauges(double t, CSynthStep& record)
{
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        std::array<CPlateMotion, kRowsPerSteamgen> motion;
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            CRowTruth& truth = record.steamgens[sg].rows[row];
            truth = CRowTruth{};
            // In the reference record every row gets zero motion, so its gauges read their zero
            // offsets plus any jump.
            motion[row] = rowMotion(sg, row, t, record.reference, truth.squeezing);
            truth.displacement = nozzle_displacement(motion[row]);
        }
        const bool failed = m_story.eventWeight(StoryEventKind::GaugeFailure, sg, t) > 0.0;
        for (int gauge = 0; gauge < kGaugesPerSteamgen; ++gauge) {
            const int row = gauge % kRowsPerSteamgen;
            const int channel = kGaugeChannelStart + kGaugesPerSteamgen * sg + gauge;
            const double jump = m_story.eventAmount(StoryEventKind::GaugeJump, sg, t, gauge);
            CRowTruth& truth = record.steamgens[sg].rows[row];
            if (jump != 0.0) {
                truth.disturbed = true;
                // Any jump marks the row as disturbed; only a jump larger than the selection
                // threshold also marks it as not correct.
                if (std::fabs(jump) > CSGSelection::kJumpThreshold) {
                    truth.correctness = 0;
                }
            }
            // A failed gauge leaves its channel missing, but the row's truth still records the
            // jump.
            if (failed && m_story.eventWeight(StoryEventKind::GaugeFailure, sg, t, gauge) > 0.0) {
                continue;
            }
            const double movement =
                gauge_movement(motion[row], m_sensors[sg].at(gauge / kRowsPerSteamgen));
            record.values[channel] =
                quantize_channel_value(channel, gauge_zero_offset(sg, gauge) + movement + jump);
        }
    }
}

std::vector<CKelvoInput> SynthesizedRecords(const char* story, std::size_t maxRecords, const CSynthSettings& settings)
{
    std::vector<CKelvoInput> records;
    CArchiveSynthesizer synthesizer(*find_plant_story(story), settings);
    CSynthStep step;
    while (records.size() < maxRecords && synthesizer.next(step)) {
        CKelvoInput record{};
        record.m_TimeStamp.tv_sec = step.timeStamp;
        std::memcpy(record.m_values, step.values, sizeof record.m_values);
        // Only the first record is flagged to read its initial values from a file.
        record.m_readInitValueFromFile = records.empty() ? 1 : 0;
        records.push_back(record);
    }
    return records;
}
