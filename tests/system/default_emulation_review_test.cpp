// The default plant emulation reviewed: archive_synth writes the two-day
// plant story, the real programs replay it, and steamgen_review must tell
// exactly the story's alarm episodes, with the onsets the service registered
// in its data files and within the steps where the imposed motion crosses
// the limits; the lost cold-leg temperatures and the failed gauge as minutes
// without result; the gauge jump as a row flagged incorrect.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/emulation_run.h"
#include "support/test_support.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/archive_synth/round_trip_check.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// Two days of records every 10 s through the whole chain; generous for the
// sanitizer build on a loaded two-core machine.
constexpr double kEmulationTimeout = 540.0;

// (day of the month, SG 1..4, row, quantity)
using EpisodeKey = std::tuple<int, int, int, ReportQuantity>;

ReportQuantity QuantityOf(MonitoredQuantity quantity)
{
    return quantity == QuantityLateral ? ReportQuantity::Lateral
           : quantity == QuantitySqueezing ? ReportQuantity::Squeezing
                                           : ReportQuantity::Rotation;
}

int ParameterOf(ReportQuantity quantity)
{
    return quantity == ReportQuantity::Rotation ? kParameterRotation
           : quantity == ReportQuantity::Lateral ? kParameterLateral
                                                 : kParameterSqueezing;
}

// What the story imposes, step by step, as the review should find it.
struct StoryTruth {
    // Onset window of each episode: from the first step of the approach
    // that lies within the tolerance of the limit to the first step past it.
    std::map<EpisodeKey, std::vector<std::pair<int, int>>> onsets;
    std::map<std::pair<int, int>, std::set<int>> missingMinutes;         // (day, SG) -> minutes
    std::map<std::tuple<int, int, int>, std::set<int>> flaggedMinutes;  // (day, SG, row) -> minutes
};

StoryTruth TruthOfTheStory()
{
    StoryTruth truth;
    CArchiveSynthesizer synthesizer(*find_plant_story("plant"), CSynthSettings{});
    const CRoundTripTolerance tolerance;
    std::map<EpisodeKey, int> approach;  // start of the current streak of undecided or past steps
    std::set<EpisodeKey> standing;
    for (CSynthStep step; synthesizer.next(step);) {
        if (!step.output) {
            continue;
        }
        const int day = step.date.day;
        const bool plotted = step.secondOfDay % kSecondsPerMinute == 0;
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            const CSteamgenTruth& steamgen = step.steamgens[sg];
            if (!steamgen.computed) {
                if (plotted) {
                    truth.missingMinutes[{day, sg + 1}].insert(step.secondOfDay / kSecondsPerMinute);
                }
                continue;
            }
            for (int row = 0; row < kRowsPerSteamgen; ++row) {
                if (plotted && steamgen.rows[row].correctness == 0) {
                    truth.flaggedMinutes[{day, sg + 1, row}].insert(step.secondOfDay / kSecondsPerMinute);
                }
                for (int q = 0; q < kMonitoredQuantities; ++q) {
                    const auto quantity = static_cast<MonitoredQuantity>(q);
                    const EpisodeKey key{day, sg + 1, row, QuantityOf(quantity)};
                    const LimitState state = row_limit_state(steamgen.rows[row], quantity, tolerance);
                    if (state == LimitState::No) {
                        approach.erase(key);
                        standing.erase(key);
                        continue;
                    }
                    approach.emplace(key, step.secondOfDay);
                    if (state == LimitState::Yes && standing.insert(key).second) {
                        truth.onsets[key].emplace_back(approach[key], step.secondOfDay);
                    }
                }
            }
        }
    }
    return truth;
}

std::set<int> MinutesOf(const std::vector<Span>& spans)
{
    std::set<int> minutes;
    for (const Span& span : spans) {
        for (int m = static_cast<int>(span.first) / kSecondsPerMinute;
             m <= static_cast<int>(span.last) / kSecondsPerMinute; ++m) {
            minutes.insert(m);
        }
    }
    return minutes;
}

// The registration of the episode's onset in the day's data file.
bool RegisteredAt(const DecodedDataFile& data, const AlarmEpisode& episode, int& time)
{
    for (const DecodedBlock& block : data.blocks) {
        if (block.type != kMovementTaskType || block.number != 2 * (episode.sg - 1) + episode.row + 1) {
            continue;
        }
        for (const DecodedResidual& residual : block.residuals) {
            for (const auto& pair : residual.pairs) {
                if (pair.first == ParameterOf(episode.quantity) && residual.time != 86399) {
                    time = residual.time;
                    return true;
                }
            }
        }
    }
    return false;
}

TEST(DefaultEmulationReview, SummaryTellsTheStoryOfTheTwoDays)
{
    for (const char* program : {"archive_synth", "input_player", "steamgen_service"}) {
        if (!FileExists(ProgramPath(program))) {
            GTEST_SKIP() << program << " is not built";
        }
    }
    TempDir dir;
    ScopedQueueNames queues;
    const EmulationRun run = RunSynthesizedEmulation(dir.path(), "plant", 0, kEmulationTimeout);
    ASSERT_TRUE(run.ok) << run.failure;
    const std::string output = dir.file("output");
    const StoryTruth truth = TruthOfTheStory();

    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(output, folder, error)) << error;
    ASSERT_EQ(folder.days.size(), 2u);
    std::map<EpisodeKey, std::vector<AlarmEpisode>> found;
    std::map<int, DayReview> days;
    for (const DayFiles& files : folder.days) {
        const DayReview day = ReviewDay(LoadDay(files));
        const int dayOfMonth = std::stoi(day.date.substr(8));
        EXPECT_TRUE(day.errors.empty() && day.warnings.empty()) << ::testing::PrintToString(day.errors);
        EXPECT_TRUE(day.finished);
        const DecodedDataFile data =
            DecodeDataFile(ReadFile(output + "/qrm2_2024_03/" + day.prefix + "_KelvoM.dat"));
        for (const AlarmEpisode& episode : day.episodes) {
            found[{dayOfMonth, episode.sg, episode.row, episode.quantity}].push_back(episode);
            int registered = -1;
            EXPECT_TRUE(RegisteredAt(data, episode, registered)) << episode.code();
            EXPECT_TRUE(episode.registered) << episode.code();
            EXPECT_EQ(episode.onset, registered) << episode.code() << ": the onset the data file holds";
            EXPECT_TRUE(episode.ended) << episode.code();
        }
        // Minutes without result and rows flagged, minute by minute.
        for (int sg = 1; sg <= 4; ++sg) {
            auto expected = truth.missingMinutes.find({dayOfMonth, sg});
            EXPECT_EQ(MinutesOf(day.missing[sg - 1]),
                      expected == truth.missingMinutes.end() ? std::set<int>{} : expected->second)
                << day.date << " SG " << sg;
            for (int row = 0; row < 2; ++row) {
                auto flagged = day.flagged.find({sg, row});
                auto expectedFlags = truth.flaggedMinutes.find({dayOfMonth, sg, row});
                EXPECT_EQ(flagged == day.flagged.end() ? std::set<int>{} : MinutesOf(flagged->second),
                          expectedFlags == truth.flaggedMinutes.end() ? std::set<int>{} : expectedFlags->second)
                    << day.date << " SG " << sg << " row " << row;
            }
        }
        EXPECT_TRUE(day.noPlot.empty()) << day.date;
        days[dayOfMonth] = day;
    }

    // Exactly the story's episodes, each with its onset where the imposed
    // motion crosses the limit.
    std::set<EpisodeKey> expectedKeys;
    for (const auto& [key, windows] : truth.onsets) {
        expectedKeys.insert(key);
    }
    std::set<EpisodeKey> foundKeys;
    for (const auto& [key, episodes] : found) {
        foundKeys.insert(key);
    }
    EXPECT_EQ(foundKeys, expectedKeys);
    EXPECT_EQ(foundKeys.size(), 6u) << "SG 2 lateral on day 1, SG 3 squeezing and SG 1 rotation on day 2, both rows";
    for (const auto& [key, windows] : truth.onsets) {
        auto episodes = found.find(key);
        if (episodes == found.end()) {
            continue;
        }
        ASSERT_EQ(episodes->second.size(), windows.size());
        for (std::size_t i = 0; i < windows.size(); ++i) {
            EXPECT_GE(episodes->second[i].onset, windows[i].first) << episodes->second[i].code();
            EXPECT_LE(episodes->second[i].onset, windows[i].second) << episodes->second[i].code();
        }
    }

    // The summary as printed says so, line by line.
    std::vector<std::string> args = {"steamgen_review", output};
    std::vector<char*> argv = {&args[0][0], &args[1][0]};
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(ReviewMain(2, argv.data(), out, err), kReviewSuccess) << err.str();
    EXPECT_EQ(err.str(), "");
    const std::string summary = out.str();
    for (const auto& [dayOfMonth, day] : days) {
        const std::size_t section = summary.find(day.date + " (" + day.prefix + ")");
        ASSERT_NE(section, std::string::npos) << summary;
        EXPECT_NE(summary.find("Alarm episodes: " + std::to_string(day.episodes.size()), section), std::string::npos);
        for (const AlarmEpisode& episode : day.episodes) {
            const std::size_t code = summary.find(episode.code(), section);
            ASSERT_NE(code, std::string::npos) << summary;
            const std::string line = summary.substr(summary.rfind('\n', code) + 1, code - summary.rfind('\n', code));
            EXPECT_NE(line.find(" " + std::to_string(episode.sg) + " "), std::string::npos) << line;
            EXPECT_NE(line.find(QuantityName(episode.quantity)), std::string::npos) << line;
            EXPECT_NE(line.find(ClockTime(episode.onset)), std::string::npos) << line;
        }
    }
    for (const char* story : {"SG 2: 40 min: 21:30\u201322:09 (40 min)", "SG 4: 120 min: 05:00\u201306:59 (120 min)",
                              "SG 3 row 1: 08:00:00\u201308:19:00 (20 plot minutes)"}) {
        EXPECT_NE(summary.find(story), std::string::npos) << story << " in\n" << summary;
    }
}

}  // namespace
