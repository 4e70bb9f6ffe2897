// The day rule a restarted recorder goes on from is read off its folder:
// the day file it wrote last (by time, not by name) and that file's last
// whole record.

#include "tools/output_recorder/day_rule_resume.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/output_recorder/result_time.h"

namespace {

constexpr int64_t kMarch15 = 1710460800;  // 2024-03-15 00:00:00 UTC
constexpr int64_t kDay = 86400;

// Builds a day file's text as the recorder writes it: the header, then one line per second given,
// each record zeroed but for its time stamp. An empty list yields the header alone.
std::string Lines(const std::vector<int64_t>& times)
{
    std::string text = ResultCsvHeader() + "\n";
    for (int64_t time : times) {
        CKelvoOutput record{};
        record.m_TimeStamp.tv_sec = time;
        text += ResultCsvLine(record, ResultTimeOf(time)) + "\n";
    }
    return text;
}

struct DayFile {
    std::string name;
    std::string text;
    int64_t modified;  // seconds since the epoch
};

TEST(DayRuleResume, GoesOnFromTheLastRecordOfTheDayFileWrittenLast)
{
    // Each case gives its files with their modification times, the day expected as a YYYYMMDD
    // number and the last filed second. In the first case the newer time wins over the later name;
    // in the second, a header-only file written later is passed over for the one before it.
    const struct {
        const char* name;
        std::vector<DayFile> files;
        long day;  // 0: nothing to go on from
        int64_t second;
    } cases[] = {
        {"TheDayWrittenLastNotTheLatestName",
         {{"results_2034-03-15.csv", Lines({kMarch15 + 3652 * kDay}), 1000},
          {"results_2024-03-15.csv", Lines({kMarch15 + 5, kMarch15 + 6}), 2000}},
         20240315, kMarch15 + 6},
        {"ADayBegunWithItsHeaderAloneSaysNothing",
         {{"results_2024-03-15.csv", Lines({kMarch15 + kDay - 1}), 1000},
          {"results_2024-03-16.csv", Lines({}), 2000}},
         20240315, kMarch15 + kDay - 1},
        {"ATornLastLineIsNotARecord",
         {{"results_2024-03-15.csv", Lines({kMarch15 + 5}) + std::to_string(kMarch15 + 9) + ",0,2024-03", 1000}},
         20240315, kMarch15 + 5},
        {"AnotherTableIsNotItsOwn", {{"results_2024-03-15.csv", "a,b\n1,2\n", 1000}}, 0, 0},
        {"FinishedDaysAloneLeaveAFreshRule", {{"results_2024-03-15.csv.gz", "gzip", 1000}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The day names and the seconds agree only in UTC, so the zone is fixed for each case.
        ScopedTimeZone zone("UTC");
        TempDir dir;
        for (const DayFile& file : c.files) {
            WriteFile(dir.file(file.name), file.text);
            // Both access and modification times are set, because the file written last is picked
            // by its time and not by its name.
            const struct timespec times[2] = {{file.modified, 0}, {file.modified, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, dir.file(file.name).c_str(), times, 0), 0);
        }
        CDayRuleState state;
        std::string source;
        // The call reports success only when it found a record to go on from, which is exactly
        // when a nonzero day is expected.
        EXPECT_EQ(ResumeDayRule(dir.path(), state, source), c.day != 0);
        EXPECT_EQ(state.dayInProgress, c.day);
        EXPECT_EQ(state.lastFiledSecond, c.second);
        EXPECT_EQ(state.candidateRecords, 0);
    }
}

}  // namespace
