// The picture of a day put together from hand-made files: alarm episodes
// from the registrations, the chart and the minute values; minutes without
// results; rows flagged incorrect; restarts; lines outside the layout.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"

namespace {

using fixture::DataFile;
using fixture::PlotBlock;
using fixture::RowValues;

const char* const kDay = "qrm2_2024_03_14";

RowValues Lateral(const std::string& value)
{
    RowValues row;
    row.lateral = value;
    return row;
}

DayReview ReviewOnlyDay(const std::string& folder)
{
    OutputFolder scanned;
    std::string error;
    EXPECT_TRUE(ScanOutputFolder(folder, scanned, error)) << error;
    EXPECT_EQ(scanned.days.size(), 1u);
    // Every crossing of the per-step flag an episode: these cases are about
    // which values the files give (the episode rule has its own tests).
    return scanned.days.empty() ? DayReview{}
                                : ReviewDay(LoadDay(scanned.days.front()), false, "", kRawAlarmEpisodeSettings);
}

// SG 2 row 0: the lateral displacement passes +10 mm between the chart
// records at 14:38:20 and 14:38:30, where the service registered it, peaks
// at 14:40:00 in the chart (12.5, above the minute value 12.4) and is back
// at 9.5 in the chart record of 14:41:40, before the next minute value.
TEST(DayReview, EpisodeTakesTheRegisteredOnsetAndTheChartsPeakAndEnd)
{
    TempDir dir;
    std::string plot = "START\n";
    const std::vector<std::pair<int, std::string>> minutes = {
        {52620, "9.5"}, {52680, "9.8"}, {52740, "11.9"}, {52800, "12.4"}, {52860, "10.2"}, {52920, "9"}};
    for (const auto& [second, lateral] : minutes) {
        for (int n = 1; n <= 4; ++n) {
            plot += n == 2 ? PlotBlock(n, std::to_string(second), Lateral(lateral)) : PlotBlock(n, std::to_string(second));
        }
    }
    plot += fixture::Trailer(dir.path(), "qrm2_2024_03_15");
    DataFile data("14.03.2024");
    data.movement(2, 0, {{52710, {{1, 10.1}}}},
                  {{52700, 0.0, 0.1, 9.9}, {52710, 0.0, 0.1, 10.1}, {52800, 0.0, 0.1, 12.5}, {52900, 0.0, 0.1, 9.5}});
    fixture::WriteDay(dir.path(), kDay, plot, fixture::Report({"20JEA20EK909_XQ01"}), data.bytes());

    const DayReview day = ReviewOnlyDay(dir.path());
    EXPECT_TRUE(day.errors.empty()) << ::testing::PrintToString(day.errors);
    EXPECT_TRUE(day.finished);
    ASSERT_EQ(day.episodes.size(), 1u);
    const AlarmEpisode& episode = day.episodes[0];
    EXPECT_EQ(episode.sg, 2);
    EXPECT_EQ(episode.row, 0);
    EXPECT_EQ(episode.quantity, ReportQuantity::Lateral);
    EXPECT_EQ(episode.onset, 52710);
    EXPECT_TRUE(episode.registered);
    EXPECT_EQ(episode.onsetValue, 10.1);
    EXPECT_EQ(episode.peak, 52800);
    EXPECT_EQ(episode.peakValue, 12.5);
    EXPECT_EQ(episode.limit, 10.0);
    EXPECT_TRUE(episode.ended);
    EXPECT_EQ(episode.end, 52900);
    EXPECT_EQ(episode.code(), "20JEA20EK909_XQ01");
    EXPECT_EQ(day.reportAlarms, std::vector<std::string>{"20JEA20EK909_XQ01"});
}

// Values on a limit are within it; below the lower limit counts as well as
// above the upper one; an alarm standing at the first minute of the day has
// no registration (the service registers nothing at second 0); one that
// stands at the last value is still active at the end of the day.
TEST(DayReview, EpisodesAtTheDaysEdgesAndBelowTheLowerLimit)
{
    TempDir dir;
    RowValues squeezed;
    squeezed.squeezing = "-3.4";
    RowValues onLimit;
    onLimit.squeezing = "-3";
    RowValues turned;
    turned.rotation = "0.0021";
    std::string plot = "START\n";
    for (int minute = 0; minute < 5; ++minute) {
        const std::string time = std::to_string(60 * minute);
        plot += PlotBlock(1, time, minute < 2 ? squeezed : onLimit);
        plot += PlotBlock(3, time, RowValues{}, minute >= 3 ? turned : RowValues{});
    }
    plot += fixture::Trailer(dir.path(), "qrm2_2024_03_15");
    fixture::WriteDay(dir.path(), kDay, plot, "", "");

    const DayReview day = ReviewOnlyDay(dir.path());
    ASSERT_EQ(day.episodes.size(), 2u);
    const AlarmEpisode& squeezing = day.episodes[0];
    EXPECT_EQ(squeezing.quantity, ReportQuantity::Squeezing);
    EXPECT_EQ(squeezing.onset, 0);
    EXPECT_FALSE(squeezing.registered);
    EXPECT_EQ(squeezing.limit, -3.0);
    EXPECT_EQ(squeezing.peakValue, -3.4);
    EXPECT_EQ(squeezing.end, 120) << "-3 lies on the limit, inside";
    const AlarmEpisode& rotation = day.episodes[1];
    EXPECT_EQ(rotation.sg, 3);
    EXPECT_EQ(rotation.row, 1);
    EXPECT_EQ(rotation.onset, 180);
    EXPECT_FALSE(rotation.ended);
}

TEST(DayReview, MinutesWithoutAnSteamGeneratorAndRowsFlaggedIncorrect)
{
    TempDir dir;
    RowValues flagged;
    flagged.flag = "0";
    std::string plot = "START\n";
    for (int minute = 0; minute < 12; ++minute) {
        if (minute == 9) {
            continue;  // no block of any SG
        }
        const std::string time = std::to_string(60 * minute);
        for (int n = 1; n <= 4; ++n) {
            if (n == 4 && minute >= 5 && minute <= 7) {
                continue;
            }
            plot += PlotBlock(n, time, RowValues{}, n == 3 && (minute == 2 || minute == 3) ? flagged : RowValues{});
        }
    }
    plot += fixture::Trailer(dir.path(), "qrm2_2024_03_15");
    fixture::WriteDay(dir.path(), kDay, plot, "", "");

    const DayReview day = ReviewOnlyDay(dir.path());
    EXPECT_EQ(day.missingMinutes[3], 3);
    ASSERT_EQ(day.missing[3].size(), 1u);
    EXPECT_EQ(day.missing[3][0].first, 300);
    EXPECT_EQ(day.missing[3][0].last, 420);
    for (int sg = 0; sg < 3; ++sg) {
        EXPECT_EQ(day.missingMinutes[sg], 0) << "SG " << sg + 1;
    }
    ASSERT_EQ(day.noPlot.size(), 1u);
    EXPECT_EQ(day.noPlot[0].first, 540);
    EXPECT_EQ(day.noPlot[0].count, 1);
    ASSERT_EQ(day.flagged.size(), 1u);
    const std::vector<Span>& spans = day.flagged.at({3, 1});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].first, 120);
    EXPECT_EQ(spans[0].last, 180);
    EXPECT_EQ(spans[0].count, 2);
    EXPECT_TRUE(day.episodes.empty());
}

// A restart at 00:03: the earlier run's files are kept as ".run1". Its
// minutes 0..4 and the current run's 3..8 make minutes 0..8, the moments both
// plotted taken from the current run; the earlier run's registration and the
// larger maximum of both reports count for the day.
TEST(DayReview, EarlierRunsOfTheDayFillTheMinutesTheLaterOnesLack)
{
    TempDir dir;
    std::string first = "START\n";
    for (int minute = 0; minute <= 4; ++minute) {
        for (int n = 1; n <= 4; ++n) {
            first += PlotBlock(n, std::to_string(60 * minute), Lateral(n == 2 && minute == 1 ? "10.5" : "0.25"));
        }
    }
    std::string second = "START\n";
    for (int minute = 3; minute <= 8; ++minute) {
        for (int n = 1; n <= 4; ++n) {
            second += PlotBlock(n, std::to_string(60 * minute), Lateral("0.75"));
        }
    }
    second += fixture::Trailer(dir.path(), "qrm2_2024_03_15");
    DataFile earlierData("14.03.2024");
    earlierData.movement(2, 0, {{50, {{1, 10.2}}}}, {{50, 0.0, 0.0, 10.2}});
    fixture::WriteDay(dir.path(), kDay, first, fixture::Report({}, {{"2 0 9 max", {"2024.03.14_00:01:00", "10.5"}}}),
                      earlierData.bytes(), 1);
    fixture::WriteDay(dir.path(), kDay, second,
                      fixture::Report({}, {{"2 0 9 max", {"2024.03.14_00:07:00", "0.75"}}}), "14.03.2024");
    WriteFile(dir.file(std::string(kDay) + ".sgplot.tmp"), "not data");

    const DayReview day = ReviewOnlyDay(dir.path());
    ASSERT_EQ(day.runs.size(), 2u);
    EXPECT_EQ(day.runs[0].number, 1);
    EXPECT_FALSE(day.runs[0].current);
    EXPECT_TRUE(day.runs[1].current);
    EXPECT_EQ(day.runs[1].number, 2);
    ASSERT_EQ(day.minutes.size(), 9u);
    for (const MinuteLine& line : day.minutes) {
        const int expectedRun = line.second >= 180 ? 2 : 1;
        EXPECT_EQ(line.run[1], expectedRun) << line.timeText;
    }
    EXPECT_EQ(day.minutes[3].blocks[1].rows[0].lateral.text, "0.75");
    EXPECT_EQ(day.missingMinutes[1], 0);
    ASSERT_EQ(day.episodes.size(), 1u);
    EXPECT_EQ(day.episodes[0].onset, 50);
    EXPECT_TRUE(day.episodes[0].registered);
    EXPECT_EQ(day.episodes[0].peakValue, 10.5);
    EXPECT_EQ(day.episodes[0].end, 120);
    const ReportRowExtremes& lateral = day.extremes.at(ExtremeKey{2, 0, ReportQuantity::Lateral});
    EXPECT_EQ(lateral.max.valueText, "10.5");
    EXPECT_EQ(lateral.max.time, "2024.03.14_00:01:00");
    EXPECT_TRUE(day.errors.empty()) << ::testing::PrintToString(day.errors);
}

// Lines that another version of the service may add to the plot file's
// trailer or to the report are shown as notes, not taken as errors.
TEST(DayReview, UnknownLinesInTheTrailerAndTheReportAreNotes)
{
    TempDir dir;
    const std::string plot = "START\n" + fixture::QuietMinutes({0, 1}) + fixture::Trailer(dir.path(), "qrm2_2024_03_15") +
                             "minutes missing after a failed write: 00:02-00:05\n";
    const std::string report = fixture::Report({}) + "Внимание: минуты 00:02-00:05 не записаны\n";
    fixture::WriteDay(dir.path(), kDay, plot, report, "14.03.2024");

    const DayReview day = ReviewOnlyDay(dir.path());
    EXPECT_TRUE(day.errors.empty()) << ::testing::PrintToString(day.errors);
    EXPECT_TRUE(day.finished);
    std::string notes;
    for (const std::string& note : day.notes) {
        notes += note + "\n";
    }
    EXPECT_NE(notes.find("minutes missing after a failed write: 00:02-00:05"), std::string::npos) << notes;
    EXPECT_NE(notes.find("Внимание: минуты 00:02-00:05 не записаны"), std::string::npos) << notes;
}

}  // namespace
