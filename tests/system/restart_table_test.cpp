// The real steamgen_service stopped (SIGTERM, as systemctl restart does) or
// killed (SIGKILL) at a record of the plant scenario and started again on the
// same working folder and output folder, while the producer goes on (no
// initial values flag, with or without steamgen_init.dat) or starts anew too
// (its first record asks for steamgen_init.dat). Every result after the
// restart and the day's files at the end are those of a service that never
// stopped, bit for bit; so is what steamgen_review makes of the folder.

#include <signal.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "support/service_life.h"
#include "support/test_support.h"
#include "tools/init_values/init_values_file.h"

namespace {

namespace fs = std::filesystem;

constexpr double kTimeout = 600.0;

std::string InitFileText(const CKelvoInput& record)
{
    return InitValuesText(record.m_TimeStamp.tv_sec, record.m_values);
}

using Files = std::map<std::string, std::string>;  // relative path -> bytes

Files FolderFiles(const std::string& folder, bool currentOnly)
{
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() &&
            (!currentOnly || (name.find(".run") == std::string::npos && name.find(".sgruns") == std::string::npos))) {
            files[name] = ReadFile(entry.path().string());
        }
    }
    return files;
}

// steamgen_review's day tables that merge the runs of a day: the minutes of
// the plot files, the alarm episodes and the report's extremes.
Files ReviewTables(const std::string& folder, const std::string& tables)
{
    fs::remove_all(tables);
    fs::create_directories(tables);
    ChildProcess review(ProgramPath("steamgen_review"), {"--csv", tables, folder});
    EXPECT_TRUE(review.wait(kTimeout));
    EXPECT_EQ(review.exitStatus(), 0) << review.output();
    Files merged;
    for (const auto& entry : FolderFiles(tables, false)) {
        for (const char* table : {"_minutes.csv", "_alarm_episodes.csv", "_extremes.csv"}) {
            if (entry.first.find(table) != std::string::npos) {
                merged.insert(entry);
            }
        }
    }
    return merged;
}

std::string TimeOfDay(const CKelvoInput& record)
{
    const long second = static_cast<long>(record.m_TimeStamp.tv_sec % 86400);
    char text[16];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", second / 3600, second / 60 % 60, second % 60);
    return text;
}

struct Uninterrupted {
    std::map<int64_t, CKelvoOutput> outputs;  // by time stamp
    Files files;
    Files review;
};

enum class InitFile { kNone, kPresent };

class RestartTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_archive = new TempDir();
        ChildProcess synth(ProgramPath("archive_synth"), {"--output", s_archive->path()});
        ASSERT_TRUE(synth.wait(kTimeout));
        ASSERT_EQ(synth.exitStatus(), 0) << synth.output();
        std::string error;
        s_records = ReadArchiveRecords(s_archive->path(), error);
        ASSERT_FALSE(s_records.empty()) << error;
    }
    static void TearDownTestSuite()
    {
        delete s_archive;
        s_archive = nullptr;
        s_records.clear();
    }

    std::size_t at(int day, int hour, int minute) const
    {
        const int64_t time = s_records.front().m_TimeStamp.tv_sec + day * 86400 + hour * 3600 + minute * 60;
        for (std::size_t i = 0; i < s_records.size(); ++i) {
            if (s_records[i].m_TimeStamp.tv_sec >= time) {
                return i;
            }
        }
        return s_records.size();
    }

    std::string out() const { return m_base.file("out"); }
    std::string work() const { return m_base.file("work"); }

    // Empty working and output folders; the initial values file holds the
    // plant at record initRecord, cold, when asked for.
    void freshFolders(InitFile initFile, std::size_t initRecord)
    {
        fs::remove_all(out());
        fs::remove_all(work());
        fs::create_directories(work());
        if (initFile == InitFile::kPresent) {
            WriteFile(work() + "/steamgen_init.dat", InitFileText(s_records.at(initRecord)));
        }
    }

    // The service that never stops, over records [first, last).
    Uninterrupted uninterrupted(InitFile initFile, std::size_t first, std::size_t last)
    {
        freshFolders(initFile, first);
        Uninterrupted result;
        ServiceLife life(ProgramPath("steamgen_service"), work(), out());
        EXPECT_TRUE(life.feed(s_records, first, last, true)) << life.failure();
        EXPECT_TRUE(life.stop(SIGTERM));
        for (const CKelvoOutput& output : life.outputs()) {
            result.outputs[output.m_TimeStamp.tv_sec] = output;
        }
        EXPECT_EQ(result.outputs.size(), last - first - 1) << "the preparation sends nothing";
        result.files = FolderFiles(out(), true);
        result.review = ReviewTables(out(), m_base.file("tables"));
        return result;
    }

    struct Restart {
        std::size_t first;
        std::size_t restart;
        std::size_t last;
        int signal;
        InitFile initFile;
        bool producerAnew;  // the first record after the restart asks for the file
    };

    // Two lives over the records, the restart at c.restart; checks them
    // against the uninterrupted service.
    void expectAsUninterrupted(const Restart& c, const Uninterrupted& reference)
    {
        freshFolders(c.initFile, c.first);
        {
            ServiceLife first(ProgramPath("steamgen_service"), work(), out());
            ASSERT_TRUE(first.feed(s_records, c.first, c.restart, true)) << first.failure();
            ASSERT_TRUE(first.stop(c.signal));
            EXPECT_EQ(first.exitStatus(), c.signal == SIGTERM ? 1 : 128 + SIGKILL) << first.console();
        }
        ServiceLife second(ProgramPath("steamgen_service"), work(), out());
        ASSERT_TRUE(second.feed(s_records, c.restart, c.last, c.producerAnew)) << second.failure();
        ASSERT_TRUE(second.stop(SIGTERM));
        EXPECT_NE(second.console().find("Resumed from the state of "), std::string::npos) << second.console();

        // Every record after the restart has its result, the very one.
        // After a SIGKILL the result of the last record the killed life
        // logged comes first, again: that life may have died before it
        // went out. An orderly stop sent it.
        const std::size_t again = c.signal == SIGKILL ? 1 : 0;
        ASSERT_EQ(second.outputs().size(), c.last - c.restart + again);
        if (again != 0) {
            EXPECT_EQ(second.outputs().front().m_TimeStamp.tv_sec, s_records[c.restart - 1].m_TimeStamp.tv_sec);
        }
        for (const CKelvoOutput& output : second.outputs()) {
            const auto expected = reference.outputs.find(output.m_TimeStamp.tv_sec);
            ASSERT_NE(expected, reference.outputs.end());
            ASSERT_EQ(std::memcmp(&output, &expected->second, sizeof output), 0)
                << "the result of " << output.m_TimeStamp.tv_sec;
        }
        const Files files = FolderFiles(out(), true);
        EXPECT_EQ(files.size(), reference.files.size());
        for (const auto& entry : reference.files) {
            ASSERT_EQ(files.count(entry.first), 1u) << entry.first;
            EXPECT_TRUE(files.at(entry.first) == entry.second) << entry.first << " differs";
        }
        EXPECT_EQ(ReviewTables(out(), m_base.file("tables")), reference.review);
    }

    static TempDir* s_archive;
    static std::vector<CKelvoInput> s_records;
    TempDir m_base;
    ScopedQueueNames m_queues;
};

TempDir* RestartTable::s_archive = nullptr;
std::vector<CKelvoInput> RestartTable::s_records;

// Day 1 from 06:00 (the plant cold) to 20:00 (the heat-up done): the restart
// lands between 14:00 and 16:00, with the thermal history full and the
// lateral alarm of SG 2 standing around 14:40.
TEST_F(RestartTable, ResultsAndFilesAfterARestartAreTheUninterruptedOnes)
{
    const std::size_t first = at(0, 6, 0);
    const std::size_t last = at(0, 20, 0);
    std::mt19937 random(20240314);
    std::uniform_int_distribution<std::size_t> moment(at(0, 14, 0), at(0, 16, 0));
    const Uninterrupted withoutFile = uninterrupted(InitFile::kNone, first, last);
    const Uninterrupted withFile = uninterrupted(InitFile::kPresent, first, last);
    const struct {
        const char* name;
        InitFile initFile;
        bool producerAnew;
    } producers[] = {
        {"the producer goes on, no steamgen_init.dat", InitFile::kNone, false},
        {"the producer goes on, steamgen_init.dat", InitFile::kPresent, false},
        {"the producer starts anew with steamgen_init.dat", InitFile::kPresent, true},
    };
    for (int signal : {SIGTERM, SIGKILL}) {
        for (const auto& producer : producers) {
            const std::size_t restart = moment(random);
            SCOPED_TRACE(testing::Message() << (signal == SIGTERM ? "SIGTERM" : "SIGKILL") << " at "
                                            << TimeOfDay(s_records[restart]) << ", " << producer.name);
            expectAsUninterrupted({first, restart, last, signal, producer.initFile, producer.producerAnew},
                                  producer.initFile == InitFile::kNone ? withoutFile : withFile);
        }
    }
}

// The experiment at full length: the two days of the scenario, the
// service killed at 14:40 of day 1 and the producer started anew with the
// cold 00:00 plant in steamgen_init.dat. The days keep their 2 and 4 alarm
// episodes and only SG 3 row 1 is flagged incorrect, for 20 minutes.
TEST_F(RestartTable, TwoDaysWithAKillAt1440AreTheUninterruptedTwoDays)
{
    const Uninterrupted reference = uninterrupted(InitFile::kPresent, 0, s_records.size());
    expectAsUninterrupted({0, at(0, 14, 40), s_records.size(), SIGKILL, InitFile::kPresent, true}, reference);

    ChildProcess review(ProgramPath("steamgen_review"), {"--short", out()});
    ASSERT_TRUE(review.wait(kTimeout));
    const std::vector<std::string> lines = SplitLines(review.output());
    std::vector<std::string> episodes;
    std::vector<std::string> flagged;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find("Alarm episodes: ") != std::string::npos) {
            episodes.push_back(lines[i].substr(lines[i].find(": ") + 2));
        }
        if (lines[i].find("Rows flagged incorrect") != std::string::npos) {
            flagged.push_back(lines[i].find(": none") != std::string::npos ? "none" : lines.at(i + 1));
        }
    }
    EXPECT_EQ(episodes, (std::vector<std::string>{"2", "4"})) << review.output();
    EXPECT_EQ(flagged, (std::vector<std::string>{"none", "    SG 3 row 1: 08:00:00–08:19:00 (20 plot minutes)"}))
        << review.output();
}

}  // namespace
