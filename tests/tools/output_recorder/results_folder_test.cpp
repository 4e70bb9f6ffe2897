// The folder of day files: a record goes into the file of its plant day,
// a day is finished (gzip) once a later one begins, whatever a crash left is
// taken up again, and the recorder never touches a file that is not its own.

#include "tools/output_recorder/results_folder.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "tools/output_recorder/result_csv.h"

namespace {

// 2024-03-15 00:00:00 in the zone of the tests, three hours east of UTC.
constexpr int64_t kMarch15 = 1710460800 - 3 * 3600;
constexpr int64_t kDay = 86400;

CKelvoOutput RecordAt(int64_t seconds)
{
    CKelvoOutput record{};
    record.m_TimeStamp.tv_sec = seconds;
    record.m_LateralDisplacement[0] = static_cast<double>(seconds % 1000);
    return record;
}

std::string ReadGzip(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "<no " + path + ">";
    }
    std::string text;
    char buffer[4096];
    int n = 0;
    while ((n = gzread(file, buffer, sizeof(buffer))) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    const bool whole = n == 0;
    gzclose(file);
    return whole ? text : "<damaged " + path + ">";
}

// The file's lines after its header; empty when the header is not the one.
std::vector<int64_t> RecordTimes(const std::string& text)
{
    std::vector<int64_t> times;
    const std::vector<std::string> lines = SplitLines(text);
    if (lines.empty() || lines[0] != ResultCsvHeader()) {
        return times;
    }
    for (std::size_t i = 1; i < lines.size(); ++i) {
        times.push_back(std::stoll(lines[i]));
    }
    return times;
}

std::string Header()
{
    return ResultCsvHeader() + "\n";
}

std::string LineAt(int64_t seconds)
{
    const CKelvoOutput record = RecordAt(seconds);
    return ResultCsvLine(record, ResultTimeOf(seconds)) + "\n";
}

class ResultsFolder : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir.file("results/" + name); }
    void makeFolder() { ASSERT_EQ(::mkdir(m_dir.file("results").c_str(), 0755), 0); }

    // One recorder life over the records, written at the end.
    void record(const std::vector<int64_t>& times, int keepDays = 0)
    {
        CResultsFolder folder(m_out, m_err);
        ASSERT_TRUE(folder.open(m_dir.file("results"), keepDays)) << folder.error();
        for (int64_t time : times) {
            ASSERT_TRUE(folder.append(RecordAt(time))) << folder.error();
        }
        ASSERT_TRUE(folder.flush()) << folder.error();
        folder.close();
    }

    // A finished day as an earlier recorder left it.
    void finishedDay(const std::string& day, const std::vector<int64_t>& times)
    {
        std::string text = Header();
        for (int64_t time : times) {
            text += LineAt(time);
        }
        gzFile file = gzopen(path("results_" + day + ".csv.gz").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
        ASSERT_EQ(gzclose(file), Z_OK);
    }

    ScopedTimeZone m_zone{"MSK-3"};
    TempDir m_dir;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

TEST_F(ResultsFolder, DaySwitchesAtLocalMidnightAndTheDayBeforeIsCompressed)
{
    const int64_t lastOf15 = kMarch15 + kDay - 1;
    record({kMarch15 + 10, lastOf15, lastOf15 + 1, lastOf15 + 2});
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-15.csv.gz"))),
              (std::vector<int64_t>{kMarch15 + 10, lastOf15}));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv")));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz.tmp")));
    // The day in progress stays plain, to be read while it grows.
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-16.csv"))),
              (std::vector<int64_t>{lastOf15 + 1, lastOf15 + 2}));
    EXPECT_NE(ReadFile(path("results_2024-03-16.csv")).find(",2024-03-16T00:00:00+03:00,"), std::string::npos);
    EXPECT_NE(m_out.str().find("finished " + path("results_2024-03-15.csv") + ".gz"), std::string::npos)
        << m_out.str();
    EXPECT_EQ(m_err.str(), "");
}

TEST_F(ResultsFolder, RestartOnTheSameDayGoesOnInItsFileAndCutsALineCutByACrash)
{
    makeFolder();
    // What a crash in the middle of a write leaves: a partial record would
    // give its columns another type.
    WriteFile(path("results_2024-03-15.csv"), Header() + LineAt(kMarch15 + 1) + "1710450001,0,2024-03-15T0");
    record({kMarch15 + 2});
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))), (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2}));
    EXPECT_NE(m_out.str().find("ended in a line cut off by a crash or a full disk; its 25 bytes were cut away"),
              std::string::npos)
        << m_out.str();
}

// Plain files of earlier days, left by a crash or by a recorder that did
// not run at midnight, are finished with the next day; a torn last line is
// left out. Files of other names, links and folders stay as they are.
TEST_F(ResultsFolder, EarlierDaysLeftPlainAreFinishedAndNothingElseIsTouched)
{
    makeFolder();
    WriteFile(path("results_2024-03-13.csv"), Header() + LineAt(kMarch15 - 2 * kDay) + "171");
    WriteFile(path("results_2024-03-14.csv"), Header() + LineAt(kMarch15 - kDay));
    WriteFile(path("results_2024-03-14.csv.gz.tmp"), "an unfinished write");
    WriteFile(path("notes.txt"), "mine");
    WriteFile(m_dir.file("elsewhere.csv"), "not the recorder's");
    ASSERT_EQ(::symlink(m_dir.file("elsewhere.csv").c_str(), path("results_2024-03-12.csv").c_str()), 0);
    ASSERT_EQ(::mkdir(path("results_2024-03-11.csv").c_str(), 0755), 0);

    // A day after the last record of the day in progress: confirmed by
    // records in a row.
    record({kMarch15 + 5, kMarch15 + 6, kMarch15 + 7});
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))),
              (std::vector<int64_t>{kMarch15 + 5, kMarch15 + 6, kMarch15 + 7}));
    EXPECT_FALSE(FileExists(path("held_results_" + std::to_string(kMarch15 + 5) + ".csv")))
        << "the confirmed records left their side file, and it went";
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-13.csv.gz"))), (std::vector<int64_t>{kMarch15 - 2 * kDay}));
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-14.csv.gz"))), (std::vector<int64_t>{kMarch15 - kDay}));
    EXPECT_FALSE(FileExists(path("results_2024-03-13.csv")));
    EXPECT_FALSE(FileExists(path("results_2024-03-14.csv")));
    EXPECT_FALSE(FileExists(path("results_2024-03-14.csv.gz.tmp")));
    EXPECT_NE(m_out.str().find("(3 bytes) was left out"), std::string::npos) << m_out.str();
    EXPECT_EQ(ReadFile(path("notes.txt")), "mine");
    EXPECT_EQ(ReadFile(m_dir.file("elsewhere.csv")), "not the recorder's");
    EXPECT_FALSE(FileExists(path("results_2024-03-12.csv.gz")));
    EXPECT_FALSE(FileExists(path("results_2024-03-11.csv.gz")));
}

// A late record (of a day before the one in progress) goes into no day
// file: each run of them is kept in a side file of its own, said once.
TEST_F(ResultsFolder, LateRecordsAreHeldInASideFilePerRun)
{
    const int64_t march16 = kMarch15 + kDay;
    record({march16 + 1, march16 - 2, march16 - 1, march16 + 2, march16 - 3});
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-16.csv"))), (std::vector<int64_t>{march16 + 1, march16 + 2}));
    EXPECT_EQ(RecordTimes(ReadFile(path("held_results_" + std::to_string(march16 - 2) + ".csv"))),
              (std::vector<int64_t>{march16 - 2, march16 - 1}));
    EXPECT_EQ(RecordTimes(ReadFile(path("held_results_" + std::to_string(march16 - 3) + ".csv"))),
              (std::vector<int64_t>{march16 - 3}));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv")));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz")));
    EXPECT_EQ(CountOf(m_out.str(), "is earlier than the day in progress 2024-03-16"), 2) << m_out.str();
    EXPECT_NE(m_out.str().find("output_recorder: Record of 2024-03-15T23:59:58+03:00 is earlier than the day in "
                               "progress 2024-03-16: written to no day file until later records confirm its day; "
                               "the records held are kept in " +
                               path("held_results_" + std::to_string(march16 - 2) + ".csv") + "\n"),
              std::string::npos)
        << m_out.str();
}

// One result stamped ten years ahead among four plant days, the last three
// kept: it used to become the day in progress, finish the real day half-way,
// take the next real rows into its own file and have retention count from
// it. It costs only its own row now, kept in a side file.
TEST_F(ResultsFolder, AResultYearsAheadMisfilesAndRemovesNothing)
{
    const int64_t march12 = kMarch15 - 3 * kDay;
    const int64_t glitch = kMarch15 + 3652 * kDay;  // 2034-03-15
    std::vector<int64_t> times;
    for (int64_t time = march12 + 300; time < kMarch15 + kDay; time += 600) {
        times.push_back(time);
        if (time == kMarch15 - kDay + 12 * 3600 + 300) {
            times.push_back(glitch);
        }
    }
    record(times, 3);

    std::vector<std::vector<int64_t>> perDay(4);
    for (int64_t time : times) {
        if (time != glitch) {
            perDay[static_cast<std::size_t>((time - march12) / kDay)].push_back(time);
        }
    }
    EXPECT_FALSE(FileExists(path("results_2024-03-12.csv.gz"))) << "the fourth day back goes by retention";
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-13.csv.gz"))), perDay[1]);
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-14.csv.gz"))), perDay[2]);
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))), perDay[3]);
    EXPECT_EQ(RecordTimes(ReadFile(path("held_results_" + std::to_string(glitch) + ".csv"))),
              (std::vector<int64_t>{glitch}));
    EXPECT_FALSE(FileExists(path("results_2034-03-15.csv")));
    EXPECT_EQ(CountOf(m_out.str(), "removed "), 1) << m_out.str();
    EXPECT_EQ(CountOf(m_out.str(), "is far ahead of the day in progress 2024-03-14"), 1) << m_out.str();
}

// A date that records in a row confirm gets its file with every one of
// them; a run of held records is said at its start, at least an hour apart
// while it lasts, and at the confirmation.
TEST_F(ResultsFolder, ADateConfirmedByRecordsInARowGetsThemAllAndIsSaid)
{
    double monotonic = 0;
    const int64_t ahead = kMarch15 + 30 * kDay;
    const int64_t kNoPlantTime = -1800000000;  // 1912
    const struct {
        int64_t time;
        double monotonic;
    } records[] = {{kMarch15 + 1, 0},       {ahead, 10},          {kNoPlantTime, 20},   {ahead + 4000, 3000},
                   {ahead + 4010, 3615}, {ahead + 4020, 3620}, {ahead + 4030, 3630}};
    {
        CResultsFolder folder(m_out, m_err, [&monotonic] { return monotonic; });
        ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
        for (const auto& r : records) {
            monotonic = r.monotonic;
            ASSERT_TRUE(folder.append(RecordAt(r.time))) << folder.error();
        }
        ASSERT_TRUE(folder.flush()) << folder.error();
        EXPECT_EQ(folder.recordsWritten(), 7u);
        folder.close();
    }
    const std::string held = path("held_results_" + std::to_string(ahead) + ".csv");
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-15.csv.gz"))), (std::vector<int64_t>{kMarch15 + 1}));
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-04-14.csv"))),
              (std::vector<int64_t>{ahead + 4000, ahead + 4010, ahead + 4020, ahead + 4030}));
    // Every held record as it came; those that confirmed the date left it.
    EXPECT_EQ(RecordTimes(ReadFile(held)), (std::vector<int64_t>{ahead, kNoPlantTime}));
    const std::string said = m_out.str();
    EXPECT_NE(said.find("output_recorder: Record of 2024-04-14T00:00:00+03:00 is far ahead of the day in progress "
                        "2024-03-15: written to no day file until later records confirm its day; the records held "
                        "are kept in " +
                        held + "\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(CountOf(said, "Still holding records out of the day files"), 1) << said;
    EXPECT_NE(said.find("output_recorder: Still holding records out of the day files: 4 so far, the latest of "
                        "2024-04-14T01:06:50+03:00; the day in progress is 2024-03-15\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("output_recorder: Records confirm the day 2024-04-14: 4 records were held out of the day "
                        "files, 2 of them are in " +
                        held + "\n"),
              std::string::npos)
        << said;
}

// A held record is in its side file before the next one is received, as a
// day's record is in the day's file; an entry at the side file's name that
// is not the recorder's own is set aside, never written through.
TEST_F(ResultsFolder, AHeldRecordIsInItsSideFileAtOnceAndNothingForeignIsWrittenThrough)
{
    makeFolder();
    const int64_t kNoPlantTime = -1800000000;  // 1912
    const std::string held = path("held_results_" + std::to_string(kNoPlantTime) + ".csv");
    ASSERT_EQ(::symlink(path("elsewhere.csv").c_str(), held.c_str()), 0);
    CResultsFolder folder(m_out, m_err);
    ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
    for (int64_t time : {kMarch15 + 1, kNoPlantTime}) {
        ASSERT_TRUE(folder.append(RecordAt(time)) && folder.flush()) << folder.error();
    }
    EXPECT_EQ(RecordTimes(ReadFile(held)), (std::vector<int64_t>{kNoPlantTime}));
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))), (std::vector<int64_t>{kMarch15 + 1}));
    struct stat aside {};
    EXPECT_EQ(::lstat((held + ".aside1").c_str(), &aside), 0);
    EXPECT_TRUE(S_ISLNK(aside.st_mode));
    EXPECT_FALSE(FileExists(path("elsewhere.csv")));
    folder.close();
}

// A finished day that gets records again (the first record after a start
// belongs to it) comes back as its plain file holding the whole day, and is
// finished again with the next day.
TEST_F(ResultsFolder, FinishedDayGettingRecordsAgainKeepsEveryLine)
{
    makeFolder();
    finishedDay("2024-03-15", {kMarch15 + 1, kMarch15 + 2});
    record({kMarch15 + 3});
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))),
              (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2, kMarch15 + 3}));
    record({kMarch15 + 4, kMarch15 + kDay - 1, kMarch15 + kDay});
    EXPECT_EQ(RecordTimes(ReadGzip(path("results_2024-03-15.csv.gz"))),
              (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2, kMarch15 + 3, kMarch15 + 4, kMarch15 + kDay - 1}));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv")));
}

TEST_F(ResultsFolder, UnreadableFinishedDayIsKeptAsideAndTheDayStartsAfresh)
{
    makeFolder();
    WriteFile(path("results_2024-03-15.csv.gz"), "not gzip at all, but more than a gzip header");
    record({kMarch15 + 3});
    EXPECT_EQ(ReadFile(path("results_2024-03-15.csv.gz.unreadable")), "not gzip at all, but more than a gzip header");
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))), (std::vector<int64_t>{kMarch15 + 3}));
    EXPECT_NE(m_err.str().find("kept as " + path("results_2024-03-15.csv.gz.unreadable")), std::string::npos)
        << m_err.str();
}

// With the last 3 days kept, finishing a day removes the recorder's finished
// files of older days, and nothing that only looks like one.
TEST_F(ResultsFolder, KeepsTheLastDaysAndRemovesOnlyItsOwnFinishedFiles)
{
    makeFolder();
    for (const char* day : {"2024-03-10", "2024-03-11", "2024-03-13"}) {
        finishedDay(day, {});
    }
    WriteFile(path("results_2024-03-09.csv.gz.keep"), "mine");
    WriteFile(path("results_2024-03-08.csv"), "a table of someone else's\n");
    ASSERT_EQ(::mkdir(path("results_2024-03-07.csv.gz").c_str(), 0755), 0);
    record({kMarch15 - 1, kMarch15 + 1}, 3);
    EXPECT_FALSE(FileExists(path("results_2024-03-10.csv.gz")));
    EXPECT_FALSE(FileExists(path("results_2024-03-11.csv.gz")));
    EXPECT_TRUE(FileExists(path("results_2024-03-13.csv.gz")));
    EXPECT_TRUE(FileExists(path("results_2024-03-14.csv.gz")));
    EXPECT_TRUE(FileExists(path("results_2024-03-15.csv")));
    EXPECT_EQ(ReadFile(path("results_2024-03-09.csv.gz.keep")), "mine");
    EXPECT_TRUE(FileExists(path("results_2024-03-07.csv.gz")));
    EXPECT_NE(m_out.str().find("removed " + path("results_2024-03-10.csv.gz") + " (keeping the last 3 days)"),
              std::string::npos)
        << m_out.str();
}

// A day that cannot be finished keeps its plain file and leaves no ".tmp";
// recording goes on.
TEST_F(ResultsFolder, DayThatCannotBeFinishedStaysPlain)
{
    record({kMarch15 + kDay - 1});
    ASSERT_EQ(::mkdir(path("results_2024-03-15.csv.gz").c_str(), 0755), 0);
    record({kMarch15 + kDay});
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))), (std::vector<int64_t>{kMarch15 + kDay - 1}));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz.tmp")));
    EXPECT_NE(m_err.str().find("cannot finish " + path("results_2024-03-15.csv")), std::string::npos) << m_err.str();
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-16.csv"))), (std::vector<int64_t>{kMarch15 + kDay}));
}

// A plain day of about 24 MB whose digits do not repeat, as a day of real
// results: compressing it takes a good fraction of a second of CPU.
std::string LargeDay(int64_t start, std::size_t lines)
{
    std::string text = Header();
    for (std::size_t i = 0; i < lines; ++i) {
        CKelvoOutput record = RecordAt(start + static_cast<int64_t>(i));
        for (int row = 0; row < kRowCount; ++row) {
            record.m_LongitudinalDisplacement[row] = std::sin(0.001 * static_cast<double>(i) + row);
            record.m_LateralDisplacement[row] = std::cos(0.37 * static_cast<double>(i) * row);
            record.m_AngleOfRotation[row] = 1e-4 * std::sin(static_cast<double>(i * row));
        }
        text += ResultCsvLine(record, ResultTimeOf(record.m_TimeStamp.tv_sec)) + "\n";
    }
    return text;
}

double CpuSeconds(clockid_t clock)
{
    struct timespec now {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The day before is compressed by the worker, not by the thread that takes
// the records (it compressed a slice between every look at the queue, 66 us
// of every record's CPU in a replay); that thread only collects the line.
TEST_F(ResultsFolder, AFinishedDayIsCompressedOffTheReceivingThread)
{
    makeFolder();
    const std::string day = LargeDay(kMarch15, 20000);
    WriteFile(path("results_2024-03-15.csv"), day);
    CResultsFolder folder(m_out, m_err);
    ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
    const double threadBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    // A day after the file's last record: records in a row confirm the day.
    int64_t next = kMarch15 + kDay;
    for (int i = 0; i < kConfirmingRecords; ++i) {
        ASSERT_TRUE(folder.append(RecordAt(next++))) << folder.error();
    }
    while (folder.collectFinished()) {
        // Records keep coming into the new day meanwhile.
        ASSERT_TRUE(folder.append(RecordAt(next++)) && folder.flush()) << folder.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
    std::cout << "receiving thread " << thread << " s of the process's " << process << " s CPU\n";
    EXPECT_LT(thread, 0.2 * process);
    EXPECT_EQ(ReadGzip(path("results_2024-03-15.csv.gz")), day);
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv")));
    EXPECT_NE(m_out.str().find("finished " + path("results_2024-03-15.csv") + ".gz ("), std::string::npos)
        << m_out.str();
    folder.close();
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-16.csv"))).size(), static_cast<std::size_t>(next - kMarch15 - kDay));
}

// Ended without close() (an early way out) while a day is being compressed:
// the worker stops, the plain file stays whole and nothing half-made is left.
TEST_F(ResultsFolder, AnEndWhileADayIsCompressedLeavesThePlainDay)
{
    makeFolder();
    const std::string day = LargeDay(kMarch15, 20000);
    WriteFile(path("results_2024-03-15.csv"), day);
    {
        CResultsFolder folder(m_out, m_err);
        ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
        for (int i = 0; i < kConfirmingRecords; ++i) {
            ASSERT_TRUE(folder.append(RecordAt(kMarch15 + kDay + i))) << folder.error();
        }
        ASSERT_TRUE(folder.collectFinished()) << "the day is being finished";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(ReadFile(path("results_2024-03-15.csv")), day);
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz.tmp")));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz")));
}

// A result whose time stamp the day's file (or the side file of the held
// run) already holds (a restarted monitor sends its last result again) gets
// no second line, in this life or the next one, and is counted; the same
// second with other nanoseconds is another result.
TEST_F(ResultsFolder, AResultSentAgainIsWrittenOnceAndCounted)
{
    const struct {
        std::vector<int64_t> times;  // then kMarch15 + 2.5
        unsigned long long duplicates;
    } lives[] = {{{kMarch15 + 1, kMarch15 + 2, kMarch15 + 2, kMarch15 + 1}, 2}, {{kMarch15 + 2, kMarch15 + 3}, 2}};
    for (const auto& life : lives) {
        CResultsFolder folder(m_out, m_err);
        ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
        for (int64_t time : life.times) {
            ASSERT_TRUE(folder.append(RecordAt(time))) << folder.error();
        }
        CKelvoOutput later = RecordAt(kMarch15 + 2);
        later.m_TimeStamp.tv_nsec = 500000000;
        ASSERT_TRUE(folder.append(later)) << folder.error();
        ASSERT_TRUE(folder.flush()) << folder.error();
        EXPECT_EQ(folder.duplicates(), life.duplicates);
        folder.close();
    }
    // A held result sent again, too.
    const int64_t glitch = kMarch15 + 3652 * kDay;
    {
        CResultsFolder folder(m_out, m_err);
        ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
        for (int64_t time : {glitch, glitch}) {
            ASSERT_TRUE(folder.append(RecordAt(time)) && folder.flush()) << folder.error();
        }
        EXPECT_EQ(folder.duplicates(), 1u);
        folder.close();
    }
    EXPECT_EQ(RecordTimes(ReadFile(path("held_results_" + std::to_string(glitch) + ".csv"))),
              (std::vector<int64_t>{glitch}));
    const std::vector<std::string> lines = SplitLines(ReadFile(path("results_2024-03-15.csv")));
    ASSERT_EQ(lines.size(), 5u) << ReadFile(path("results_2024-03-15.csv"));
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))),
              (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2, kMarch15 + 2, kMarch15 + 3}));
    EXPECT_EQ(lines[3].substr(0, lines[3].find(',', lines[3].find(',') + 1)),
              std::to_string(kMarch15 + 2) + ",500000000");
}

TEST_F(ResultsFolder, OneRecorderPerFolder)
{
    CResultsFolder first(m_out, m_err);
    ASSERT_TRUE(first.open(m_dir.file("results"), 0)) << first.error();
    CResultsFolder second(m_out, m_err);
    EXPECT_FALSE(second.open(m_dir.file("results"), 0));
    EXPECT_EQ(second.error(), m_dir.file("results") + " is in use by another output_recorder");
}

// An entry at the day's file name that is not the recorder's own once ended
// it at the day switch (and a restarted one again at the same name): now it
// is set aside under a new name, untouched, and the day is written.
TEST_F(ResultsFolder, AForeignEntryAtTheDaysNameIsSetAsideAndTheDayIsWritten)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& at, const std::string& elsewhere)> make;
        const char* why;
    };
    const Case cases[] = {
        {"Fifo", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "a FIFO"},
        {"Symlink",
         [](const std::string& at, const std::string& elsewhere) {
             ASSERT_EQ(::symlink(elsewhere.c_str(), at.c_str()), 0);
         },
         "a symbolic link"},
        {"AnotherTable", [](const std::string& at, const std::string&) { WriteFile(at, "a,b,c\n1,2,3\n"); },
         "another table: its first line is not this recorder's header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string folderPath = dir.file("results");
        ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
        const std::string at = folderPath + "/results_2024-03-16.csv";
        WriteFile(dir.file("elsewhere.csv"), "not to be touched\n");
        c.make(at, dir.file("elsewhere.csv"));
        std::ostringstream out;
        std::ostringstream err;
        CResultsFolder folder(out, err);
        ASSERT_TRUE(folder.open(folderPath, 0));
        ASSERT_TRUE(folder.append(RecordAt(kMarch15 + kDay - 1))) << folder.error();
        ASSERT_TRUE(folder.append(RecordAt(kMarch15 + kDay))) << folder.error();
        ASSERT_TRUE(folder.append(RecordAt(kMarch15 + kDay + 1))) << folder.error();
        ASSERT_TRUE(folder.flush()) << folder.error();
        folder.close();
        EXPECT_EQ(RecordTimes(ReadFile(at)), (std::vector<int64_t>{kMarch15 + kDay, kMarch15 + kDay + 1}));
        EXPECT_EQ(err.str(), "output_recorder: " + at + " is not this recorder's day file (" + c.why +
                                 "): set aside as " + at + ".aside1\n");
        struct stat aside {};
        EXPECT_EQ(::lstat((at + ".aside1").c_str(), &aside), 0);
        EXPECT_EQ(ReadFile(dir.file("elsewhere.csv")), "not to be touched\n");
    }
}

// Retention and finishing act on the recorder's own files only, never on a
// name alone: another user's finished day, a gzip file of another table and
// a plain file of another table at an earlier day stay as they are.
TEST_F(ResultsFolder, RetentionAndFinishingLeaveFilesThatAreNotItsOwn)
{
    makeFolder();
    finishedDay("2024-03-10", {});
    finishedDay("2024-03-11", {});
    gzFile other = gzopen(path("results_2024-03-12.csv.gz").c_str(), "wb");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(gzputs(other, "a,b\n1,2\n"), 8);
    ASSERT_EQ(gzclose(other), Z_OK);
    WriteFile(path("results_2024-03-13.csv"), "a table of someone else's\n");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(path("results_2024-03-11.csv.gz").c_str(), 4321, 4321), 0);
    }
    record({kMarch15 + kDay - 1, kMarch15 + kDay}, 1);
    EXPECT_FALSE(FileExists(path("results_2024-03-10.csv.gz"))) << "its own finished day goes";
    EXPECT_EQ(FileExists(path("results_2024-03-11.csv.gz")), root) << "another user's stays";
    EXPECT_TRUE(FileExists(path("results_2024-03-12.csv.gz")));
    EXPECT_EQ(ReadFile(path("results_2024-03-13.csv")), "a table of someone else's\n");
    EXPECT_FALSE(FileExists(path("results_2024-03-13.csv.gz")));
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv"))) << "its own day was finished";
    EXPECT_FALSE(FileExists(path("results_2024-03-15.csv.gz"))) << "and went by retention";
    EXPECT_EQ(CountOf(m_err.str(), "is not this recorder's day file"), root ? 3 : 2) << m_err.str();
    EXPECT_NE(m_err.str().find(path("results_2024-03-13.csv") +
                               " is not this recorder's day file (another table: its first line is not this "
                               "recorder's header): left as it is\n"),
              std::string::npos)
        << m_err.str();
}

// A disk that refuses writes on demand, as a full one does: the first write
// once it is full may still take half of its bytes (a torn line).
struct FillingDisk {
    bool full = false;
    bool tornFirst = true;
    int refusal = ENOSPC;
    WriteCall call()
    {
        return [this](int fd, const void* data, std::size_t size) -> ssize_t {
            if (!full) {
                return ::write(fd, data, size);
            }
            if (tornFirst && size > 1) {
                tornFirst = false;
                return ::write(fd, data, size / 2);
            }
            errno = refusal;
            return -1;
        };
    }
};

// A full disk ended the recorder (and a restart, again). Now it costs no
// row: the disk refuses lines from the afternoon until after midnight,
// records go on coming (a result stamped years ahead among them); once it
// takes lines again every record is in the file of its plant day, the day
// before finished, the glitch in a side file, each said once.
TEST_F(ResultsFolder, AFullDiskCostsNoRowAndEachRowReachesTheFileOfItsDay)
{
    for (int refusal : {ENOSPC, EDQUOT, EIO}) {
        SCOPED_TRACE(refusal);
        TempDir dir;
        std::ostringstream out;
        std::ostringstream err;
        FillingDisk disk;
        disk.refusal = refusal;
        double monotonic = 0;
        const int64_t glitch = kMarch15 + 3652 * kDay;
        std::vector<int64_t> times;
        for (int64_t time = kMarch15 + 20 * 3600; time < kMarch15 + kDay + 4 * 3600; time += 600) {
            times.push_back(time);
        }
        times.insert(times.begin() + 20, glitch);
        {
            CResultsFolder folder(out, err, [&monotonic] { return monotonic; }, disk.call());
            ASSERT_TRUE(folder.open(dir.file("results"), 0)) << folder.error();
            for (std::size_t i = 0; i < times.size(); ++i) {
                disk.full = i >= 3 && i < 30;  // from 20:30 to about 01:00
                monotonic += 1;
                if (i == 30) {
                    EXPECT_EQ(folder.recordsHeld(), 27u);
                    monotonic += kRetrySeconds;
                    ASSERT_TRUE(folder.writeHeld()) << folder.error();
                }
                ASSERT_TRUE(folder.append(RecordAt(times[i])) && folder.flush() && folder.writeHeld())
                    << folder.error();
                folder.collectFinished();
            }
            EXPECT_EQ(folder.recordsHeld(), 0u);
            EXPECT_EQ(folder.recordsWritten(), times.size());
            EXPECT_EQ(folder.recordsLost(), 0u);
            folder.close();
        }
        std::vector<int64_t> day15;
        std::vector<int64_t> day16;
        for (int64_t time : times) {
            if (time != glitch) {
                (time < kMarch15 + kDay ? day15 : day16).push_back(time);
            }
        }
        EXPECT_EQ(RecordTimes(ReadGzip(dir.file("results/results_2024-03-15.csv.gz"))), day15);
        EXPECT_EQ(RecordTimes(ReadFile(dir.file("results/results_2024-03-16.csv"))), day16);
        EXPECT_EQ(RecordTimes(ReadFile(dir.file("results/held_results_" + std::to_string(glitch) + ".csv"))),
                  (std::vector<int64_t>{glitch}));
        EXPECT_EQ(err.str(), "output_recorder: cannot write to " + dir.file("results/results_2024-03-15.csv") + ": " +
                                 std::strerror(refusal) +
                                 ": holding the records in memory until the disk takes them (1 now, at most 43200 "
                                 "records, 25.6 MB), trying again every 5 s\n");
        EXPECT_EQ(CountOf(out.str(), "output_recorder: the disk takes lines again: the 27 records held in memory are "
                                     "written\n"),
                  1)
            << out.str();
    }
}

// Beyond the bound the records are lost, and said: once when the bound is
// passed, then how many, the first and the last, when space returns; what
// is still held when the recorder ends is lost with the end, and said.
TEST_F(ResultsFolder, RecordsBeyondTheBoundAreLostAndSaid)
{
    FillingDisk disk;
    double monotonic = 0;
    CResultsFolder folder(m_out, m_err, [&monotonic] { return monotonic; }, disk.call(), 4);
    ASSERT_TRUE(folder.open(m_dir.file("results"), 0)) << folder.error();
    const auto take = [&](int64_t time) {
        monotonic += 1;
        ASSERT_TRUE(folder.append(RecordAt(time)) && folder.flush() && folder.writeHeld()) << folder.error();
    };
    take(kMarch15 + 1);
    disk.full = true;
    for (int64_t time = kMarch15 + 2; time <= kMarch15 + 9; ++time) {
        take(time);
    }
    EXPECT_EQ(folder.recordsHeld(), 4u);
    EXPECT_EQ(folder.recordsLost(), 4u);
    disk.full = false;
    monotonic += kRetrySeconds;
    ASSERT_TRUE(folder.writeHeld()) << folder.error();
    take(kMarch15 + 10);
    disk.full = true;
    take(kMarch15 + 11);
    folder.close();
    EXPECT_EQ(folder.recordsLost(), 5u);
    EXPECT_EQ(RecordTimes(ReadFile(path("results_2024-03-15.csv"))),
              (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2, kMarch15 + 3, kMarch15 + 4, kMarch15 + 5,
                                    kMarch15 + 10}));
    const std::string said = m_err.str();
    EXPECT_EQ(CountOf(said, "held in memory: the records from"), 1) << said;
    EXPECT_NE(said.find("output_recorder: more than 4 records (0.0 MB) held in memory: the records from "
                        "2024-03-15T00:00:06+03:00 on are lost until the disk takes lines again\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("output_recorder: 4 records were lost while the disk refused lines (beyond the 4 held), "
                        "from 2024-03-15T00:00:06+03:00 to 2024-03-15T00:00:09+03:00\n"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(": the 1 records held in memory are lost with the end\n"), std::string::npos) << said;
}

// Whatever is at a side file's name and is not the recorder's own is set
// aside with one line, and the held record is written; its own side file of
// an earlier life is written on.
TEST_F(ResultsFolder, AStrayEntryAtASideFilesNameIsSetAside)
{
    const int64_t glitch = kMarch15 + 3652 * kDay;
    const struct {
        const char* name;
        std::function<void(const std::string& at)> make;
        std::vector<int64_t> heldTimes;
        int setAside;
    } cases[] = {
        {"Fifo", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, {glitch}, 1},
        {"Folder", [](const std::string& at) { ASSERT_EQ(::mkdir(at.c_str(), 0755), 0); }, {glitch}, 1},
        {"DanglingLink", [](const std::string& at) { ASSERT_EQ(::symlink("/nonexistent", at.c_str()), 0); },
         {glitch}, 1},
        {"AnotherTable", [](const std::string& at) { WriteFile(at, "a,b\n1,2\n"); }, {glitch}, 1},
        {"ItsOwn", [&](const std::string& at) { WriteFile(at, Header() + LineAt(glitch - 1)); },
         {glitch - 1, glitch}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("results").c_str(), 0755), 0);
        const std::string held = dir.file("results/held_results_" + std::to_string(glitch) + ".csv");
        c.make(held);
        std::ostringstream out;
        std::ostringstream err;
        CResultsFolder folder(out, err);
        ASSERT_TRUE(folder.open(dir.file("results"), 0)) << folder.error();
        for (int64_t time : {kMarch15 + 1, glitch, kMarch15 + 2}) {
            ASSERT_TRUE(folder.append(RecordAt(time)) && folder.flush()) << folder.error();
        }
        folder.close();
        EXPECT_EQ(RecordTimes(ReadFile(held)), c.heldTimes);
        EXPECT_EQ(RecordTimes(ReadFile(dir.file("results/results_2024-03-15.csv"))),
                  (std::vector<int64_t>{kMarch15 + 1, kMarch15 + 2}));
        EXPECT_EQ(CountOf(err.str(), "set aside as " + held + ".aside1\n"), c.setAside) << err.str();
    }
}

}  // namespace
