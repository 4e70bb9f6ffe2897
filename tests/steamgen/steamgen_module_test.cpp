#include "service/steamgen/steamgen_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "support/test_support.h"

namespace {

// 2012-03-05 00:00:00 UTC.
constexpr int64_t kDay5 = 1330905600;
constexpr int64_t kDay6 = kDay5 + 86400;
constexpr int64_t kDay7 = kDay6 + 86400;

bool IsMissing(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits == 0x7FF8000000000000ull;
}

// A complete record of a plant at steady hot conditions: every gauge at
// 100 mm, hot legs at 280 degC, cold legs at 250 degC, pressure 160.
CKelvoInput SteadyRecord(int64_t seconds)
{
    CKelvoInput record{};
    record.m_TimeStamp.tv_sec = seconds;
    for (int channel = 0; channel < kHotLegChannelStart; ++channel) {
        record.m_values[channel] = 100.0;
    }
    for (int channel = kHotLegChannelStart; channel < kPressureChannel; ++channel) {
        record.m_values[channel] = 280.0;
    }
    record.m_values[kPressureChannel] = 160.0;
    for (int channel = kPumpGaugeChannelStart; channel < kColdLegChannelStart; ++channel) {
        record.m_values[channel] = 0.0;
    }
    for (int channel = kColdLegChannelStart; channel < kChannelCount; ++channel) {
        record.m_values[channel] = 250.0;
    }
    return record;
}

int GaugeChannel(int sg, int gauge)
{
    return kGaugeChannelStart + kGaugesPerSteamgen * sg + gauge;
}

// The module as the service holds it, in a scratch output folder, fed with
// records the way the main loop does (clock first, then run). The first
// record asks for the initial values file, which does not exist: the module
// then starts from the live record.
class SteamgenModule : public ::testing::Test {
protected:
    SteamgenModule() { tzset(); }

    void create(const std::vector<std::string>& folders)
    {
        module.reset(new CSteamgenModule(folders, &clock));
        std::string initFolder = scratch.path() + "/";
        module->SetInitialFilePath(initFolder);
    }
    void create() { create({out.path()}); }

    int step(CKelvoInput record)
    {
        clock.updateCurrentTime(record.m_TimeStamp);
        return module->run(record, &output);
    }
    void prepareAt(int64_t seconds)
    {
        CKelvoInput first = SteadyRecord(seconds);
        first.m_readInitValueFromFile = 1;
        testing::internal::CaptureStdout();
        const int result = step(first);
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, 0) << console;
    }

    std::string dayFile(const std::string& folder, const std::string& day, const std::string& suffix) const
    {
        return folder + "/qrm2_2012_03/qrm2_2012_03_" + day + suffix;
    }
    std::string plotFile(const std::string& folder, const std::string& day) const
    {
        return folder + "/qrm2_2012_03_" + day + ".sgplot";
    }

    ScopedEnv timeZone{"TZ", "UTC"};
    TempDir out;
    TempDir scratch;
    CReportManager clock;
    std::unique_ptr<CSteamgenModule> module;
    CKelvoOutput output{};
};

TEST_F(SteamgenModule, PreparesOnTheFirstCompleteRecordAndOpensThreeFilesPerFolder)
{
    TempDir second;
    create({out.path(), second.path()});
    std::memset(&output, 0x5A, sizeof(output));
    CKelvoOutput untouched = output;

    CKelvoInput incomplete = SteadyRecord(kDay5 + 36000);
    incomplete.m_values[GaugeChannel(1, 2)] = g_MissingValue;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(incomplete), CSteamgenModule::kInputIncomplete);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Failed to prepare steamgen_selection module: input contains NaN values\n"),
              std::string::npos);
    EXPECT_FALSE(FileExists(plotFile(out.path(), "05")));

    CKelvoInput first = SteadyRecord(kDay5 + 36001);
    first.m_readInitValueFromFile = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(first), 0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Error open file " + scratch.path() + "/steamgen_init.dat\n"), std::string::npos);
    EXPECT_NE(console.find("Prepare steamgen_selection module\n"), std::string::npos);
    EXPECT_EQ(std::memcmp(&output, &untouched, sizeof(output)), 0) << "preparation fills no output";

    for (const std::string& folder : {out.path(), second.path()}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(ReadFile(plotFile(folder, "05")), "START\n");
        EXPECT_EQ(ReadFile(dayFile(folder, "05", "_KelvoM.dat")), "05.03.2012");
        EXPECT_TRUE(FileExists(dayFile(folder, "05", "_KelvoM.kel")));
        EXPECT_EQ(ReadFile(dayFile(folder, "05", "_KelvoM.kel")), "");
    }
}

TEST_F(SteamgenModule, AStepWithOneSteamgenMissingMarksItMissingAndDoesNotPlotIt)
{
    create();
    prepareAt(kDay5 + 35990);
    std::memset(&output, 0x5A, sizeof(output));

    CKelvoInput record = SteadyRecord(kDay5 + 36000);  // 10:00:00, a whole minute: plotted
    record.m_values[GaugeChannel(2, 5)] = g_MissingValue;
    EXPECT_EQ(step(record), 0);

    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("row entry " + std::to_string(i));
        const bool missing = i == 4 || i == 5;
        for (double value : {output.m_LongitudinalDisplacement[i], output.m_LateralDisplacement[i],
                             output.m_LongitudinalSqueezing[i], output.m_AngleOfRotation[i], output.m_Dxd[i],
                             output.m_Dyd[i]}) {
            EXPECT_EQ(IsMissing(value), missing);
            if (!missing) {
                EXPECT_NEAR(value, 0.0, 1e-9);  // readings at their references
            }
        }
        EXPECT_EQ(output.m_CorrectnessFlag[i], missing ? 0 : 1);
    }
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("steam generator " + std::to_string(k));
        const bool missing = k == 2;
        EXPECT_EQ(IsMissing(output.m_MCPLongitudalDisplacement[k]), missing);
        EXPECT_EQ(IsMissing(output.m_MCPLateralDisplacement[k]), missing);
        EXPECT_EQ(IsMissing(output.m_AbsTemperatureHot[k]), missing);
        EXPECT_EQ(IsMissing(output.m_AbsTemperatureCold[k]), missing);
        EXPECT_EQ(output.m_MCPCorrectnessFlag[k], missing ? 0 : 1);
        EXPECT_EQ(output.m_AlarmsFlag[k], 0);
        if (!missing) {
            EXPECT_EQ(output.m_AbsTemperatureHot[k], 280.0);
            EXPECT_EQ(output.m_AbsTemperatureCold[k], 250.0);
        }
    }
    const std::string plot = ReadFile(plotFile(out.path(), "05"));
    EXPECT_NE(plot.find("t1;36000\n"), std::string::npos);
    EXPECT_NE(plot.find("t4;36000\n"), std::string::npos);
    EXPECT_EQ(plot.find("t3;"), std::string::npos);
}

TEST_F(SteamgenModule, DayChangeAndDestructionFinishEveryFile)
{
    create();
    prepareAt(kDay5 + 86380);
    EXPECT_EQ(step(SteadyRecord(kDay5 + 86399)), 0);  // always plotted
    EXPECT_EQ(step(SteadyRecord(kDay6)), 0);          // new day: files switched first
    EXPECT_EQ(step(SteadyRecord(kDay6 + 10)), 0);

    const std::string oldPlot = ReadFile(plotFile(out.path(), "05"));
    EXPECT_EQ(oldPlot.rfind("START\n", 0), 0u);
    EXPECT_NE(oldPlot.find("t1;86399\n"), std::string::npos);
    const std::string oldTrailer = "END\n" + out.path() + "/qrm2_2012_03_06.sgplot\n";
    ASSERT_GE(oldPlot.size(), oldTrailer.size());
    EXPECT_EQ(oldPlot.substr(oldPlot.size() - oldTrailer.size()), oldTrailer);

    const std::string oldReport = ReadFile(dayFile(out.path(), "05", "_KelvoM.kel"));
    EXPECT_EQ(oldReport.rfind("Отчет модуля перемещений:\n", 0), 0u);
    EXPECT_NE(oldReport.find("20JEA10FG909_XQ01 (макс)\t2012.03.05_23:59:59\t\t"), std::string::npos);

    const DecodedDataFile oldData = DecodeDataFile(ReadFile(dayFile(out.path(), "05", "_KelvoM.dat")));
    EXPECT_EQ(oldData.date, "05.03.2012");
    EXPECT_EQ(oldData.blocks.size(), 16u);

    // The new day's files are open and carry only the new day.
    EXPECT_EQ(ReadFile(plotFile(out.path(), "06")).rfind("START\nt1;0\n", 0), 0u);
    EXPECT_EQ(ReadFile(dayFile(out.path(), "06", "_KelvoM.dat")), "06.03.2012");
    EXPECT_EQ(ReadFile(dayFile(out.path(), "06", "_KelvoM.kel")), "");

    module.reset();

    const std::string newPlot = ReadFile(plotFile(out.path(), "06"));
    const std::string newTrailer = "END\n" + out.path() + "/qrm2_2012_03_06.sgplot\n";
    EXPECT_EQ(newPlot.substr(newPlot.size() - newTrailer.size()), newTrailer);
    const std::string newReport = ReadFile(dayFile(out.path(), "06", "_KelvoM.kel"));
    EXPECT_NE(newReport.find("20JEA10FG909_XQ01 (макс)\t2012.03.06_00:00:10\t\t"), std::string::npos);
    const DecodedDataFile newData = DecodeDataFile(ReadFile(dayFile(out.path(), "06", "_KelvoM.dat")));
    ASSERT_EQ(newData.blocks.size(), 16u);
    ASSERT_EQ(newData.blocks[0].records.size(), 2u);
    EXPECT_EQ(newData.blocks[0].records[0].time, 0);
    EXPECT_EQ(newData.blocks[0].records[1].time, 10);
}

TEST_F(SteamgenModule, ASteamgenInvalidAllDayHasNoBlockAndADayWithoutSamplesOnlyItsDate)
{
    create();
    prepareAt(kDay5 + 86000);  // day 5 then ends without a computed step
    for (int64_t second : {0, 10, 20}) {
        CKelvoInput record = SteadyRecord(kDay6 + second);
        record.m_values[GaugeChannel(3, 0)] = g_MissingValue;
        EXPECT_EQ(step(record), 0);
    }
    EXPECT_EQ(step(SteadyRecord(kDay7)), 0);

    EXPECT_EQ(ReadFile(dayFile(out.path(), "05", "_KelvoM.dat")), "05.03.2012");
    const DecodedDataFile day6 = DecodeDataFile(ReadFile(dayFile(out.path(), "06", "_KelvoM.dat")));
    EXPECT_EQ(day6.date, "06.03.2012");
    std::vector<std::pair<int32_t, int32_t>> tasks;
    for (const DecodedBlock& block : day6.blocks) {
        tasks.emplace_back(block.type, block.number);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6},
                                                               {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}};
    EXPECT_EQ(tasks, expected);
    EXPECT_EQ(ReadFile(plotFile(out.path(), "06")).find("t4;"), std::string::npos);
}

TEST_F(SteamgenModule, TwoOutputFoldersGetIdenticalFiles)
{
    TempDir second;
    create({out.path(), second.path()});
    prepareAt(kDay5 + 86300);
    for (int64_t at : {kDay5 + 86340, kDay5 + 86399, kDay6, kDay6 + 60}) {
        CKelvoInput record = SteadyRecord(at);
        // SG 2 row 0 moves far: lateral, squeezing and rotation alarms.
        for (int gauge = 0; gauge < 8; gauge += 2) {
            record.m_values[GaugeChannel(1, gauge)] = 130.0;
        }
        ASSERT_EQ(step(record), 0);
        EXPECT_EQ(output.m_AlarmsFlag[1], 1);
    }
    module.reset();

    for (const std::string day : {"05", "06"}) {
        SCOPED_TRACE(day);
        for (const std::string suffix : {"_KelvoM.kel", "_KelvoM.dat"}) {
            const std::string first = ReadFile(dayFile(out.path(), day, suffix));
            EXPECT_FALSE(first.empty());
            EXPECT_EQ(first, ReadFile(dayFile(second.path(), day, suffix))) << suffix;
        }
        // The plot files differ only in the folder named by their last line.
        std::string a = ReadFile(plotFile(out.path(), day));
        std::string b = ReadFile(plotFile(second.path(), day));
        EXPECT_EQ(a.substr(0, a.rfind("END\n")), b.substr(0, b.rfind("END\n")));
        EXPECT_EQ(b.substr(b.rfind("END\n")), "END\n" + second.path() + "/qrm2_2012_03_06.sgplot\n");
    }
    const std::string report = ReadFile(dayFile(out.path(), "05", "_KelvoM.kel"));
    EXPECT_NE(report.find("20JEA20EK909_XQ01\tCигнализация превышения допустимого поперечного перемещения ПГ-2\n"),
              std::string::npos);
}

TEST_F(SteamgenModule, ANeverPreparedModuleWritesNothing)
{
    create();
    CKelvoInput incomplete = SteadyRecord(kDay5);
    incomplete.m_values[kPressureChannel] = g_MissingValue;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(incomplete), CSteamgenModule::kInputIncomplete);
    testing::internal::GetCapturedStdout();
    module.reset();
    EXPECT_FALSE(FileExists(out.path() + "/qrm2_2012_03"));
    EXPECT_FALSE(FileExists(plotFile(out.path(), "05")));
}

TEST_F(SteamgenModule, AFailedComputationEndsTheStepWithOne)
{
    create();
    prepareAt(kDay5 + 100);
    CKelvoInput record = SteadyRecord(kDay5 + 110);
    for (int leg = 0; leg < kTemperaturesPerLeg; ++leg) {
        record.m_values[kColdLegChannelStart + kTemperaturesPerLeg * 1 + leg] = 401.0;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(record), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error during computations\n"), std::string::npos);
}

TEST_F(SteamgenModule, AnInvalidReferenceTemperatureIsAFatalPreparationError)
{
    create();
    CKelvoInput first = SteadyRecord(kDay5 + 100);
    first.m_readInitValueFromFile = 1;  // references are taken from this record
    for (int leg = 0; leg < kTemperaturesPerLeg; ++leg) {
        first.m_values[kHotLegChannelStart + kTemperaturesPerLeg * 2 + leg] = 401.0;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(first), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Invalid temperature (401)\nError during steamgen_computation preparation\n"),
              std::string::npos);
    EXPECT_FALSE(FileExists(plotFile(out.path(), "05"))) << "no files before a successful preparation";
}

TEST_F(SteamgenModule, AFailedReinitialisationIsIgnoredAndTheStepIsComputed)
{
    create();
    prepareAt(kDay5 + 100);
    CKelvoInput record = SteadyRecord(kDay5 + 110);
    record.m_readInitValueFromFile = 1;
    record.m_values[GaugeChannel(3, 5)] = g_MissingValue;
    testing::internal::CaptureStdout();
    EXPECT_EQ(step(record), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(
                  "Failed to prepare steamgen_selection module: input contains NaN values\n"),
              std::string::npos);
    EXPECT_FALSE(IsMissing(output.m_LateralDisplacement[0]));
    EXPECT_TRUE(IsMissing(output.m_LateralDisplacement[6]));
}

TEST_F(SteamgenModule, ARecordAskingForInitialValuesRenewsTheReferencesWithoutReopeningFiles)
{
    create();
    prepareAt(kDay5 + 3600);
    CKelvoInput moved = SteadyRecord(kDay5 + 3610);
    moved.m_values[GaugeChannel(0, 0)] = 101.0;
    ASSERT_EQ(step(moved), 0);
    EXPECT_GT(std::fabs(output.m_LateralDisplacement[0]), 0.1);

    moved.m_TimeStamp.tv_sec = kDay5 + 3620;
    moved.m_readInitValueFromFile = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(step(moved), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error open file"), std::string::npos);
    EXPECT_NEAR(output.m_LateralDisplacement[0], 0.0, 0.01);
    const std::string plot = ReadFile(plotFile(out.path(), "05"));
    EXPECT_EQ(plot.find("START\n", 1), std::string::npos) << "the files were not reopened";
}

// --- Plot moments --------------------------------------------------------

struct PlotStep {
    int second;
    bool plotted;
};

struct PlotSequence {
    const char* name;
    int lastPlot;  // second of the plot before the sequence
    std::vector<PlotStep> steps;
};

void PrintTo(const PlotSequence& sequence, std::ostream* os)
{
    *os << sequence.name;
}

class PlotMoments : public ::testing::TestWithParam<PlotSequence> {};

TEST_P(PlotMoments, FollowTheMinuteRule)
{
    int lastPlot = GetParam().lastPlot;
    for (const PlotStep& step : GetParam().steps) {
        const bool plotted = IsPlotMoment(step.second, std::to_string(step.second), lastPlot);
        EXPECT_EQ(plotted, step.plotted) << "second " << step.second;
    }
}

std::vector<PlotStep> MinuteAfter120()
{
    std::vector<PlotStep> steps = {{120, true}};
    for (int second = 121; second < 180; ++second) {
        steps.push_back({second, false});
    }
    steps.push_back({180, true});
    return steps;
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, PlotMoments,
    ::testing::Values(PlotSequence{"DayBoundsAlwaysPlot", 86340, {{0, true}, {1, true}, {86399, true}}},
                      PlotSequence{"WholeMinutesOnly", 60, MinuteAfter120()},
                      PlotSequence{"EveryNinetySeconds", 0, {{0, true}, {30, false}, {120, true}, {210, true},
                                                             {300, true}}},
                      PlotSequence{"SecondZeroForgetsTheDayBefore", 86399, {{0, true}, {59, false}, {61, true}}},
                      // A new day whose records miss second 0 and every whole
                      // minute is still plotted once a minute.
                      PlotSequence{"NewDayWithoutSecondZero", 86390, {{5, false}, {95, true}, {185, true},
                                                                      {215, false}, {275, true}}}),
    [](const ::testing::TestParamInfo<PlotSequence>& info) { return std::string(info.param.name); });

TEST(PlotMomentRule, TheWholeSecondOfAFractionalPlotTimeCounts)
{
    int lastPlot = 100;
    EXPECT_TRUE(IsPlotMoment(120, "120.5", lastPlot));
    EXPECT_EQ(lastPlot, 120);
    EXPECT_FALSE(IsPlotMoment(121, "121.25", lastPlot));
    EXPECT_EQ(lastPlot, 120);
}

}  // namespace
