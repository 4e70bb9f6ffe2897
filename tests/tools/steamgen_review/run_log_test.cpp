// The day's run log as the review reads it: events, run boundaries, lives
// ended without a stop, warm-up spans, and lines it does not know kept as
// notes; and a day without one falling back to its ".runN" files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/run_log_reader.h"
#include "tools/steamgen_review/run_marks.h"

namespace {

const char* const kDate = "2024-03-15";

struct LogCase {
    const char* name;
    std::string log;
    std::vector<double> moments;  // the day's plot moments
    // Expected: every mark as "<second> <kind>", the warm-up spans as
    // "<first>-<last><+ if ended by WARM>", lives, restarts, notes.
    std::vector<std::string> marks;
    std::vector<std::string> warmups;
    int lives;
    int restarts;
    std::size_t notes;
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunLogMarks : public ::testing::TestWithParam<LogCase> {};

TEST_P(RunLogMarks, GiveBoundariesAndWarmups)
{
    const LogCase& c = GetParam();
    const RunLog log = ReadRunLog(c.log, kDate);
    const RunMarks marks = MarksFromRunLog(log, c.moments);
    std::vector<std::string> got;
    for (const RunMark& mark : marks.marks) {
        got.push_back(std::to_string(static_cast<int>(mark.second)) + " " + RunMarkKindName(mark.kind));
    }
    EXPECT_EQ(got, c.marks);
    got.clear();
    for (const WarmupSpan& span : marks.warmups) {
        got.push_back(std::to_string(static_cast<int>(span.first)) + "-" + std::to_string(static_cast<int>(span.last)) +
                      (span.warm ? "+" : ""));
    }
    EXPECT_EQ(got, c.warmups);
    EXPECT_EQ(marks.lives, c.lives);
    EXPECT_EQ(marks.restarts, c.restarts);
    EXPECT_EQ(log.notes.size() + marks.notes.size(), c.notes) << ::testing::PrintToString(log.notes);
}

const LogCase kLogCases[] = {
    // A cold start at 08:00 warms up until its WARM line.
    {"ColdStartWarmsUp", "RUN;2024.03.15_08:00:00;cold;0\nWARM;2024.03.15_16:20:00\n", {28800, 28860, 60000},
     {"28800 start"}, {"28800-58800+"}, 1, 0, 0},
    // A life carried over from the day before with a full history, then a
    // SIGTERM and a resumed restart: two boundaries, no warm-up.
    {"StopAndResume",
     "DAY;2024.03.15_00:00:00;3000\nSTOP;2024.03.15_14:40:00;interrupt\n"
     "RUN;2024.03.15_14:40:10;resumed;3000;2024.03.15_14:40:00;10\n",
     {0, 52800, 52860},
     {"0 carried", "52800 stop", "52810 restart"}, {}, 2, 1, 0},
    // A life killed at 10:00 (no STOP): its end is its last plot moment
    // before the next RUN, and its warm-up ends there too; the new cold life
    // warms up to the day's last result.
    {"KilledLifeEndsAtItsLastMoment",
     "RUN;2024.03.15_06:00:00;cold;0\nRUN;2024.03.15_10:05:00;cold;0\n",
     {21600, 36000, 36360, 40000},
     {"21600 start", "36000 lost", "36300 restart"}, {"21600-36000", "36300-40000"}, 2, 1, 0},
    // A killed life's log lost two records (a damaged entry): the next start
    // says where, and the review marks it where it was found; a GAP line
    // that does not parse is a note.
    {"RecordsLostFromTheLogAreAGap",
     "RUN;2024.03.15_06:00:00;resumed;3000;2024.03.15_05:59:50;10\n"
     "RUN;2024.03.15_10:05:00;resumed;3000;2024.03.15_10:04:50;10\n"
     "GAP;2024.03.15_10:05:00;2;2024.03.15_07:20:00;2024.03.15_07:20:30;damaged\n"
     "GAP;2024.03.15_10:05:00;two;2024.03.15_07:20:00;2024.03.15_07:20:30;damaged\n",
     {21600, 36000, 36360},
     {"21600 start", "36000 lost", "36300 restart", "36300 gap"}, {}, 2, 1, 1},
    // The history carried into the day is not yet full: the warm-up goes on
    // from midnight.
    {"WarmupCarriedOverMidnight", "DAY;2024.03.15_00:00:00;1200\nWARM;2024.03.15_05:00:00\n", {0, 18000},
     {"0 carried"}, {"0-18000+"}, 1, 0, 0},
    // A kind a later service may add, a cut-off last line, a line of another
    // day and a broken RUN line are notes; the rest is read.
    {"UnknownAndBrokenLinesAreNotes",
     "RUN;2024.03.15_01:00:00;cold;0\nPAUSE;2024.03.15_02:00:00\nRUN;2024.03.14_03:00:00;cold;0\n"
     "RUN;2024.03.15_04:00:00;lukewarm;5\nWARM;2024.03.15_09:20:00\nSTOP;2024.03.15_23:00",
     {3600, 33600},
     {"3600 start"}, {"3600-33600+"}, 1, 0, 4},
};

INSTANTIATE_TEST_SUITE_P(Logs, RunLogMarks, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

TEST(RunLog, ResumedRunCarriesItsStateAndGap)
{
    const RunLog log = ReadRunLog("RUN;2024.03.15_14:40:10;resumed;2990;2024.03.14_23:59:50;52820\n", kDate);
    ASSERT_EQ(log.events.size(), 1u);
    const RunEvent& run = log.events[0];
    EXPECT_TRUE(run.resumed);
    EXPECT_EQ(run.historySamples, 2990);
    EXPECT_EQ(run.stateTime, "2024.03.14_23:59:50");
    EXPECT_EQ(run.gapSeconds, 52820);
    EXPECT_EQ(run.second, 52810);
}

// A day with a run log takes its marks from it, and the summary says so; a
// day without one shows the restart its ".run1" files tell.
TEST(RunLog, DaySummaryMarksRestartsFromTheLogOrTheRunFiles)
{
    TempDir dir;
    const std::string trailer = fixture::Trailer(dir.path(), "qrm2_2024_03_16");
    fixture::WriteDay(dir.path(), "qrm2_2024_03_14", "START\n" + fixture::QuietMinutes({0, 1, 2}), "", "", 1);
    fixture::WriteDay(dir.path(), "qrm2_2024_03_14", "START\n" + fixture::QuietMinutes({5, 6}) + trailer, "", "");
    fixture::WriteDay(dir.path(), "qrm2_2024_03_15", "START\n" + fixture::QuietMinutes({0, 1, 2, 3}) + trailer, "", "");
    fixture::WriteRunLog(dir.path(), "qrm2_2024_03_15",
                         "RUN;2024.03.15_00:00:00;cold;0\nSTOP;2024.03.15_00:01:00;interrupt\n"
                         "RUN;2024.03.15_00:02:00;cold;0\n");

    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(ScanOutputFolder(dir.path(), folder, error)) << error;
    ASSERT_EQ(folder.days.size(), 2u);
    const DayReview fromFiles = ReviewDay(LoadDay(folder.days[0]));
    EXPECT_FALSE(fromFiles.runMarks.fromRunLog);
    EXPECT_EQ(fromFiles.runMarks.restarts, 1);
    ASSERT_EQ(fromFiles.runMarks.marks.size(), 2u);
    EXPECT_EQ(fromFiles.runMarks.marks[1].second, 300);

    const DayReview fromLog = ReviewDay(LoadDay(folder.days[1]));
    EXPECT_TRUE(fromLog.runMarks.fromRunLog);
    EXPECT_EQ(fromLog.runMarks.restarts, 1);
    ASSERT_EQ(fromLog.runMarks.warmups.size(), 2u);
    EXPECT_EQ(fromLog.runMarks.warmups[0].last, 60) << "the stop ends the first life's warm-up";
    EXPECT_EQ(fromLog.runMarks.warmups[1].last, 180) << "the day's last result ends the second one";
}

}  // namespace
