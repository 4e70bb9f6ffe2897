/*
 * Tests four parts of the steam generator selection: splitting a record into one CSteamgenInput
 * per steam generator, the mean that skips missing values, the reader of the initial values file,
 * and CSGSelection, which takes references in prepare and then yields movements, means and per-row
 * jump flags from preprocess or selectMovement. The helpers build records in which every channel
 * holds its own value, so a value read from the wrong channel or reference shows at once. prepare
 * must come before preprocess or selectMovement for a steam generator; one that was never prepared
 * makes both throw std::out_of_range. A CSGSelection keeps its references and jump tracking
 * between calls, so each test either reuses one object on purpose or starts from a fresh one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_input.h"
#include "service/steamgen/steamgen_internal_definitions.h"
#include "service/steamgen/steamgen_selection.h"
#include "service/steamgen/steamgen_selection_internal.h"
#include "support/test_support.h"
#include "tools/init_values/init_values_file.h"

namespace {

using Correctness = std::vector<uint32_t>;
// One entry per sensor row of a steam generator: 1 means the row is sound, 0 means jump tracking
// flagged it. Gauge position g belongs to row g % 2.
const Correctness kBothRowsSound = {1, 1};

// Each kind of channel sits in one contiguous block, with a fixed count per steam generator. For
// example, gauge 3 of steam generator 2 is kGaugeChannelStart + 2 * kGaugesPerSteamgen + 3.
int GaugeChannel(int sg, int j) { return kGaugeChannelStart + kGaugesPerSteamgen * sg + j; }
int HotChannel(int sg, int j) { return kHotLegChannelStart + kTemperaturesPerLeg * sg + j; }
int ColdChannel(int sg, int j) { return kColdLegChannelStart + kTemperaturesPerLeg * sg + j; }
int PumpChannel(int sg, int j) { return kPumpGaugeChannelStart + kGaugesPerPump * sg + j; }

// A complete record whose every channel holds its own value, so that a value
// read from the wrong channel shows.
CKelvoInput CompleteRecord(double offset = 0.0)
{
    // Zeroing the whole struct, padding included, lets later tests compare records with memcmp. It
    // also leaves tv_nsec and m_readInitValueFromFile at 0.
    CKelvoInput input;
    std::memset(&input, 0, sizeof input);
    input.m_TimeStamp.tv_sec = 1700000000;
    for (int channel = 0; channel < kChannelCount; ++channel) {
        // Channel 3 holds 30.5, or 30.75 with offset 0.25. The offset shifts every channel by the
        // same amount, so a record compared against CompleteRecord() moves by exactly the offset:
        // CompleteRecord(1.0) gives a movement of 1.0 on every gauge.
        input.m_values[channel] = 10.0 * channel + 0.5 + offset;
    }
    return input;
}

std::vector<double> Channels(const CKelvoInput& input, int first, int count)
{
    // Copies count consecutive channel values, starting at first, in the form a converted series
    // is expected to take.
    return std::vector<double>(input.m_values + first, input.m_values + first + count);
}

double MeanOfChannels(const CKelvoInput& input, int first, int count)
{
    // A plain mean with no skipping of missing values. Callers only pass complete six-channel
    // ranges, so count is never zero.
    double sum = 0.0;
    for (int channel = first; channel < first + count; ++channel) {
        sum += input.m_values[channel];
    }
    return sum / count;
}

}  // namespace

// ---------------------------------------------------------------------------
// Splitting the record per steam generator

TEST(SteamgenInputConversion, CompleteRecordFillsEverySeriesFromItsChannels)
{
    const CKelvoInput input = CompleteRecord();
    // The split always yields one record per steam generator, and index gives its position from 0
    // to 3.
    const std::vector<CSteamgenInput> split = KelvoInput2SteamgenInput(input);
    ASSERT_EQ(split.size(), 4u);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenInput& r = split[sg];
        EXPECT_EQ(r.index, sg);
        EXPECT_FALSE(r.isNaN);
        EXPECT_EQ(r.displacement, Channels(input, GaugeChannel(sg, 0), 8));
        EXPECT_EQ(r.pump_displacement, Channels(input, PumpChannel(sg, 0), 2));
        EXPECT_EQ(r.temperature_hot, Channels(input, HotChannel(sg, 0), 6));
        EXPECT_EQ(r.temperature_cold, Channels(input, ColdChannel(sg, 0), 6));
        // The shared pressure channel is copied into every steam generator's record as a
        // one-element series.
        EXPECT_EQ(r.pressure_1, std::vector<double>{input.m_values[kPressureChannel]});
    }
}

TEST(SteamgenInputConversion, AllChannelsMissingGivesFourEmptyUnusableRecords)
{
    CKelvoInput input = CompleteRecord();
    // g_MissingValue is NaN here: the conversion carries it as NaN, and get_mean treats it as
    // missing.
    for (double& value : input.m_values) {
        value = g_MissingValue;
    }
    const std::vector<CSteamgenInput> split = KelvoInput2SteamgenInput(input);
    ASSERT_EQ(split.size(), 4u);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        EXPECT_EQ(split[sg].index, sg);
        // With every channel missing, each steam generator is unusable and none of its series
        // holds any value.
        EXPECT_TRUE(split[sg].isNaN);
        EXPECT_TRUE(split[sg].displacement.empty());
        EXPECT_TRUE(split[sg].pump_displacement.empty());
        EXPECT_TRUE(split[sg].temperature_hot.empty());
        EXPECT_TRUE(split[sg].temperature_cold.empty());
        EXPECT_TRUE(split[sg].pressure_1.empty());
    }
}

TEST(SteamgenInputConversion, MissingGaugeStopsTheSeriesOfItsSteamgenOnly)
{
    CKelvoInput input = CompleteRecord();
    input.m_values[18] = g_MissingValue;  // gauge 3 of SG 3
    const std::vector<CSteamgenInput> split = KelvoInput2SteamgenInput(input);
    ASSERT_EQ(split.size(), 4u);
    // The broken steam generator keeps the two gauge readings before the missing one and nothing
    // after them, and all its other series stay empty. Conversion of that steam generator stops at
    // its first missing gauge.
    const CSteamgenInput& broken = split[2];
    EXPECT_TRUE(broken.isNaN);
    EXPECT_EQ(broken.displacement, Channels(input, 16, 2));
    EXPECT_TRUE(broken.pump_displacement.empty());
    EXPECT_TRUE(broken.temperature_hot.empty());
    EXPECT_TRUE(broken.temperature_cold.empty());
    EXPECT_TRUE(broken.pressure_1.empty());
    // A missing gauge affects only its own steam generator.
    for (int sg : {0, 1, 3}) {
        EXPECT_FALSE(split[sg].isNaN) << "sg " << sg;
        EXPECT_EQ(split[sg].displacement.size(), 8u);
        EXPECT_EQ(split[sg].pressure_1.size(), 1u);
    }
}

TEST(SteamgenInputConversion, MissingPressureMakesEverySteamgenUnusableButKeepsItsSeries)
{
    CKelvoInput input = CompleteRecord();
    // A missing pressure marks every steam generator unusable, yet each keeps full gauge, pump and
    // temperature series and only pressure_1 is empty. Pressure is therefore checked after the
    // other series are filled.
    input.m_values[kPressureChannel] = g_MissingValue;
    const std::vector<CSteamgenInput> split = KelvoInput2SteamgenInput(input);
    ASSERT_EQ(split.size(), 4u);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        EXPECT_TRUE(split[sg].isNaN);
        EXPECT_EQ(split[sg].displacement, Channels(input, GaugeChannel(sg, 0), 8));
        EXPECT_EQ(split[sg].pump_displacement.size(), 2u);
        EXPECT_EQ(split[sg].temperature_hot.size(), 6u);
        EXPECT_EQ(split[sg].temperature_cold.size(), 6u);
        EXPECT_TRUE(split[sg].pressure_1.empty());
    }
}

TEST(SteamgenInputConversion, MissingPumpGaugeOrTemperatureIsCarriedAsNaN)
{
    CKelvoInput input = CompleteRecord();
    // Unlike a gauge, a missing pump gauge or temperature neither truncates its series nor makes
    // the steam generator unusable. The NaN stays in its slot, so the lengths remain 2 and 6.
    input.m_values[PumpChannel(1, 1)] = g_MissingValue;
    input.m_values[HotChannel(1, 4)] = g_MissingValue;
    input.m_values[ColdChannel(1, 0)] = g_MissingValue;
    const CSteamgenInput r = KelvoInput2SteamgenInput(input)[1];
    EXPECT_FALSE(r.isNaN);
    ASSERT_EQ(r.pump_displacement.size(), 2u);
    EXPECT_EQ(r.pump_displacement[0], input.m_values[PumpChannel(1, 0)]);
    EXPECT_TRUE(std::isnan(r.pump_displacement[1]));
    ASSERT_EQ(r.temperature_hot.size(), 6u);
    EXPECT_TRUE(std::isnan(r.temperature_hot[4]));
    ASSERT_EQ(r.temperature_cold.size(), 6u);
    EXPECT_TRUE(std::isnan(r.temperature_cold[0]));
}

// ---------------------------------------------------------------------------
// Means with missing values skipped

TEST(SteamgenMean, SkipsMissingValuesAndFailsWithoutAnyNumber)
{
    const double nan = g_MissingValue;
    const struct {
        const char* name;
        std::vector<double> values;
        int result;
        double mean;
    } cases[] = {
        {"empty", {}, -1, 0.0},
        {"all missing", {nan, nan, nan}, -1, 0.0},
        {"three of six missing", {nan, 281.0, nan, 283.0, 285.0, nan}, 0, 283.0},
        {"one value", {-4.25}, 0, -4.25},
    };
    for (const auto& c : cases) {
        // The sentinel shows whether get_mean wrote its output. On failure it must stay -777.
        double mean = -777.0;
        EXPECT_EQ(get_mean(c.values, mean), c.result) << c.name;
        EXPECT_EQ(mean, c.result == 0 ? c.mean : -777.0) << c.name << ": output untouched on failure";
    }
}

// ---------------------------------------------------------------------------
// Initial values file

namespace {

// A file whose line 1 is the time stamp and whose value line i holds 1.5 i.
std::string InitFileText(int valueLines, const std::map<int, std::string>& overrides = {},
                         bool finalLineFeed = true)
{
    std::string text = "1712345678\n";
    for (int i = 0; i < valueLines; ++i) {
        auto it = overrides.find(i);
        // An override replaces the whole text of value line i. An empty override leaves a blank
        // line.
        text += it != overrides.end() ? it->second : std::to_string(1.5 * i);
        // Without a final line feed, the last value line ends the text directly.
        if (i + 1 < valueLines || finalLineFeed) {
            text += "\n";
        }
    }
    return text;
}

// A record holding values that the reader must clear.
CKelvoInput DirtyRecord(int64_t flag)
{
    // The offset 3.0 makes every channel differ from the 1.5 * channel the file holds. The nonzero
    // tv_nsec must be cleared by a successful read, and the flag must come through unchanged.
    CKelvoInput input = CompleteRecord(3.0);
    input.m_TimeStamp.tv_nsec = 123;
    input.m_readInitValueFromFile = flag;
    return input;
}

}  // namespace

TEST(SteamgenInitFile, ReadsACompleteFileOrLeavesTheRecordAndSaysWhatIsMissing)
{
    const double nan = g_MissingValue;
    const struct {
        const char* name;
        std::string text;
        std::string problem;  // empty: the file is complete
        int64_t seconds;
        std::map<int, double> special;  // channels not holding 1.5 * channel
    } cases[] = {
        {"exactly 90 lines", InitFileText(89), "", 1712345678, {}},
        {"90 lines without final line feed", InitFileText(89, {}, false), "", 1712345678, {}},
        {"95 lines", InitFileText(94, {{89, "9999"}, {93, "nan"}}), "", 1712345678, {}},
        {"nan line", InitFileText(89, {{7, "nan"}}), "", 1712345678, {{7, nan}}},
        {"number then text", InitFileText(89, {{10, " -12.75mm"}}), "", 1712345678, {{10, -12.75}}},
        {"time stamp with text", "  -42 s\n" + InitFileText(89).substr(11), "", -42, {}},
        {"50 lines", InitFileText(49), "49 of 89 values, the file ends at line 50", 0, {}},
        {"89 lines", InitFileText(88), "88 of 89 values, the file ends at line 89", 0, {}},
        {"time line only", InitFileText(0), "0 of 89 values, the file ends at line 1", 0, {}},
        {"empty", "", "the file is empty", 0, {}},
        {"letters", InitFileText(89, {{8, "abc"}}), "line 10 holds no number", 0, {}},
        {"empty value line", InitFileText(89, {{9, ""}}), "line 11 holds no number", 0, {}},
        {"time stamp of letters", "x1\n" + InitFileText(89).substr(11), "line 1 holds no time stamp", 0, {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The reader must not touch m_readInitValueFromFile, whatever its value.
        for (int64_t flag : {0, 1, 7}) {
            const std::string path = dir.file("init.dat");
            WriteFile(path, c.text);
            const CKelvoInput before = DirtyRecord(flag);
            CKelvoInput input = before;
            std::string problem;
            // ReadInitValue returns true exactly when it reports no problem.
            EXPECT_EQ(ReadInitValue(path, input, &problem), c.problem.empty()) << c.name;
            EXPECT_EQ(problem, c.problem) << c.name;
            EXPECT_EQ(input.m_readInitValueFromFile, flag) << c.name;
            if (!c.problem.empty()) {
                // On any failure the record must be byte-identical to the one passed in: no
                // channel is half-filled and the stamp is not taken.
                EXPECT_EQ(std::memcmp(&input, &before, sizeof input), 0) << c.name << ": the record must not change";
                continue;
            }
            EXPECT_EQ(input.m_TimeStamp.tv_sec, c.seconds) << c.name;
            // A successful read replaces the whole time stamp, so the nanoseconds become 0.
            EXPECT_EQ(input.m_TimeStamp.tv_nsec, 0) << c.name;
            for (int channel = 0; channel < kChannelCount; ++channel) {
                auto it = c.special.find(channel);
                const double expected = it != c.special.end() ? it->second : 1.5 * channel;
                // NaN never compares equal, so a "nan" line is checked with isnan.
                if (std::isnan(expected)) {
                    EXPECT_TRUE(std::isnan(input.m_values[channel])) << c.name << " channel " << channel;
                } else {
                    EXPECT_EQ(input.m_values[channel], expected) << c.name << " channel " << channel;
                }
            }
        }
    }
}

TEST(SteamgenInitFile, UnopenableFileLeavesTheRecord)
{
    TempDir dir;
    const CKelvoInput before = DirtyRecord(1);
    CKelvoInput input = before;
    std::string problem;
    // A file that cannot be opened gets its own message, and the record stays unchanged.
    EXPECT_FALSE(ReadInitValue(dir.file("absent.dat"), input, &problem));
    EXPECT_EQ(problem, "the file cannot be opened");
    EXPECT_EQ(std::memcmp(&input, &before, sizeof input), 0);
}

// ---------------------------------------------------------------------------
// Preparation

namespace {

class SelectionTest : public ::testing::Test {
protected:
    // Runs prepare with standard output captured.
    int Prepare(const CKelvoInput& input, CSteamgenIinitialData& initial)
    {
        // Standard output is captured so a test can compare prepare's messages exactly. console
        // holds only the output of the latest call.
        testing::internal::CaptureStdout();
        const int result = selection.prepare(input, initial);
        console = testing::internal::GetCapturedStdout();
        return result;
    }

    std::vector<CSteamgenPreprocessed> Preprocess(const CKelvoInput& input)
    {
        testing::internal::CaptureStdout();
        std::vector<CSteamgenPreprocessed> result = selection.preprocess(input);
        console = testing::internal::GetCapturedStdout();
        return result;
    }

    // One selection serves every call in a test, so references and jump tracking carry over from
    // call to call.
    CSGSelection selection;
    std::string console;
};

void ExpectInitialMeansOf(const CKelvoInput& source, const CSteamgenIinitialData& initial)
{
    // The initial means hold one entry per steam generator that was prepared, so four after a full
    // preparation.
    ASSERT_EQ(initial.mean_temperature_hot.size(), 4u);
    ASSERT_EQ(initial.mean_temperature_cold.size(), 4u);
    ASSERT_EQ(initial.mean_pressure.size(), 4u);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        EXPECT_DOUBLE_EQ(initial.mean_temperature_hot[sg], MeanOfChannels(source, HotChannel(sg, 0), 6));
        EXPECT_DOUBLE_EQ(initial.mean_temperature_cold[sg], MeanOfChannels(source, ColdChannel(sg, 0), 6));
        // The pressure "mean" is the single shared pressure channel.
        EXPECT_EQ(initial.mean_pressure[sg], source.m_values[kPressureChannel]);
    }
}

// Every movement of every SG is the reading of `now` minus that of `reference`.
void ExpectMovementsAgainst(const std::vector<CSteamgenPreprocessed>& out, const CKelvoInput& now,
                            const CKelvoInput& reference)
{
    ASSERT_EQ(out.size(), 4u);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        ASSERT_EQ(out[sg].movement.size(), 8u) << "sg " << sg;
        for (int j = 0; j < 8; ++j) {
            const int channel = GaugeChannel(sg, j);
            // A movement is the reading minus the reference taken from the same channel.
            EXPECT_EQ(out[sg].movement[j], now.m_values[channel] - reference.m_values[channel]);
        }
        ASSERT_EQ(out[sg].pump_movement.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const int channel = PumpChannel(sg, k);
            EXPECT_EQ(out[sg].pump_movement[k], now.m_values[channel] - reference.m_values[channel]);
        }
    }
}

}  // namespace

TEST(SteamgenSelectionPath, InitFileNameIsRelativeUntilAFolderIsPrefixed)
{
    CSGSelection selection;
    // By default the file name has no folder. set_InitFilePath replaces the whole path, so a
    // folder is added by prefixing it to the current name.
    EXPECT_EQ(selection.get_InitFilePath(), "steamgen_init.dat");
    selection.set_InitFilePath("/data/" + selection.get_InitFilePath());
    EXPECT_EQ(selection.get_InitFilePath(), "/data/steamgen_init.dat");
}

TEST_F(SelectionTest, PrepareFromLiveRecordTakesReferencesAndMeans)
{
    CKelvoInput input = CompleteRecord();
    // With three of six hot temperatures missing on steam generator 2, preparation still succeeds
    // without a message, and the mean is taken over the remaining three.
    input.m_values[HotChannel(2, 0)] = g_MissingValue;
    input.m_values[HotChannel(2, 3)] = g_MissingValue;
    input.m_values[HotChannel(2, 5)] = g_MissingValue;
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(input, initial), 0);
    EXPECT_EQ(console, "");
    ASSERT_EQ(initial.mean_temperature_hot.size(), 4u);
    EXPECT_DOUBLE_EQ(initial.mean_temperature_hot[2],
                     (input.m_values[HotChannel(2, 1)] + input.m_values[HotChannel(2, 2)] +
                      input.m_values[HotChannel(2, 4)]) / 3);

    // Every channel is 0.25 above the prepared record, so every movement is 0.25 and no jump
    // appears.
    const CKelvoInput later = CompleteRecord(0.25);
    const std::vector<CSteamgenPreprocessed> out = Preprocess(later);
    EXPECT_EQ(console, "");
    ExpectMovementsAgainst(out, later, input);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        EXPECT_EQ(out[sg].index, sg);
        EXPECT_FALSE(out[sg].isNaN);
        EXPECT_EQ(out[sg].displacement, Channels(later, GaugeChannel(sg, 0), 8));
        EXPECT_EQ(out[sg].pump_displacement, Channels(later, PumpChannel(sg, 0), 2));
        EXPECT_DOUBLE_EQ(out[sg].mean_temperature_hot, MeanOfChannels(later, HotChannel(sg, 0), 6));
        EXPECT_DOUBLE_EQ(out[sg].mean_temperature_cold, MeanOfChannels(later, ColdChannel(sg, 0), 6));
        EXPECT_EQ(out[sg].mean_pressure, later.m_values[kPressureChannel]);
        EXPECT_EQ(out[sg].selection_correctness, kBothRowsSound);
    }
}

TEST_F(SelectionTest, PrepareReadsTheInitFileIntoAPrivateCopy)
{
    TempDir dir;
    const std::string path = dir.file("steamgen_init.dat");
    WriteFile(path, InitFileText(89));
    CKelvoInput fromFile;
    // Reading the file directly gives the values prepare is expected to take as references.
    ASSERT_TRUE(ReadInitValue(path, fromFile));
    selection.set_InitFilePath(path);

    CKelvoInput live = CompleteRecord();
    // A flag of 1 makes prepare consult the initial values file.
    live.m_readInitValueFromFile = 1;
    // A copy to prove that prepare reads the file into its own record and leaves the caller's
    // untouched.
    const CKelvoInput untouched = live;
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(live, initial), 0);
    EXPECT_EQ(console, "Read initial value from file " + path + "\n");
    EXPECT_EQ(std::memcmp(&live, &untouched, sizeof live), 0) << "the caller's record must not change";
    ExpectInitialMeansOf(fromFile, initial);
    // Movements are the live readings minus the file's values, so the references came from the
    // file.
    ExpectMovementsAgainst(Preprocess(live), live, fromFile);
}

// A file that is not a whole plant state is reported and ignored: a
// truncated file once prepared from zeros and the day's report listed 24
// false alarms instead of 2.
TEST_F(SelectionTest, IncompleteInitFileIsReportedAndTheLiveRecordUsed)
{
    const struct {
        const char* name;
        std::string text;
        const char* problem;
    } cases[] = {
        {"short", InitFileText(49), "49 of 89 values, the file ends at line 50"},
        {"empty", "", "the file is empty"},
        {"garbage line", InitFileText(89, {{20, "n/a"}}), "line 22 holds no number"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.file("steamgen_init.dat");
        WriteFile(path, c.text);
        // Starting each case from a default selection keeps references and tracking from an
        // earlier case from leaking in.
        CSGSelection fresh;
        selection = fresh;
        selection.set_InitFilePath(path);
        CKelvoInput live = CompleteRecord();
        live.m_readInitValueFromFile = 1;
        CSteamgenIinitialData initial;
        // An incomplete file does not fail prepare: the problem is printed with the reader's own
        // wording, and the live record serves instead.
        ASSERT_EQ(Prepare(live, initial), 0) << c.name;
        EXPECT_EQ(console, "Initial values file " + path + ": " + c.problem +
                               "; references taken from the live record\n")
            << c.name;
        ExpectInitialMeansOf(live, initial);
        // With the live record as its own reference, every movement is zero.
        ExpectMovementsAgainst(Preprocess(live), live, live);
    }
}

TEST_F(SelectionTest, PrepareWithoutInitFileReportsItAndUsesTheLiveRecord)
{
    TempDir dir;
    // The folder does not exist, so opening fails and a different message is printed. prepare
    // still falls back to the live record and returns 0.
    const std::string path = dir.file("absent/steamgen_init.dat");
    selection.set_InitFilePath(path);
    CKelvoInput live = CompleteRecord();
    live.m_readInitValueFromFile = 1;
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(live, initial), 0);
    EXPECT_EQ(console, "Error open file " + path + "\n");
    ExpectInitialMeansOf(live, initial);
    ExpectMovementsAgainst(Preprocess(live), live, live);
}

TEST_F(SelectionTest, OnlyFlagValueOneConsultsTheInitFile)
{
    TempDir dir;
    selection.set_InitFilePath(dir.file("absent.dat"));
    // Any flag other than 1, including 2 and -1, skips the file entirely, so even an absent file
    // prints nothing.
    for (int64_t flag : {0, 2, -1}) {
        CKelvoInput live = CompleteRecord();
        live.m_readInitValueFromFile = flag;
        CSteamgenIinitialData initial;
        EXPECT_EQ(Prepare(live, initial), 0);
        EXPECT_EQ(console, "") << "flag " << flag;
    }
}

TEST_F(SelectionTest, PrepareFailingOnSteamgen4LeavesSteamgens1To3Prepared)
{
    const CKelvoInput input = CompleteRecord();
    CKelvoInput broken = input;
    // Only steam generator index 3 has a missing gauge.
    broken.m_values[GaugeChannel(3, 0)] = g_MissingValue;
    CSteamgenIinitialData initial;
    // prepare stops at the first unusable steam generator and returns kInputIncomplete. Steam
    // generators 0 to 2 were already prepared, so each means vector holds three entries. The
    // message gives the zero-based index.
    EXPECT_EQ(Prepare(broken, initial), CSGSelection::kInputIncomplete);
    EXPECT_EQ(CSGSelection::kInputIncomplete, 65535);
    EXPECT_EQ(console, "NaN detected in input for steamgen #3 input_sg.isNaN \n");
    EXPECT_EQ(initial.mean_temperature_hot.size(), 3u);
    EXPECT_EQ(initial.mean_temperature_cold.size(), 3u);
    EXPECT_EQ(initial.mean_pressure.size(), 3u);

    const CKelvoInput later = CompleteRecord(1.0);
    for (int sg = 0; sg < 3; ++sg) {
        // The prepared steam generators work: the later record is 1.0 above the references on
        // every gauge.
        const std::vector<double> movement = selection.selectMovement(sg, Channels(later, GaugeChannel(sg, 0), 8));
        EXPECT_EQ(movement, std::vector<double>(8, 1.0)) << "sg " << sg;
    }
    // Steam generator 3 has no references, so selectMovement throws. preprocess throws too,
    // because it visits every steam generator.
    EXPECT_THROW(selection.selectMovement(3, Channels(later, GaugeChannel(3, 0), 8)), std::out_of_range);
    EXPECT_THROW(selection.preprocess(later), std::out_of_range);
}

TEST_F(SelectionTest, PrepareFailingOnAMeanKeepsTheNewPumpReferencesOfThatSteamgen)
{
    const CKelvoInput first = CompleteRecord();
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(first, initial), 0);

    CKelvoInput second = CompleteRecord(2.0);
    for (int j = 0; j < kTemperaturesPerLeg; ++j) {
        second.m_values[HotChannel(2, j)] = g_MissingValue;
    }
    CSteamgenIinitialData again;
    // The second preparation fails at steam generator 2, whose hot temperatures are all missing,
    // after 0 and 1 were prepared again. The means therefore hold two entries.
    EXPECT_EQ(Prepare(second, again), CSGSelection::kInputIncomplete);
    EXPECT_EQ(console, "All values in input_sg.temperature_hot for sg #2 are NaN, skipping\n");
    EXPECT_EQ(again.mean_temperature_hot.size(), 2u);
    EXPECT_EQ(again.mean_temperature_cold.size(), 2u);
    EXPECT_EQ(again.mean_pressure.size(), 2u);

    const CKelvoInput now = CompleteRecord(2.0);
    const std::vector<CSteamgenPreprocessed> out = Preprocess(now);
    ASSERT_EQ(out.size(), 4u);
    // Steam generator 1 took the second record as its references. Steam generator 2 shows the
    // order inside prepare: its pump references were replaced before the hot mean failed, while
    // its gauge references still come from the first record, 2.0 below. Steam generator 3 was
    // never reached.
    EXPECT_EQ(out[1].movement, std::vector<double>(8, 0.0)) << "SG 1 prepared afresh";
    EXPECT_EQ(out[2].movement, std::vector<double>(8, 2.0)) << "SG 2 keeps its old gauge references";
    EXPECT_EQ(out[2].pump_movement, std::vector<double>(2, 0.0)) << "SG 2 took the new pump references";
    EXPECT_EQ(out[3].movement, std::vector<double>(8, 2.0)) << "SG 3 untouched";
}

TEST_F(SelectionTest, MissingPressureFailsPreparationAtTheFirstSteamgen)
{
    CKelvoInput input = CompleteRecord();
    input.m_values[kPressureChannel] = g_MissingValue;
    CSteamgenIinitialData initial;
    EXPECT_EQ(Prepare(input, initial), CSGSelection::kInputIncomplete);
    EXPECT_EQ(console, "NaN detected in input for steamgen #0 input_sg.isNaN \n");
    // The pressure check fails on the first steam generator before any mean is stored.
    EXPECT_TRUE(initial.mean_temperature_hot.empty());
}

TEST_F(SelectionTest, SecondPreparationReplacesReferencesAndClearsJumpTracking)
{
    const CKelvoInput first = CompleteRecord();
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(first, initial), 0);
    CKelvoInput jumped = first;
    jumped.m_values[GaugeChannel(1, 0)] += 5.0;
    // A +5 change on gauge 0 flags row 0.
    ASSERT_EQ(Preprocess(jumped)[1].selection_correctness, (Correctness{0, 1}));

    const CKelvoInput second = CompleteRecord(4.0);
    CSteamgenIinitialData secondInitial;
    ASSERT_EQ(Prepare(second, secondInitial), 0);
    ExpectInitialMeansOf(second, secondInitial);
    const std::vector<CSteamgenPreprocessed> out = Preprocess(second);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        // The second preparation replaced every reference, so movements are zero. It also cleared
        // the jump tracking, so the earlier flag is gone.
        EXPECT_EQ(out[sg].movement, std::vector<double>(8, 0.0)) << "sg " << sg;
        EXPECT_EQ(out[sg].selection_correctness, kBothRowsSound) << "sg " << sg;
    }
}

// ---------------------------------------------------------------------------
// Preparation from the initial values file while the plant has moved

namespace {

void WriteInitFile(const std::string& path, const CKelvoInput& record)
{
    // Writes the record's seconds and channel values in the initial values file format, so a test
    // can control exactly what prepare reads.
    WriteFile(path, InitValuesText(record.m_TimeStamp.tv_sec, record.m_values));
}

}  // namespace

// The file holds the cold plant; the live record is the hot plant, every gauge
// 5 mm away from it. A tracking restarted from a previous movement of zero
// counted those 5 mm as a jump at the next step and flagged every row until
// the end of the run.
TEST_F(SelectionTest, ReferencesFromTheFileContinueTheJumpTrackingOfAMovedPlant)
{
    TempDir dir;
    const std::string path = dir.file("steamgen_init.dat");
    const CKelvoInput cold = CompleteRecord();
    WriteInitFile(path, cold);
    selection.set_InitFilePath(path);
    CKelvoInput hot = cold;
    // The gauge blocks of the four steam generators are contiguous, so this range shifts every
    // gauge of every steam generator by 5.
    for (int channel = GaugeChannel(0, 0); channel < GaugeChannel(4, 0); ++channel) {
        hot.m_values[channel] += 5.0;
    }
    hot.m_readInitValueFromFile = 1;

    // First preparation, and a re-preparation from the same file after SG 1
    // gauge 2 jumped by +3 (its row is rightly flagged): the same file
    // changes nothing, the jump stays counted and no new one appears.
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(hot, initial), 0);
    CKelvoInput jumped = hot;
    // The flag is cleared for the preprocess steps and set again below only to re-prepare from the
    // file.
    jumped.m_readInitValueFromFile = 0;
    jumped.m_values[GaugeChannel(1, 2)] += 3.0;
    for (const CKelvoInput* record : {&hot, &jumped}) {
        const std::vector<CSteamgenPreprocessed> out = Preprocess(*record);
        EXPECT_EQ(out[0].selection_correctness, kBothRowsSound);
        // Movements are 5 against the cold references, yet the rows are sound: tracking started
        // from the movement measured against the file, not from zero.
        EXPECT_EQ(out[0].movement, std::vector<double>(8, 5.0));
    }
    const CSGSelection::CTracking before = selection.get_Tracking();
    jumped.m_readInitValueFromFile = 1;
    // Re-preparing from an unchanged file leaves previousMovement and jumpSum as they were.
    ASSERT_EQ(Prepare(jumped, initial), 0);
    const CSGSelection::CTracking after = selection.get_Tracking();
    EXPECT_EQ(after.previousMovement, before.previousMovement);
    EXPECT_EQ(after.jumpSum, before.jumpSum);
    std::vector<CSteamgenPreprocessed> out = Preprocess(jumped);
    // Gauge 2 has an even position, so the +3 jump still flags row 0 of steam generator 1.
    EXPECT_EQ(out[1].selection_correctness, (Correctness{0, 1}));
    for (int sg : {0, 2, 3}) {
        EXPECT_EQ(out[sg].selection_correctness, kBothRowsSound) << "sg " << sg;
    }

    // A file that gives SG 1 gauge 2 another reference restarts that gauge
    // alone, from the record's movement against it: the row is sound again
    // and the next step sees no jump.
    CKelvoInput edited = cold;
    edited.m_values[GaugeChannel(1, 2)] += 1.0;
    WriteInitFile(path, edited);
    ASSERT_EQ(Prepare(jumped, initial), 0);
    // Only the gauge whose reference changed in the file is restarted. The jumpSum of steam
    // generator 1 is back at zero on all eight gauges.
    EXPECT_EQ(selection.get_Tracking().jumpSum[1], std::vector<double>(8, 0.0));
    out = Preprocess(jumped);
    EXPECT_EQ(out[1].selection_correctness, kBothRowsSound);
    // The reading is cold + 5 + 3 and the new reference is cold + 1, so the movement is 7.
    EXPECT_EQ(out[1].movement.at(2), 7.0);
}

// Where the plant still stands where the file says (a cold start), the
// tracking starts from zero, exactly as from the live record.
TEST_F(SelectionTest, ReferencesFromTheFileOfAnUnmovedPlantStartTheTrackingFromZero)
{
    TempDir dir;
    const std::string path = dir.file("steamgen_init.dat");
    CKelvoInput live = CompleteRecord();
    WriteInitFile(path, live);
    selection.set_InitFilePath(path);
    live.m_readInitValueFromFile = 1;
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(live, initial), 0);
    CSGSelection fromLive;
    CSteamgenIinitialData ignored;
    live.m_readInitValueFromFile = 0;
    // A second selection prepared straight from the live record gives the tracking state expected
    // from a cold start.
    ASSERT_EQ(fromLive.prepare(live, ignored), 0);
    const CSGSelection::CTracking tracking = selection.get_Tracking();
    const CSGSelection::CTracking expected = fromLive.get_Tracking();
    EXPECT_EQ(tracking.previousMovement, expected.previousMovement);
    EXPECT_EQ(tracking.jumpSum, expected.jumpSum);
    EXPECT_EQ(tracking.referenceDisplacement, expected.referenceDisplacement);
}

// ---------------------------------------------------------------------------
// Jump tracking

namespace {

struct JumpStep {
    double movement;          // the gauge's reading minus its reference
    Correctness correctness;  // expected after this step
};

struct JumpCase {
    const char* name;
    int gauge;
    std::vector<JumpStep> steps;
};

// Step i moves by perStep * i, so each step changes by only perStep. After 20 steps the drift
// totals 30 with both rows still sound: only per-step changes count as jumps.
std::vector<JumpStep> SteadyDrift(double perStep, int steps)
{
    std::vector<JumpStep> result;
    for (int i = 1; i <= steps; ++i) {
        result.push_back({perStep * i, kBothRowsSound});
    }
    return result;
}

}  // namespace

TEST_F(SelectionTest, JumpTrackingFollowsTheNetJumpOfEachGauge)
{
    const Correctness row0Jumped = {0, 1};
    const Correctness row1Jumped = {1, 0};
    // From a zero sum, a change must exceed 2.0 to be counted ("change of exactly 2.0" never
    // flags). Once the sum is nonzero, smaller changes are added as well: 0.02 is, 0.005 is not. A
    // row stays flagged while the net sum is above 2.0: 1.99 clears it, 2.005 does not. A return
    // of -2.0 after a 2.5 jump leaves 0.5 and clears the row.
    const std::vector<JumpCase> cases = {
        {"+3 jump and back", 2, {{3.0, row0Jumped}, {3.0, row0Jumped}, {0.0, kBothRowsSound}}},
        {"-3 jump at an odd position", 5, {{-3.0, row1Jumped}, {-3.5, row1Jumped}}},
        {"steady 1.5 drift", 4, SteadyDrift(1.5, 20)},
        {"steady 1.5 drift downwards", 3, SteadyDrift(-1.5, 20)},
        // With the sum at 2.5 a change of 0.02 is added (2.48), so the
        // following -0.49 brings the sum to 1.99 and the row back.
        {"sum 2.5, change 0.02 counted", 0, {{2.5, row0Jumped}, {2.48, row0Jumped}, {1.99, kBothRowsSound}}},
        // A change of 0.005 is not added (sum stays 2.5), so the following
        // -0.495 leaves 2.005 and the row stays suspect.
        {"sum 2.5, change 0.005 ignored", 0, {{2.5, row0Jumped}, {2.495, row0Jumped}, {2.0, row0Jumped}}},
        {"change of exactly 2.0", 6, {{2.0, kBothRowsSound}, {4.0, kBothRowsSound}, {2.0, kBothRowsSound}}},
        {"jump of exactly 2.0 after a jump", 7, {{2.5, row1Jumped}, {0.5, kBothRowsSound}}},
    };
    const int sg = 2;
    for (const JumpCase& c : cases) {
        // Gauge references of 0 make each movement exactly the reading.
        CKelvoInput reference = CompleteRecord();
        for (int j = 0; j < kGaugesPerSteamgen; ++j) {
            reference.m_values[GaugeChannel(sg, j)] = 0.0;
        }
        // A fresh selection per case starts with no tracking.
        CSGSelection fresh;
        CSteamgenIinitialData initial;
        ASSERT_EQ(fresh.prepare(reference, initial), 0);
        int stepNumber = 0;
        for (const JumpStep& step : c.steps) {
            ++stepNumber;
            CKelvoInput now = reference;
            now.m_values[GaugeChannel(sg, c.gauge)] = step.movement;
            const std::vector<CSteamgenPreprocessed> out = fresh.preprocess(now);
            EXPECT_EQ(out[sg].selection_correctness, step.correctness) << c.name << ", step " << stepNumber;
            // A flagged gauge still reports its raw movement. Tracking only sets the row flags.
            EXPECT_EQ(out[sg].movement.at(c.gauge), step.movement) << c.name << ": never corrected";
            for (int other : {0, 1, 3}) {
                EXPECT_EQ(out[other].selection_correctness, kBothRowsSound) << c.name;
            }
        }
    }
}

TEST_F(SelectionTest, AJumpMarksTheSensorRowOfItsPosition)
{
    for (int gauge = 0; gauge < kGaugesPerSteamgen; ++gauge) {
        CSGSelection fresh;
        CSteamgenIinitialData initial;
        const CKelvoInput reference = CompleteRecord();
        ASSERT_EQ(fresh.prepare(reference, initial), 0);
        std::vector<double> readings = Channels(reference, GaugeChannel(0, 0), 8);
        readings[gauge] += 2.5;
        fresh.selectMovement(0, readings);
        Correctness expected = kBothRowsSound;
        // A 2.5 jump on gauge position g flags row g % 2 only: even positions mark row 0, odd
        // positions mark row 1.
        expected[gauge % 2] = 0;
        EXPECT_EQ(fresh.getSelectionCorrectness(0), expected) << "gauge position " << gauge;
    }
}

// ---------------------------------------------------------------------------
// Missing temperatures at a time step

TEST_F(SelectionTest, MissingLegTemperaturesSkipOnlyTheirSteamgenButKeepJumpTracking)
{
    const CKelvoInput reference = CompleteRecord();
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(reference, initial), 0);

    CKelvoInput now = reference;
    // The jump lands in a step in which steam generator 1 is skipped.
    now.m_values[GaugeChannel(1, 0)] += 3.0;  // a jump on SG 1 in the skipped step
    for (int j = 0; j < kTemperaturesPerLeg; ++j) {
        now.m_values[ColdChannel(1, j)] = g_MissingValue;
        now.m_values[HotChannel(3, j)] = g_MissingValue;
        now.m_values[ColdChannel(3, j)] = g_MissingValue;
    }
    std::vector<CSteamgenPreprocessed> out = Preprocess(now);
    // Hot temperatures are checked before cold ones, so steam generator 3, missing both, reports
    // only its hot leg.
    EXPECT_EQ(console,
              "All values in input_sg.temperature_cold for sg #1 are NaN, skipping\n"
              "All values in input_sg.temperature_hot for sg #3 are NaN, skipping\n");
    ASSERT_EQ(out.size(), 4u);

    // The skipped record keeps its movements and the hot mean computed before the cold mean
    // failed. Cold mean and pressure stay 0, and the correctness is empty.
    const CSteamgenPreprocessed& skipped = out[1];
    EXPECT_EQ(skipped.index, 1);
    EXPECT_TRUE(skipped.isNaN);
    EXPECT_EQ(skipped.movement.at(0), 3.0);
    EXPECT_EQ(skipped.pump_movement, std::vector<double>(2, 0.0));
    EXPECT_DOUBLE_EQ(skipped.mean_temperature_hot, MeanOfChannels(now, HotChannel(1, 0), 6));
    EXPECT_EQ(skipped.mean_temperature_cold, 0.0);
    EXPECT_EQ(skipped.mean_pressure, 0.0);
    EXPECT_TRUE(skipped.selection_correctness.empty());

    EXPECT_TRUE(out[3].isNaN);
    // On steam generator 3 the hot mean fails first, so even it stays 0.
    EXPECT_EQ(out[3].mean_temperature_hot, 0.0);
    for (int sg : {0, 2}) {
        EXPECT_FALSE(out[sg].isNaN) << "sg " << sg;
        EXPECT_EQ(out[sg].selection_correctness, kBothRowsSound) << "sg " << sg;
    }

    // The jump of the skipped step was tracked: the complete record that
    // follows shows sensor row 0 of SG 1 as suspect.
    CKelvoInput next = reference;
    // The same +3 is still there, so there is no new change. The flag comes only from the jump
    // tracked during the skipped step.
    next.m_values[GaugeChannel(1, 0)] += 3.0;
    out = Preprocess(next);
    EXPECT_EQ(console, "");
    EXPECT_FALSE(out[1].isNaN);
    EXPECT_EQ(out[1].selection_correctness, (Correctness{0, 1}));
}

TEST_F(SelectionTest, UnusableInputAtAStepIsMarkedWithoutMessage)
{
    const CKelvoInput reference = CompleteRecord();
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(reference, initial), 0);
    CKelvoInput now = reference;
    // A missing gauge at a step makes the steam generator unusable and leaves its movement empty.
    // Unlike missing temperatures, this prints nothing.
    now.m_values[GaugeChannel(2, 7)] = g_MissingValue;
    const std::vector<CSteamgenPreprocessed> out = Preprocess(now);
    EXPECT_EQ(console, "");
    EXPECT_TRUE(out[2].isNaN);
    EXPECT_EQ(out[2].index, 2);
    EXPECT_TRUE(out[2].movement.empty());
    EXPECT_FALSE(out[1].isNaN);
}

// The records are reused from step to step: a steam generator that becomes
// unusable, or whose means fail, must come out as on a first step, with
// nothing left over from the step before, and a complete step after that
// must be whole again.
TEST_F(SelectionTest, ReusedRecordsCarryNothingOverFromTheStepBefore)
{
    const CKelvoInput reference = CompleteRecord();
    CSteamgenIinitialData initial;
    ASSERT_EQ(Prepare(reference, initial), 0);
    const CKelvoInput complete = CompleteRecord(0.25);
    CKelvoInput broken = complete;
    broken.m_values[GaugeChannel(2, 3)] = g_MissingValue;  // SG 2 unusable
    for (int j = 0; j < kTemperaturesPerLeg; ++j) {
        broken.m_values[ColdChannel(1, j)] = g_MissingValue;  // SG 1's cold mean fails
    }

    // complete, then broken, then complete again: the second complete step checks that the broken
    // step left nothing behind.
    const CKelvoInput* const steps[] = {&complete, &broken, &complete};
    for (const CKelvoInput* record : steps) {
        // The expected output comes from a new selection prepared on the same reference, which has
        // seen no earlier step. Its console output is captured and dropped.
        const std::vector<CSteamgenPreprocessed> fresh = [&] {
            CSGSelection other;
            CSteamgenIinitialData ignored;
            testing::internal::CaptureStdout();
            other.prepare(reference, ignored);
            std::vector<CSteamgenPreprocessed> result = other.preprocess(*record);
            testing::internal::GetCapturedStdout();
            return result;
        }();
        // The test's own selection has processed the earlier steps, so any field left over from
        // them would differ here.
        const std::vector<CSteamgenPreprocessed> reused = Preprocess(*record);
        ASSERT_EQ(reused.size(), fresh.size());
        for (int sg = 0; sg < kSteamgenCount; ++sg) {
            SCOPED_TRACE(testing::Message() << (record == &broken ? "broken" : "complete") << " record, sg " << sg);
            EXPECT_EQ(reused[sg].index, fresh[sg].index);
            EXPECT_EQ(reused[sg].isNaN, fresh[sg].isNaN);
            EXPECT_EQ(reused[sg].displacement, fresh[sg].displacement);
            EXPECT_EQ(reused[sg].pump_displacement, fresh[sg].pump_displacement);
            EXPECT_EQ(reused[sg].movement, fresh[sg].movement);
            EXPECT_EQ(reused[sg].pump_movement, fresh[sg].pump_movement);
            EXPECT_EQ(reused[sg].mean_temperature_hot, fresh[sg].mean_temperature_hot);
            EXPECT_EQ(reused[sg].mean_temperature_cold, fresh[sg].mean_temperature_cold);
            EXPECT_EQ(reused[sg].mean_pressure, fresh[sg].mean_pressure);
            EXPECT_EQ(reused[sg].selection_correctness, fresh[sg].selection_correctness);
        }
    }
}
