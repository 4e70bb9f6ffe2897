// The result stream as events an operator hears about: a limit crossed and
// left (the monitor's own strict rule, its own limits), a steam generator
// without result and back, a row flagged and correct again, each line in
// plant time with the zone's offset.

#include "tools/output_recorder/alarm_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr time_t kMidnightUtc = 1710460800;  // 2024-03-15 00:00:00 UTC

// Every steam generator computed, at rest, both rows valid.
CKelvoOutput Steady(int second)
{
    // Value-initialisation leaves every displacement, squeezing and rotation at 0, inside every
    // limit.
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = kMidnightUtc + second;
    for (int i = 0; i < kRowCount; ++i) {
        record.m_CorrectnessFlag[i] = 1;
    }
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        record.m_MCPCorrectnessFlag[sg] = 1;
        record.m_AbsTemperatureHot[sg] = 280.0;
        record.m_AbsTemperatureCold[sg] = 250.0;
    }
    return record;
}

// As the monitor marks a steam generator whose input was incomplete.
void MarkMissing(CKelvoOutput& record, int sgIndex)
{
    // Each steam generator owns two rows, 2 * sgIndex and 2 * sgIndex + 1, and the event text
    // numbers generators from 1. So sgIndex 1 covers rows 2 and 3, which print as SG 2 rows 0 and
    // 1.
    for (int i = 2 * sgIndex; i < 2 * sgIndex + 2; ++i) {
        for (double* field : {record.m_LongitudinalDisplacement, record.m_LateralDisplacement,
                              record.m_LongitudinalSqueezing, record.m_AngleOfRotation, record.m_Dxd, record.m_Dyd}) {
            field[i] = g_MissingValue;
        }
        record.m_CorrectnessFlag[i] = 0;
    }
    record.m_AbsTemperatureHot[sgIndex] = g_MissingValue;
    record.m_AbsTemperatureCold[sgIndex] = g_MissingValue;
    record.m_MCPCorrectnessFlag[sgIndex] = 0;
}

struct Step {
    std::function<void(CKelvoOutput&)> change;  // from the steady record
    std::vector<std::string> events;            // their lines, without the time
};

// Every step starts from a fresh steady record stamped one second after the step before. Its
// events therefore come only from its own change, measured against the state the tracker kept from
// the earlier steps.
std::vector<std::vector<std::string>> Replay(const std::vector<Step>& steps, CAlarmTracker& tracker)
{
    std::vector<std::vector<std::string>> lines;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        CKelvoOutput record = Steady(static_cast<int>(i));
        steps[i].change(record);
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        lines.emplace_back();
        for (const CAlarmEvent& event : events) {
            const std::string text = AlarmEventText(event);
            const std::string time = PlantTimeText(record.m_TimeStamp) + " ";
            // rfind at position 0 tests that the text begins with the record's plant time and a
            // space.
            EXPECT_EQ(text.rfind(time, 0), 0u) << text;
            lines.back().push_back(text.substr(time.size()));
        }
    }
    return lines;
}

TEST(AlarmEvents, EachChangeIsOneEventAndNothingElseIs)
{
    const std::vector<Step> steps = {
        {[](CKelvoOutput&) {}, {}},
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = 10.0; }, {}},  // at the limit: no alarm
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = 10.000001; },
         {"SG 2 row 0 lateral displacement 10.000001 mm beyond its limit 10 mm"}},
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = 12.0; }, {}},
        // Lost while in alarm: nothing is known of the alarm, it neither ends
        // nor is the row flagged.
        {[](CKelvoOutput& r) { MarkMissing(r, 1); }, {"SG 2 has no result"}},
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = 11.0; }, {"SG 2 has a result again"}},
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = g_MissingValue; }, {}},
        {[](CKelvoOutput& r) { r.m_LateralDisplacement[2] = 9.5; },
         {"SG 2 row 0 lateral displacement back within its limit 10 mm: 9.5 mm"}},
        {[](CKelvoOutput& r) {
             // Rotation row 7 is SG 4 row 1, correctness row 5 is SG 3 row 1, and squeezing rows 0
             // and 1 are SG 1. The expected lines come sorted by generator and row. In the next
             // step only squeezing row 1 keeps its value, so it stays in alarm with no new line,
             // and the other three end.
             r.m_AngleOfRotation[7] = -0.0021;
             r.m_CorrectnessFlag[5] = 0;
             r.m_LongitudinalSqueezing[0] = 3.2;
             r.m_LongitudinalSqueezing[1] = -3.5;
         },
         {"SG 1 row 0 squeezing 3.2 mm beyond its limit 3 mm", "SG 1 row 1 squeezing -3.5 mm beyond its limit -3 mm",
          "SG 3 row 1 flagged incorrect", "SG 4 row 1 rotation -0.0021 rad beyond its limit -0.002 rad"}},
        {[](CKelvoOutput& r) { r.m_LongitudinalSqueezing[1] = -3.5; },
         {"SG 1 row 0 squeezing back within its limit 3 mm: 0 mm", "SG 3 row 1 correct again",
          "SG 4 row 1 rotation back within its limit -0.002 rad: 0 rad"}},
    };
    ScopedTimeZone zone("MSK-3");
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);  // every change on its own step
    const std::vector<std::vector<std::string>> lines = Replay(steps, tracker);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(lines[i], steps[i].events) << "step " << i;
    }
    // After the last step only SG 1 row 1 squeezing is still in alarm. SG 2 has had a result since
    // step 5.
    EXPECT_TRUE(tracker.inAlarm(0, 1, LimitQuantity::kSqueezing));
    EXPECT_FALSE(tracker.inAlarm(0, 0, LimitQuantity::kSqueezing));
    EXPECT_TRUE(tracker.hasResult(1));
}

TEST(AlarmEvents, ARecorderStartedDuringAnAlarmOrALossTellsItAtTheFirstRecord)
{
    CKelvoOutput record = Steady(0);
    MarkMissing(record, 3);
    record.m_AngleOfRotation[0] = 0.0025;
    record.m_CorrectnessFlag[3] = 0;
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);
    std::vector<CAlarmEvent> events;
    tracker.take(record, events);
    // A fresh tracker reports the state already present in its first record: the SG 1 row 0
    // rotation above its upper limit, the SG 2 row 1 flag (row 3), and SG 4 (index 3) without a
    // result, in that order.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, AlarmEventKind::kLimitExceeded);
    EXPECT_EQ(events[0].quantity, LimitQuantity::kRotation);
    EXPECT_EQ(events[0].value, 0.0025);
    EXPECT_EQ(events[0].limit, kRotationPermissible.upper);
    EXPECT_EQ(events[1].kind, AlarmEventKind::kRowIncorrect);
    EXPECT_EQ(events[1].sgIndex, 1);
    EXPECT_EQ(events[1].row, 1);
    EXPECT_EQ(events[2].kind, AlarmEventKind::kResultMissing);
    EXPECT_EQ(events[2].sgIndex, 3);
}

TEST(AlarmEvents, PlantTimeCarriesTheZonesOffset)
{
    // 3723 s is 1 h 2 min 3 s after midnight UTC. The POSIX zone MSK-3 is three hours ahead of
    // UTC. NST3:30 is three and a half hours behind, which moves the date back to the 14th.
    const struct timespec stamp {kMidnightUtc + 3723, 0};
    const std::pair<const char*, const char*> zones[] = {
        {"UTC0", "2024-03-15T01:02:03+00:00"},
        {"MSK-3", "2024-03-15T04:02:03+03:00"},
        {"NST3:30", "2024-03-14T21:32:03-03:30"},
    };
    for (const auto& [zone, text] : zones) {
        ScopedTimeZone scoped(zone);
        EXPECT_EQ(PlantTimeText(stamp), text) << zone;
    }
}

TEST(AlarmEvents, AValueIsShownWithTheDigitsThatTellItFromItsLimit)
{
    // The expectations show at least six significant digits, with more whenever fewer would not
    // tell the value from its limit. At six digits 10.000001 would read 10, so it keeps eight,
    // while 10.2085123 already differs at six. The double just above 3 needs seventeen.
    EXPECT_EQ(ValueText(10.000001, 10.0), "10.000001");
    EXPECT_EQ(ValueText(10.2085123, 10.0), "10.2085");
    EXPECT_EQ(ValueText(-0.00200004, -0.002), "-0.00200004");
    EXPECT_EQ(ValueText(std::nextafter(3.0, 4.0), 3.0), "3.0000000000000004");
}

}  // namespace
