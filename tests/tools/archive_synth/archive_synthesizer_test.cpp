#include "tools/archive_synth/archive_synthesizer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_selection.h"
#include "tools/archive_synth/round_trip_check.h"

namespace {

// The service's selection and computation, run in process on synthesized
// records the way the steam-generator module runs them.
class InProcessComputation {
public:
    // False for the reference record, which yields no output.
    bool step(const CSynthStep& record, CKelvoOutput& output)
    {
        CKelvoInput input{};
        input.m_TimeStamp.tv_sec = record.timeStamp;
        std::memcpy(input.m_values, record.values, sizeof(input.m_values));
        if (!m_prepared) {
            CSteamgenIinitialData initial;
            EXPECT_EQ(m_selection.prepare(input, initial), 0);
            EXPECT_EQ(m_computation.prepare(initial, false, true), 0);
            m_prepared = true;
            return false;
        }
        std::memset(&output, 0, sizeof(output));
        output.m_TimeStamp = input.m_TimeStamp;
        const std::vector<CSteamgenPreprocessed> steamgens = m_selection.preprocess(input);
        for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
            if (steamgens[sg].isNaN) {
                markMissing(sg, output);
                continue;
            }
            EXPECT_EQ(m_computation.compute(steamgens[sg], "2024.03.14_00:00:00", record.secondOfDay), 0);
            m_computation.fillOutputData(sg, &output, record.secondOfDay);
        }
        return true;
    }

private:
    static void markMissing(unsigned sg, CKelvoOutput& output)
    {
        for (unsigned i = kRowsPerSteamgen * sg; i < kRowsPerSteamgen * (sg + 1); ++i) {
            output.m_LateralDisplacement[i] = output.m_LongitudinalDisplacement[i] = g_MissingValue;
            output.m_LongitudinalSqueezing[i] = output.m_AngleOfRotation[i] = g_MissingValue;
            output.m_Dxd[i] = output.m_Dyd[i] = g_MissingValue;
        }
        output.m_AbsTemperatureHot[sg] = output.m_AbsTemperatureCold[sg] = g_MissingValue;
    }

    CSGSelection m_selection;
    CSGComputation m_computation;
    bool m_prepared = false;
};

CSynthSettings Settings(int days = 2, uint64_t seed = 1)
{
    CSynthSettings settings;
    settings.days = days;
    settings.seed = seed;
    return settings;
}

// A story over its default days and the steam generators whose alarm it
// raises.
struct StoryCase {
    const char* name;
    std::set<int> alarmed;
};

std::string StoryCaseName(const ::testing::TestParamInfo<StoryCase>& info)
{
    return info.param.name;
}

class StorySynthesis : public ::testing::TestWithParam<StoryCase> {
protected:
    const CPlantStory& story() const { return *find_plant_story(GetParam().name); }
};

// The whole story through the service's own selection and computation: every
// displacement, squeezing and angle follows the imposed motion, missing input
// is marked missing, jumps clear the row's flag, and the alarm flags are set
// exactly where the imposed values lie past the limits.
TEST_P(StorySynthesis, ServiceComputationRecoversTheImposedMotion)
{
    CArchiveSynthesizer synthesizer(story(), Settings(0));
    InProcessComputation service;
    CSynthStep record;
    CKelvoOutput output;
    CRoundTripResult result;
    std::set<int> alarmedSteamgens;
    while (synthesizer.next(record)) {
        if (service.step(record, output)) {
            compare_round_trip(output, record, CRoundTripTolerance{}, result);
            for (int sg = 0; sg < kSteamgenCount; ++sg) {
                if (output.m_AlarmsFlag[sg] == 1) {
                    alarmedSteamgens.insert(sg);
                }
            }
        }
    }
    EXPECT_EQ(result.failures, 0u) << ::testing::PrintToString(result.messages);
    EXPECT_GT(result.comparedValues, synthesizer.recordCount() * 40);
    EXPECT_EQ(alarmedSteamgens, GetParam().alarmed);
}

INSTANTIATE_TEST_SUITE_P(Stories, StorySynthesis,
                         // plant and compact: SG 1 turns, SG 2 swerves, SG 3
                         // is squeezed; campaign: SG 2 is squeezed, SG 3
                         // creeps past its lateral limit.
                         ::testing::Values(StoryCase{"plant", {0, 1, 2}}, StoryCase{"compact", {0, 1, 2}},
                                           StoryCase{"campaign", {1, 2}}),
                         StoryCaseName);

class ShortStory : public ::testing::TestWithParam<const char*> {
protected:
    const CPlantStory& story() const { return *find_plant_story(GetParam()); }
};

// What the story promises happens in its records: a reference record at
// rest, a midnight crossing, alarms of each monitored quantity that start and
// end, a steam generator left out for a failed gauge, one for lost cold-leg
// temperatures, a jumped row, and the thermal lag of the effective hot-leg
// temperature once the history is full.
TEST_P(ShortStory, StoryDeliversItsEvents)
{
    CArchiveSynthesizer synthesizer(story(), Settings());
    CSynthStep record;
    std::set<int> days;
    int alarmStarts[kMonitoredQuantities] = {};
    int alarmEnds[kMonitoredQuantities] = {};
    bool inAlarm[kMonitoredQuantities] = {};
    bool gaugeFailure = false;
    bool coldLoss = false;
    bool jumped = false;
    double largestLag = 0.0;
    std::size_t records = 0;
    while (synthesizer.next(record)) {
        if (records++ == 0) {
            ASSERT_TRUE(record.reference);
            for (const CSteamgenTruth& sg : record.steamgens) {
                EXPECT_EQ(sg.rows[0].displacement.longitudinal, 0.0);
                EXPECT_EQ(sg.rows[1].displacement.lateral, 0.0);
            }
        }
        days.insert(record.date.day);
        bool exceeded[kMonitoredQuantities] = {};
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            const CSteamgenTruth& truth = record.steamgens[sg];
            const int coldBase = kColdLegChannelStart + kTemperaturesPerLeg * sg;
            const int gaugeBase = kGaugeChannelStart + kGaugesPerSteamgen * sg;
            const bool coldLost = std::isnan(record.values[coldBase]);
            bool gaugeLost = false;
            for (int gauge = 0; gauge < kGaugesPerSteamgen; ++gauge) {
                gaugeLost = gaugeLost || std::isnan(record.values[gaugeBase + gauge]);
            }
            if (record.output) {
                EXPECT_EQ(truth.computed, !coldLost && !gaugeLost);
            }
            coldLoss = coldLoss || coldLost;
            gaugeFailure = gaugeFailure || gaugeLost;
            if (truth.computed) {
                largestLag = std::max(largestLag, std::fabs(truth.meanHot - truth.effectiveHot));
            }
            for (const CRowTruth& row : truth.rows) {
                jumped = jumped || row.correctness == 0;
                for (int q = 0; q < kMonitoredQuantities; ++q) {
                    exceeded[q] = exceeded[q] ||
                                  row_limit_state(row, static_cast<MonitoredQuantity>(q), CRoundTripTolerance{}) ==
                                      LimitState::Yes;
                }
            }
        }
        for (int q = 0; q < kMonitoredQuantities; ++q) {
            alarmStarts[q] += exceeded[q] && !inAlarm[q];
            alarmEnds[q] += !exceeded[q] && inAlarm[q];
            inAlarm[q] = exceeded[q];
        }
    }
    EXPECT_EQ(records, synthesizer.recordCount());
    EXPECT_EQ(days.size(), 2u) << "a midnight crossing";
    for (int q = 0; q < kMonitoredQuantities; ++q) {
        EXPECT_EQ(alarmStarts[q], 1) << "quantity " << q;
        EXPECT_EQ(alarmEnds[q], 1) << "quantity " << q;
    }
    EXPECT_TRUE(gaugeFailure);
    EXPECT_TRUE(coldLoss);
    EXPECT_TRUE(jumped);
    EXPECT_GT(largestLag, 5.0) << "degC of thermal lag";
}

INSTANTIATE_TEST_SUITE_P(Stories, ShortStory, ::testing::Values("plant", "compact"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// The campaign as a person looks at it over weeks: SG 3's largest lateral
// displacement of a day grows week by week while the others' stay put; it
// lies within 1 mm of the limit for days before it crosses the limit at power
// on day 29, and the final cool-down brings it back below. The plant is cold
// in its outage and at the end, and the recording's gap leaves no record.
TEST(CampaignStory, CreepNearsTheLimitForDaysBeforeItsAlarm)
{
    constexpr int kDays = 35;
    constexpr int kCreeping = 2;  // SG 3
    const CSynthSettings settings = Settings(0);
    CArchiveSynthesizer synthesizer(*find_plant_story("campaign"), settings);
    std::array<double, kDays> creepingLargest{};
    std::array<double, kDays> othersLargest{};
    std::array<double, kDays> coldestHotLeg;
    coldestHotLeg.fill(1000.0);
    std::set<int> alarmDays;
    bool lastInAlarm = false;
    std::vector<int64_t> gapStarts;
    int64_t previous = 0;
    std::size_t records = 0;
    for (CSynthStep record; synthesizer.next(record); ++records) {
        const int64_t day = days_from_civil(record.date) - days_from_civil(settings.startDate);
        ASSERT_LT(day, kDays);
        if (records > 0 && record.timeStamp - previous != synthesizer.step()) {
            gapStarts.push_back(previous);
        }
        previous = record.timeStamp;
        coldestHotLeg[day] = std::min(coldestHotLeg[day], record.steamgens[kCreeping].meanHot);
        lastInAlarm = false;
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            for (const CRowTruth& row : record.steamgens[sg].rows) {
                double& largest = sg == kCreeping ? creepingLargest[day] : othersLargest[day];
                largest = std::max(largest, std::fabs(row.displacement.lateral));
                if (sg == kCreeping &&
                    row_limit_state(row, QuantityLateral, CRoundTripTolerance{}) == LimitState::Yes) {
                    alarmDays.insert(static_cast<int>(day));
                    lastInAlarm = true;
                }
            }
        }
    }
    EXPECT_EQ(records, kDays * 1440u - 360u) << "a record a minute but for the 6 h gap";
    EXPECT_EQ(records, synthesizer.recordCount());
    const int64_t day11 = (days_from_civil(settings.startDate) + 11) * 86400;
    EXPECT_EQ(gapStarts, std::vector<int64_t>{day11 + 9 * 3600 - 60});

    EXPECT_EQ(alarmDays, (std::set<int>{29, 30, 31, 32, 33, 34}));
    EXPECT_FALSE(lastInAlarm) << "the final cool-down clears the alarm";
    int nearDaysBeforeAlarm = 0;
    for (int day = 0; day < 29; ++day) {
        nearDaysBeforeAlarm += kLateralLimit - creepingLargest[day] < 1.0;
    }
    EXPECT_GE(nearDaysBeforeAlarm, 3);
    for (int day = 9; day < 29; ++day) {
        EXPECT_GT(creepingLargest[day], creepingLargest[day - 7] + 1.5) << "day " << day;
    }
    for (int day = 0; day < kDays; ++day) {
        EXPECT_LT(othersLargest[day], 1.5) << "day " << day;
    }
    for (int day : {0, 11, 12, 34}) {
        EXPECT_LT(coldestHotLeg[day], 70.0) << "cold on day " << day;
    }
    EXPECT_GT(coldestHotLeg[20], 300.0) << "at power";
}

TEST(ArchiveSynthesizer, SameSeedSameRecordsOtherSeedOtherNoise)
{
    const CPlantStory& story = *find_plant_story("compact");
    CArchiveSynthesizer first(story, Settings(2, 7));
    CArchiveSynthesizer again(story, Settings(2, 7));
    CArchiveSynthesizer other(story, Settings(2, 8));
    CSynthStep a;
    CSynthStep b;
    CSynthStep c;
    bool noiseDiffers = false;
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(first.next(a) && again.next(b) && other.next(c));
        ASSERT_EQ(std::memcmp(a.values, b.values, sizeof(a.values)), 0) << "record " << i;
        EXPECT_EQ(a.timeStamp, c.timeStamp);
        noiseDiffers = noiseDiffers || std::memcmp(a.values, c.values, sizeof(a.values)) != 0;
    }
    EXPECT_TRUE(noiseDiffers);
}

// Days bound the archive: the plant story fills whole days from midnight at
// the chosen step; the compact story stops at its own end.
TEST(ArchiveSynthesizer, RecordCountFollowsDaysAndStep)
{
    CSynthSettings settings = Settings(1);
    settings.step = 60;
    EXPECT_EQ(CArchiveSynthesizer(*find_plant_story("plant"), settings).recordCount(), 1440u);
    EXPECT_EQ(CArchiveSynthesizer(*find_plant_story("plant"), Settings(3)).recordCount(), 3u * 8640u);
    EXPECT_EQ(CArchiveSynthesizer(*find_plant_story("compact"), Settings(1)).recordCount(), 3000u);
    EXPECT_EQ(CArchiveSynthesizer(*find_plant_story("compact"), Settings(5)).recordCount(), 4200u);
}

}  // namespace
