// One definition of an alarm episode for the recorder and the review: the
// delays decide whether an onset or a return happened, the plant's steps say
// when; a deadband keeps noise on a limit from ending the alarm.

#include "records/alarm_episode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Upper limit first, lower second: samples above report limit 10, those below report -10.
constexpr CPermissibleRange kRange{10.0, -10.0};
// A missing reading; the MissingValues case shows that it changes neither the state nor a delay
// that is running.
const double kNone = std::nan("");

struct Sample {
    double time;
    double value;
    // A fresh sample marks a new crossing; in AFreshCrossing the pending onset restarts from 50
    // and is reported with that time.
    bool fresh = false;
};

struct Case {
    const char* name;
    CAlarmEpisodeSettings settings;
    std::vector<Sample> samples;
    // "onset T V L" or "return T V" per change, in order.
    std::vector<std::string> changes;
    bool inAlarmAtEnd;
};

// The %g format gives the shortest form, so 10.0 prints as "10" and 9.75 as "9.75", matching the
// expected strings.
std::string Text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The onset or end values are read right after the step that reports them, so each string shows
// what that change carried.
std::vector<std::string> Changes(const Case& c, CAlarmEpisodeFilter& filter)
{
    std::vector<std::string> changes;
    for (const Sample& sample : c.samples) {
        switch (filter.step(sample.time, sample.value, kRange, sample.fresh)) {
        case AlarmEpisodeChange::kOnset:
            changes.push_back("onset " + Text(filter.onset().time) + " " + Text(filter.onset().value) + " " +
                              Text(filter.onset().limit));
            break;
        case AlarmEpisodeChange::kReturn:
            changes.push_back("return " + Text(filter.end().time) + " " + Text(filter.end().value));
            break;
        case AlarmEpisodeChange::kNone:
            break;
        }
    }
    return changes;
}

const CAlarmEpisodeSettings kRaw = kRawAlarmEpisodeSettings;
// The fields are deadband, on delay and off delay. A deadband of 0.02 against the limit 10 gives
// 9.8, and each delay is 60 s.
const CAlarmEpisodeSettings kFiltered{0.02, 60.0, 60.0};  // back at 9.8 mm or below

// Blip case traced: the sample beyond the limit at 10 falls back to 9.99 at 69, 59 s later, so no
// onset is raised. The next excursion at 80 ends by 130, after only 50 s. NoiseInsideTheDeadband:
// 9.85 and 9.81 stay above 9.8, so the alarm raised at 0 never returns.
const Case kCases[] = {
    {"RawSettingsFollowTheMonitorsFlags", kRaw,
     {{0, 9.9}, {10, 10.0}, {20, 10.1}, {30, 10.0}, {40, -10.2}, {50, -9.0}},
     {"onset 20 10.1 10", "return 30 10", "onset 40 -10.2 -10", "return 50 -9"}, false},
    {"OnsetCountsFromTheFirstStepBeyondOnceTheOnDelayHeld", kFiltered,
     {{0, 9.0}, {10, 10.1}, {40, 10.3}, {70, 10.2}, {80, 10.4}},
     {"onset 10 10.1 10"}, true},
    {"ABlipShorterThanTheOnDelayRaisesNothing", kFiltered,
     {{0, 9.0}, {10, 10.1}, {60, 10.2}, {69, 9.99}, {80, 10.1}, {130, 9.0}},
     {}, false},
    {"NoiseInsideTheDeadbandEndsNoAlarm", kFiltered,
     {{0, 10.5}, {60, 10.5}, {120, 9.9}, {180, 9.85}, {240, 10.2}, {300, 9.81}, {400, 9.81}},
     {"onset 0 10.5 10"}, true},
    {"ReturnCountsFromTheFirstStepBackOnceTheOffDelayHeld", kFiltered,
     {{0, 10.5}, {60, 10.5}, {120, 9.75}, {150, 9.5}, {180, 9.7}},
     {"onset 0 10.5 10", "return 120 9.75"}, false},
    {"AStepOutOfTheDeadbandRestartsTheOffDelay", kFiltered,
     {{0, 10.5}, {60, 10.5}, {120, 9.7}, {170, 9.9}, {180, 9.7}, {230, 9.7}, {240, 9.6}},
     {"onset 0 10.5 10", "return 180 9.7"}, false},
    {"LowerLimitMirrorsTheUpper", kFiltered,
     {{0, -10.1}, {60, -10.1}, {120, -9.85}, {200, -9.75}, {260, -9.0}},
     {"onset 0 -10.1 -10", "return 200 -9.75"}, false},
    {"MissingValuesKeepTheStateAndTheDelaysThatRun", kFiltered,
     {{0, 10.1}, {30, kNone}, {60, 10.1}, {120, 9.0}, {150, kNone}, {180, 9.0}},
     {"onset 0 10.1 10", "return 120 9"}, false},
    {"AFreshCrossingRestartsThePendingOnset", kFiltered,
     {{0, 10.1}, {50, 10.2, true}, {100, 10.2}, {110, 10.3}},
     {"onset 50 10.2 10"}, true},
    {"OnsetAndReturnAtTheirFirstStepWithoutDelays", {0.02, 0.0, 0.0},
     {{0, 10.1}, {10, 9.9}, {20, 9.7}},
     {"onset 0 10.1 10", "return 20 9.7"}, false},
};

class AlarmEpisodeCases : public ::testing::TestWithParam<Case> {};

// Each case gets its own filter, so no state carries over from one case to the next.
TEST_P(AlarmEpisodeCases, Changes)
{
    const Case& c = GetParam();
    CAlarmEpisodeFilter filter(c.settings);
    EXPECT_EQ(Changes(c, filter), c.changes);
    EXPECT_EQ(filter.inAlarm(), c.inAlarmAtEnd);
}

INSTANTIATE_TEST_SUITE_P(AlarmEpisode, AlarmEpisodeCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Refused settings are a deadband of 1 or a negative one, a negative or infinite delay, and NaN.
TEST(AlarmEpisode, SettingsOutsideTheirRangeAreRefused)
{
    EXPECT_TRUE(ValidAlarmEpisodeSettings(kDefaultAlarmEpisodeSettings));
    EXPECT_TRUE(ValidAlarmEpisodeSettings(kRaw));
    for (const CAlarmEpisodeSettings& bad :
         {CAlarmEpisodeSettings{1.0, 0, 0}, CAlarmEpisodeSettings{-0.1, 0, 0}, CAlarmEpisodeSettings{0, -1, 0},
          CAlarmEpisodeSettings{0, 0, INFINITY}, CAlarmEpisodeSettings{std::nan(""), 0, 0}}) {
        EXPECT_FALSE(ValidAlarmEpisodeSettings(bad)) << bad.deadband << " " << bad.onDelay << " " << bad.offDelay;
    }
}

}  // namespace
