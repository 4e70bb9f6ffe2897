// The campaign's slow creep across SG 3's lateral limit (2024-04-12, a record
// a minute), as the monitor gave it: row 1 beyond at 01:41 for three minutes,
// back for one, beyond from 01:45; row 0 beyond for single minutes at 03:23
// and 03:27, beyond from 03:30. The per-step flags made five episodes of it;
// with the deadband and delays it is one episode per row and one onset
// event per row, and the review of the service's files and the recorder of
// its result stream name the same seconds, also for a later return. At a
// record every 10 s the service's files hold a value a minute: the review
// given the recorder's day file ends an episode at the recorder's second.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output_folder_fixture.h"
#include "support/test_support.h"
#include "tools/output_recorder/alarm_events.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_time.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/recorder_steps.h"

namespace {

constexpr time_t kMidnightUtc = 1712880000;  // 2024-04-12 00:00:00 UTC
constexpr int kFirstMinute = 98;             // 01:38
constexpr int kLastMinute = 250;             // 04:10
constexpr int kRetreatMinute = 242;          // row 1 back by the deadband at 04:02

struct CreepMinute {
    int minute;
    double row0;
    double row1;
};

// A value as the plot file writes it (six digits), and read back: the review
// and the recorder are given the same doubles.
double AsPlotted(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return std::strtod(text, nullptr);
}

std::vector<CreepMinute> Creep()
{
    std::vector<CreepMinute> minutes;
    for (int m = kFirstMinute; m <= kLastMinute; ++m) {
        double row1 = 9.9995;
        if (m >= 101 && m <= 103) {
            row1 = m == 102 ? 10.0007 : 10.0001;
        } else if (m == 104) {
            row1 = 9.99996;
        } else if (m >= 105) {
            row1 = 10.0009 + 0.0003 * (m - 105);
        }
        if (m == kRetreatMinute - 1) {
            row1 = 9.97;  // inside the limit, not yet by the deadband
        } else if (m >= kRetreatMinute) {
            row1 = 9.85;
        }
        double row0 = m < 203 ? 9.9996 : 9.9998;
        if (m == 203) {
            row0 = 10.0002;
        } else if (m == 204) {
            row0 = 9.99993;
        } else if (m == 207) {
            row0 = 10.0006;
        } else if (m == 208) {
            row0 = 9.99978;
        } else if (m >= 210) {
            row0 = 10.0012 + 0.0002 * (m - 210);
        }
        minutes.push_back({m, AsPlotted(row0), AsPlotted(row1)});
    }
    return minutes;
}

CKelvoOutput Record(const CreepMinute& minute)
{
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = kMidnightUtc + 60 * minute.minute;
    for (int i = 0; i < kRowCount; ++i) {
        record.m_CorrectnessFlag[i] = 1;
    }
    record.m_LateralDisplacement[4] = minute.row0;
    record.m_LateralDisplacement[5] = minute.row1;
    return record;
}

struct Told {
    AlarmEventKind kind;
    int row;
    long second;  // of the day
};

std::vector<Told> RecorderEvents(const CAlarmEpisodeSettings& settings)
{
    CAlarmTracker tracker(settings);
    std::vector<Told> told;
    for (const CreepMinute& minute : Creep()) {
        std::vector<CAlarmEvent> events;
        tracker.take(Record(minute), events);
        for (const CAlarmEvent& event : events) {
            told.push_back({event.kind, event.row, static_cast<long>(event.plantTime.tv_sec - kMidnightUtc)});
        }
    }
    return told;
}

// The service's files of the day: plot minutes of the four steam generators
// and the onsets it registered (every step beyond after one within).
DayReview ReviewedDay(const TempDir& dir)
{
    using fixture::PlotBlock;
    using fixture::RowValues;
    std::string plot = "START\n";
    std::vector<fixture::DataFile::Registration> registered[2];
    double before[2] = {0.0, 0.0};
    for (const CreepMinute& minute : Creep()) {
        const std::string second = std::to_string(60 * minute.minute);
        RowValues rows[2];
        const double values[2] = {minute.row0, minute.row1};
        for (int r = 0; r < 2; ++r) {
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", values[r]);
            rows[r].lateral = text;
            if (values[r] > 10.0 && !(before[r] > 10.0)) {
                registered[r].push_back({60 * minute.minute, {{1, values[r]}}});
            }
            before[r] = values[r];
        }
        for (int n = 1; n <= 4; ++n) {
            plot += n == 3 ? PlotBlock(n, second, rows[0], rows[1]) : PlotBlock(n, second);
        }
    }
    plot += fixture::Trailer(dir.path(), "qrm2_2024_04_13");
    fixture::DataFile data("12.04.2024");
    data.movement(3, 0, registered[0], {}).movement(3, 1, registered[1], {});
    fixture::WriteDay(dir.path(), "qrm2_2024_04_12", plot, "", data.bytes());
    OutputFolder scanned;
    std::string error;
    EXPECT_TRUE(ScanOutputFolder(dir.path(), scanned, error)) << error;
    return scanned.days.empty() ? DayReview{} : ReviewDay(LoadDay(scanned.days.front()));
}

TEST(RecorderAgreement, TheCreepCrossingIsOneEpisodePerRowInTheRecorderAndTheReview)
{
    ScopedTimeZone zone("UTC0");
    // The per-step flags: the chatter operators heard.
    int rawOnsets = 0;
    for (const Told& told : RecorderEvents(kRawAlarmEpisodeSettings)) {
        rawOnsets += told.kind == AlarmEventKind::kLimitExceeded ? 1 : 0;
    }
    EXPECT_EQ(rawOnsets, 5);

    const std::vector<Told> told = RecorderEvents(kDefaultAlarmEpisodeSettings);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].kind, AlarmEventKind::kLimitExceeded);
    EXPECT_EQ(told[0].row, 1);
    EXPECT_EQ(told[0].second, 101 * 60) << "01:41, the first minute of the run beyond that lasted";
    EXPECT_EQ(told[1].kind, AlarmEventKind::kLimitExceeded);
    EXPECT_EQ(told[1].row, 0);
    EXPECT_EQ(told[1].second, 210 * 60) << "03:30: the single minutes beyond at 03:23 and 03:27 were noise";
    EXPECT_EQ(told[2].kind, AlarmEventKind::kLimitReturned);
    EXPECT_EQ(told[2].row, 1);
    EXPECT_EQ(told[2].second, kRetreatMinute * 60) << "the first minute back by the deadband, not 9.97";

    TempDir dir;
    const DayReview day = ReviewedDay(dir);
    EXPECT_TRUE(day.errors.empty()) << ::testing::PrintToString(day.errors);
    ASSERT_EQ(day.episodes.size(), 2u);
    for (const AlarmEpisode& episode : day.episodes) {
        EXPECT_EQ(episode.sg, 3);
        EXPECT_TRUE(episode.registered) << "an onset the service registered";
        const Told& onset = episode.row == 1 ? told[0] : told[1];
        EXPECT_EQ(episode.onset, onset.second) << "row " << episode.row;
        EXPECT_EQ(episode.ended, episode.row == 1) << "row " << episode.row;
        if (episode.row == 1) {
            EXPECT_EQ(episode.end, told[2].second);
        }
    }
}

// SG 2 row 0's lateral displacement at a record every 10 s, 13:00 to 13:40:
// 11 mm from 13:05:00, back to 9.8 mm from 13:33:10.
double Excursion(int second)
{
    return second < 13 * 3600 + 300 ? 9.0 : second < 13 * 3600 + 33 * 60 + 10 ? 11.0 : 9.8;
}

TEST(RecorderAgreement, TheReviewGivenTheRecordersDayFileEndsAnEpisodeAtTheRecordersSecond)
{
    ScopedTimeZone zone("UTC0");
    TempDir dir;
    ::mkdir(dir.file("results").c_str(), 0755);
    std::string csv = ResultCsvHeader() + "\n";
    std::string plot = "START\n";
    CAlarmTracker tracker;
    std::vector<CAlarmEvent> told;
    for (int second = 13 * 3600; second <= 13 * 3600 + 40 * 60; second += 10) {
        CKelvoOutput record{};
        record.m_TimeStamp.tv_sec = kMidnightUtc + second;
        for (int i = 0; i < kRowCount; ++i) {
            record.m_CorrectnessFlag[i] = 1;
        }
        record.m_LateralDisplacement[2] = Excursion(second);
        tracker.take(record, told);
        csv += ResultCsvLine(record, ResultTimeOf(record.m_TimeStamp.tv_sec)) + "\n";
        if (second % 60 == 0) {
            fixture::RowValues row0;
            char text[32];
            std::snprintf(text, sizeof text, "%.6g", Excursion(second));
            row0.lateral = text;
            for (int n = 1; n <= 4; ++n) {
                plot += n == 2 ? fixture::PlotBlock(n, std::to_string(second), row0) : fixture::PlotBlock(n, std::to_string(second));
            }
        }
    }
    ASSERT_EQ(told.size(), 2u);
    const long recorderEnd = told[1].plantTime.tv_sec - kMidnightUtc;
    EXPECT_EQ(recorderEnd, 13 * 3600 + 33 * 60 + 10);
    plot += fixture::Trailer(dir.path(), "qrm2_2024_04_13");
    fixture::DataFile data("12.04.2024");
    data.movement(2, 0, {{13 * 3600 + 300, {{1, 11.0}}}}, {});
    fixture::WriteDay(dir.path(), "qrm2_2024_04_12", plot, "", data.bytes());
    WriteFile(dir.file("results/results_2024-04-12.csv"), csv);

    OutputFolder scanned;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(dir.path(), scanned, error)) << error;
    ASSERT_EQ(scanned.days.size(), 1u);
    LoadedDay loaded = LoadDay(scanned.days[0]);
    const DayReview fromMinutes = ReviewDay(loaded);
    ASSERT_EQ(fromMinutes.episodes.size(), 1u);
    EXPECT_EQ(fromMinutes.episodes[0].onset, told[0].plantTime.tv_sec - kMidnightUtc);
    EXPECT_EQ(fromMinutes.episodes[0].end, 13 * 3600 + 34 * 60) << "the first minute value back";

    const std::string stepsFile = RecorderDayFile(dir.file("results"), "2024-04-12");
    ASSERT_TRUE(ReadRecorderSteps(stepsFile, "2024-04-12", loaded.recorderSteps, error)) << error;
    EXPECT_EQ(loaded.recorderSteps.size(), 241u);
    const DayReview fromSteps = ReviewDay(loaded);
    ASSERT_EQ(fromSteps.episodes.size(), 1u);
    EXPECT_EQ(fromSteps.episodes[0].onset, told[0].plantTime.tv_sec - kMidnightUtc);
    EXPECT_TRUE(fromSteps.episodes[0].ended);
    EXPECT_EQ(fromSteps.episodes[0].end, recorderEnd);
}

}  // namespace
