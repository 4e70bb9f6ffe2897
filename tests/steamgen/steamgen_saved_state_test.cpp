#include "service/steamgen/steamgen_saved_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "service/steamgen/steamgen_module.h"
#include "support/test_support.h"
#include "tools/archive_synth/archive_synthesizer.h"

namespace {

// The body of the module's state after the first 1560 records of the
// compact plant story: alarms registered and the rotation alarm standing, a
// failed gauge, lost cold-leg temperatures, day charts, report extremes and a
// history of 1559 samples; the module is then destroyed (its files
// finished).
class SavedStateTest : public ::testing::Test {
protected:
    SavedStateTest()
    {
        ScopedEnv zone("TZ", "UTC");
        tzset();
        CReportManager clock;
        CSteamgenModule module({out.path()}, &clock);
        std::string initFolder = out.path() + "/";
        module.SetInitialFilePath(initFolder);
        testing::internal::CaptureStdout();
        for (const CKelvoInput& record : SynthesizedRecords("compact", 1560)) {
            clock.updateCurrentTime(record.m_TimeStamp);
            CKelvoOutput output;
            module.run(record, &output);
        }
        body = module.saveState();
        plotPath = out.path() + "/qrm2_2024_03_14.sgplot";
        testing::internal::GetCapturedStdout();
        tzset();
    }

    // Offset of the first steam generator's history length.
    std::size_t historyOffset() const { return 88 + 4 + plotPath.size() + 8 + 4 + 4 * 26 * 8 + 7 * 8; }

    TempDir out;
    std::string body;
    std::string plotPath;
};

template <typename T>
std::string Patched(std::string bytes, std::size_t at, T value)
{
    std::memcpy(&bytes[at], &value, sizeof value);
    return bytes;
}

TEST_F(SavedStateTest, ABodyReadBackIsWrittenAgainByteForByte)
{
    CSteamgenSavedState state;
    std::string problem;
    ASSERT_TRUE(DecodeSteamgenState(body, state, problem)) << problem;
    EXPECT_TRUE(EncodeSteamgenState(state.info, state.tracking, state.steamgens) == body);

    // The story's state is rich enough to show a field left out.
    ASSERT_EQ(state.info.plotFiles.size(), 1u);
    EXPECT_EQ(state.info.plotFiles[0].path, plotPath);
    // Whole plot moments: the trailer the module wrote at its end follows.
    EXPECT_EQ(ReadFile(plotPath).compare(state.info.plotFiles[0].size, 4, "END\n"), 0);
    ASSERT_EQ(state.steamgens.size(), 4u);
    EXPECT_EQ(state.steamgens[0].m_HotTempHistory.size(), 1559u);
    std::size_t registrations = 0;
    std::size_t standing = 0;
    for (const CSteamgen& steamgen : state.steamgens) {
        for (const CKelvoTaskDayData& dayData : steamgen.m_MovementDayData) {
            const CNagrMCPTaskResult& result = dynamic_cast<const CNagrMCPTaskResult&>(*dayData.m_Result);
            registrations += result.m_Residuals.size();
            for (bool active : result.m_AlarmActive) {
                standing += active ? 1 : 0;
            }
            EXPECT_FALSE(dayData.m_Records.empty());
            EXPECT_EQ(dayData.m_CountParam, 3);
        }
    }
    EXPECT_GT(registrations, 0u);
    EXPECT_GT(standing, 0u);
}

TEST_F(SavedStateTest, DamagedBodiesAreRefusedWithWhatIsWrong)
{
    int64_t dayInProgress = 0;
    std::memcpy(&dayInProgress, body.data() + 32, sizeof dayInProgress);
    const struct {
        const char* name;
        std::string bytes;
        std::string problem;
    } cases[] = {
        {"empty", "", "the body ends early"},
        {"cut short", body.substr(0, body.size() - 3), "the body ends early"},
        {"a byte more", body + "x", "bytes after the last steam generator"},
        {"a second of nanoseconds", Patched<int64_t>(body, 8, 1000000000), "the last record has 1000000000 nanoseconds"},
        // The day rule from byte 32: day, last filed second, candidate day,
        // confirming records, candidate second, records kept out.
        {"a day in progress of month 13", Patched<int64_t>(body, 32, 20121305), "a day in progress of 20121305"},
        // The first record after it once overflowed the distance to it.
        {"an absurd last filed second", Patched<int64_t>(body, 40, std::numeric_limits<int64_t>::min()),
         "a last filed second of -9223372036854775808 for the day in progress " + std::to_string(dayInProgress)},
        {"three confirming records", Patched<int32_t>(body, 56, 3), "a count of 3 confirming records"},
        {"records kept out below zero", Patched<int64_t>(body, 68, -1), "a count of -1 records kept out"},
        {"hour 24", Patched<int32_t>(body, 76, 24), "a snapshot hour of 24"},
        {"a plot second after the day", Patched<int32_t>(body, 80, 86401), "a plot second of 86401"},
        {"more plot files than bytes", Patched<uint32_t>(body, 84, 0xFFFFFFFFu),
         "more plot files (4294967295) than the body holds"},
        {"a history longer than the thermal history", Patched<uint32_t>(body, historyOffset(), 3001),
         "a history of 3001 samples"},
    };
    for (const auto& c : cases) {
        CSteamgenSavedState state;
        std::string problem;
        EXPECT_FALSE(DecodeSteamgenState(c.bytes, state, problem)) << c.name;
        EXPECT_EQ(problem, c.problem) << c.name;
    }
}

}  // namespace
