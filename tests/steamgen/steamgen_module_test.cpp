#include "service/steamgen/steamgen_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "support/faulty_file_system.h"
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

    void create(const std::vector<std::string>& folders, CFileSystem& fileSystem = PosixFileSystem())
    {
        module.reset(new CSteamgenModule(folders, &clock, fileSystem));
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
    for (int64_t second : {0, 10, 20, 86390}) {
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

// --- The day's files over a day: hours, restarts, late records, faults ---

// A run of the module over records at the given times (seconds since the
// epoch), each a steady record changed by change (when set); the first one
// asks for the initial values file. The module is destroyed at the end, as
// at a SIGTERM. Returns what the run printed.
std::string RunModule(const std::vector<std::string>& folders, CReportManager& clock, CFileSystem& fileSystem,
                      const std::string& initFolder, const std::vector<int64_t>& times,
                      const std::function<void(int64_t, CKelvoInput&)>& change = nullptr)
{
    testing::internal::CaptureStdout();
    {
        CSteamgenModule module(folders, &clock, fileSystem);
        std::string init = initFolder + "/";
        module.SetInitialFilePath(init);
        CKelvoOutput output{};
        for (std::size_t i = 0; i < times.size(); ++i) {
            CKelvoInput record = SteadyRecord(times[i]);
            record.m_readInitValueFromFile = i == 0 ? 1 : 0;
            if (change) {
                change(times[i], record);
            }
            clock.updateCurrentTime(record.m_TimeStamp);
            EXPECT_EQ(module.run(record, &output), 0) << "record at " << times[i];
        }
    }
    return testing::internal::GetCapturedStdout();
}

std::vector<int64_t> EveryTenSeconds(int64_t from, int64_t to)
{
    std::vector<int64_t> times;
    for (int64_t t = from; t <= to; t += 10) {
        times.push_back(t);
    }
    return times;
}

std::vector<int64_t> Concatenated(std::vector<std::vector<int64_t>> parts)
{
    std::vector<int64_t> times;
    for (const std::vector<int64_t>& part : parts) {
        times.insert(times.end(), part.begin(), part.end());
    }
    return times;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The lines of the file layer's fault reports.
std::string FileLines(const std::string& console)
{
    std::istringstream lines(console);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Cannot ", 0) == 0 || line.rfind("File ", 0) == 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

// A plot file without the blocks plotted at the given plot times.
std::string WithoutBlocks(const std::string& plot, const std::set<std::string>& times)
{
    std::istringstream lines(plot);
    std::string kept;
    int skip = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t semicolon = line.find(';');
        if (line[0] == 't' && semicolon != std::string::npos && times.count(line.substr(semicolon + 1)) != 0) {
            skip = 10;
        }
        if (skip > 0) {
            --skip;
            continue;
        }
        kept += line + "\n";
    }
    return kept;
}

// Files of day dd (March 2012) in a folder.
std::string MarchFile(const std::string& folder, const std::string& day, const std::string& suffix)
{
    return suffix == ".sgplot" ? folder + "/qrm2_2012_03_" + day + suffix
                               : folder + "/qrm2_2012_03/qrm2_2012_03_" + day + suffix;
}

const std::vector<std::string> kSuffixes = {".sgplot", "_KelvoM.kel", "_KelvoM.dat"};

// Snapshots: a crash loses at most the last hour, and taking them changes
// nothing of the day's end.
TEST_F(SteamgenModule, EveryHourTheReportAndDataFileHoldTheDaySoFar)
{
    TempDir ended;
    // SG 1 row 0 leaves its limits at 00:30: an alarm of the day.
    auto moved = [](int64_t t, CKelvoInput& record) {
        if (t == kDay5 + 1800) {
            for (int gauge = 0; gauge < 8; gauge += 2) {
                record.m_values[GaugeChannel(0, gauge)] = 130.0;
            }
        }
    };
    // A run that ends at 01:00:00: its files are the state of that moment.
    RunModule({ended.path()}, clock, PosixFileSystem(), scratch.path(), EveryTenSeconds(kDay5, kDay5 + 3600), moved);

    create();
    const std::string report = MarchFile(out.path(), "05", "_KelvoM.kel");
    const std::string data = MarchFile(out.path(), "05", "_KelvoM.dat");
    auto runTo = [&](int64_t from, int64_t to) {
        for (int64_t t : EveryTenSeconds(from, to)) {
            CKelvoInput record = SteadyRecord(t);
            moved(t, record);
            record.m_readInitValueFromFile = t == kDay5 ? 1 : 0;
            testing::internal::CaptureStdout();
            ASSERT_EQ(step(record), 0);
            testing::internal::GetCapturedStdout();
        }
    };
    runTo(kDay5, kDay5 + 3590);
    EXPECT_EQ(ReadFile(report), "") << "no snapshot before the first hour";
    EXPECT_EQ(ReadFile(data), "05.03.2012");

    runTo(kDay5 + 3600, kDay5 + 3600);
    const std::string snapshotReport = ReadFile(report);
    const std::string snapshotData = ReadFile(data);
    EXPECT_EQ(snapshotReport, ReadFile(MarchFile(ended.path(), "05", "_KelvoM.kel")) +
                                  "Промежуточный отчет по состоянию на 2012.03.05_01:00:00\n");
    EXPECT_EQ(snapshotData, ReadFile(MarchFile(ended.path(), "05", "_KelvoM.dat")));
    EXPECT_NE(snapshotReport.find("20JEA10EK909_XQ01\t"), std::string::npos);

    runTo(kDay5 + 3610, kDay5 + 7190);
    EXPECT_EQ(ReadFile(report), snapshotReport) << "one snapshot an hour";
    runTo(kDay5 + 7200, kDay5 + 7200);
    EXPECT_NE(ReadFile(report).find("Промежуточный отчет по состоянию на 2012.03.05_02:00:00\n"), std::string::npos);
    EXPECT_GT(ReadFile(data).size(), snapshotData.size());

    // The day's end: the report of the whole day, with the alarm of 00:30
    // and no snapshot line; the charts from the first computed step on. (The
    // next day comes after a gap: its third record in a row opens its files.)
    testing::internal::CaptureStdout();
    for (int64_t t : {kDay6, kDay6 + 10, kDay6 + 20}) {
        ASSERT_EQ(step(SteadyRecord(t)), 0);
    }
    testing::internal::GetCapturedStdout();
    const std::string finalReport = ReadFile(report);
    EXPECT_EQ(finalReport.find("Промежуточный"), std::string::npos);
    EXPECT_NE(finalReport.find("20JEA10EK909_XQ01\t"), std::string::npos);
    EXPECT_NE(finalReport.find("\t2012.03.05_00:30:00\t\t"), std::string::npos);
    const DecodedDataFile day = DecodeDataFile(ReadFile(data));
    ASSERT_EQ(day.blocks.size(), 16u);
    EXPECT_EQ(day.blocks[0].records.front().time, 10);
    EXPECT_EQ(day.blocks[0].records.back().time, 7200);
    EXPECT_EQ(ReadFile(MarchFile(out.path(), "06", "_KelvoM.kel")), "");
    EXPECT_FALSE(FileExists(report + ".tmp"));
}

// Under systemd a crashed service is restarted at once: the day's files of
// the earlier runs are kept byte for byte beside the new ones.
TEST_F(SteamgenModule, ARestartOnTheSameDayKeepsEveryEarlierRunsFiles)
{
    const std::vector<std::vector<int64_t>> runs = {EveryTenSeconds(kDay5 + 36000, kDay5 + 36300),
                                                    EveryTenSeconds(kDay5 + 36310, kDay5 + 36600),
                                                    EveryTenSeconds(kDay5 + 36610, kDay5 + 36900)};
    std::vector<std::vector<std::string>> written;
    for (const std::vector<int64_t>& run : runs) {
        RunModule({out.path()}, clock, PosixFileSystem(), scratch.path(), run);
        written.emplace_back();
        for (const std::string& suffix : kSuffixes) {
            written.back().push_back(ReadFile(MarchFile(out.path(), "05", suffix)));
        }
    }
    for (std::size_t i = 0; i < kSuffixes.size(); ++i) {
        SCOPED_TRACE(kSuffixes[i]);
        const std::string file = MarchFile(out.path(), "05", kSuffixes[i]);
        EXPECT_EQ(ReadFile(file + ".run1"), written[0][i]);
        EXPECT_EQ(ReadFile(file + ".run2"), written[1][i]);
        EXPECT_FALSE(FileExists(file + ".run3"));
        EXPECT_NE(written[0][i], written[1][i]);
    }
    EXPECT_NE(written[2][0].find("t1;36900\n"), std::string::npos);
    EXPECT_EQ(written[2][0].find("t1;36600\n"), std::string::npos) << "the last run's plot file is its own";
}

// Records D 23:59:50, D 23:59:55, D+1 00:00:05, a late D 23:59:59, then
// D+1 00:00:10. The late record used to reopen day D's files with truncation,
// and the switch back truncated D+1's: two days lost. Now it is computed and
// sent; day D's files are exactly those of the run without it, and day D+1's
// carry nothing of it.
TEST_F(SteamgenModule, ALateRecordAcrossMidnightIsComputedButLeavesNoTraceInAnyFile)
{
    TempDir reference;
    RunModule({reference.path()}, clock, PosixFileSystem(), scratch.path(),
              {kDay5 + 86390, kDay5 + 86395, kDay6 + 5, kDay6 + 10});

    create();
    CKelvoOutput lateOutput{};
    testing::internal::CaptureStdout();
    for (int64_t t : {kDay5 + 86390, kDay5 + 86395, kDay6 + 5, kDay5 + 86399, kDay6 + 10}) {
        CKelvoInput record = SteadyRecord(t);
        record.m_readInitValueFromFile = t == kDay5 + 86390 ? 1 : 0;
        if (t == kDay5 + 86399) {
            record.m_values[GaugeChannel(0, 0)] = 101.5;  // an extreme of its own
        }
        ASSERT_EQ(step(record), 0) << t;
        if (t == kDay5 + 86399) {
            lateOutput = output;
        }
    }
    module.reset();
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_NE(console.find("Record of 2012.03.05_23:59:59 is earlier than the day in progress 06.03.2012: "
                           "computed and sent, not written to the files\n"),
              std::string::npos)
        << console;
    EXPECT_GT(std::fabs(lateOutput.m_LateralDisplacement[0]), 0.1) << "the late record is computed";

    for (const std::string& suffix : kSuffixes) {
        SCOPED_TRACE(suffix);
        const std::string expected = ReadFile(MarchFile(reference.path(), "05", suffix));
        EXPECT_EQ(ReadFile(MarchFile(out.path(), "05", suffix)), ReplaceAll(expected, reference.path(), out.path()));
        EXPECT_FALSE(FileExists(MarchFile(out.path(), "05", suffix) + ".run1"));
    }
    const std::string report = ReadFile(MarchFile(out.path(), "06", "_KelvoM.kel"));
    EXPECT_EQ(report.find("2012.03.05_23:59:59"), std::string::npos) << "no extreme of the late record";
    EXPECT_NE(report.find("20JEA10FG909_XQ01 (макс)\t2012.03.06_00:00:10\t\t"), std::string::npos);
    EXPECT_EQ(ReadFile(MarchFile(out.path(), "06", ".sgplot")).find(";86399"), std::string::npos);
    for (const DecodedBlock& block : DecodeDataFile(ReadFile(MarchFile(out.path(), "06", "_KelvoM.dat"))).blocks) {
        for (const DecodedRecord& record : block.records) {
            EXPECT_LT(record.time, 60) << "no chart sample of the late record";
        }
    }
}

// The service ends (SIGTERM) right after a late record: the trailer used to
// name the late record's day, so a reader following the chain of plot files
// went back a day (found by fuzzing the per-record path).
TEST_F(SteamgenModule, AnEndAfterALateRecordNamesTheDayInProgressInThePlotTrailer)
{
    RunModule({out.path()}, clock, PosixFileSystem(), scratch.path(), {kDay6 + 5, kDay6 + 65, kDay5 + 86399});

    const std::string plot = ReadFile(MarchFile(out.path(), "06", ".sgplot"));
    EXPECT_EQ(plot.substr(plot.rfind("END\n")), "END\n" + MarchFile(out.path(), "06", ".sgplot") + "\n");
    EXPECT_FALSE(FileExists(MarchFile(out.path(), "05", ".sgplot")));
}

// Records stop on 5 March 10:10 and resume on 5 April 10:00: April's records
// used to go into March's files. After such a gap the third April record in
// a row confirms the new day and opens its files.
TEST_F(SteamgenModule, AMonthsGapToTheSameDayOfTheMonthGivesTheNewDayItsOwnFiles)
{
    const int64_t april5 = kDay5 + 31 * 86400;
    RunModule({out.path()}, clock, PosixFileSystem(), scratch.path(),
              Concatenated({EveryTenSeconds(kDay5 + 36000, kDay5 + 36600),
                            {april5 + 35940, april5 + 35970, april5 + 36000, april5 + 36060}}));

    const std::string marchPlot = ReadFile(MarchFile(out.path(), "05", ".sgplot"));
    EXPECT_NE(marchPlot.find("t1;36600\n"), std::string::npos);
    EXPECT_EQ(marchPlot.find("t1;36060\nt"), std::string::npos);
    EXPECT_EQ(marchPlot.substr(marchPlot.rfind("END\n")), "END\n" + out.path() + "/qrm2_2012_04_05.sgplot\n");
    EXPECT_NE(ReadFile(MarchFile(out.path(), "05", "_KelvoM.kel")).find("\t2012.03.05_10:10:00\t\t"),
              std::string::npos);

    const std::string aprilPlot = ReadFile(out.path() + "/qrm2_2012_04_05.sgplot");
    EXPECT_EQ(aprilPlot.rfind("START\nt1;36000\n", 0), 0u);
    const std::string aprilReport = ReadFile(out.path() + "/qrm2_2012_04/qrm2_2012_04_05_KelvoM.kel");
    EXPECT_NE(aprilReport.find("20JEA10FG909_XQ01 (макс)\t2012.04.05_10:01:00\t\t"), std::string::npos);
    EXPECT_EQ(aprilReport.find("2012.03.05_10"), std::string::npos) << aprilReport;
    EXPECT_EQ(DecodeDataFile(ReadFile(out.path() + "/qrm2_2012_04/qrm2_2012_04_05_KelvoM.dat")).date, "05.04.2012");
}

// One record of a producer whose clock jumped years ahead, among the plant's
// records of the evening of 5 March: it used to become the day in progress,
// after which every record was "late": 5 March lost the rest of its plot
// minutes and 6 March got no file at all. Now it costs itself only: both
// days' files are those of the stream without it, and nothing names 2030.
TEST_F(SteamgenModule, OneRecordStampedYearsAheadCostsOnlyItself)
{
    const int64_t year2030 = 1893456000 + 12 * 3600;
    const std::vector<int64_t> plant = EveryTenSeconds(kDay5 + 86000, kDay6 + 600);
    TempDir reference;
    RunModule({reference.path()}, clock, PosixFileSystem(), scratch.path(), plant);
    std::vector<int64_t> glitched = plant;
    glitched.insert(glitched.begin() + 10, year2030);
    const std::string console = RunModule({out.path()}, clock, PosixFileSystem(), scratch.path(), glitched);

    EXPECT_NE(console.find("Record of 2030.01.01_12:00:00 is far ahead of the day in progress 05.03.2012: computed "
                           "and sent, not written to the files until later records confirm its day\n"),
              std::string::npos)
        << console;
    for (const char* day : {"05", "06"}) {
        for (const std::string& suffix : kSuffixes) {
            SCOPED_TRACE(std::string(day) + suffix);
            EXPECT_EQ(ReadFile(MarchFile(out.path(), day, suffix)),
                      ReplaceAll(ReadFile(MarchFile(reference.path(), day, suffix)), reference.path(), out.path()));
        }
    }
    EXPECT_FALSE(FileExists(out.path() + "/qrm2_2030_01_01.sgplot"));
    EXPECT_FALSE(FileExists(out.path() + "/qrm2_2030_01"));
}

// The record fuzzer's finding: a record of the year -87 named a data file
// "qrm2_-087_01_10_KelvoM.dat" that the project's own decoder refuses. A time
// no plant can send is computed and sent, but names no file, also when it is
// the record the module prepares on: the files wait for a real date.
TEST_F(SteamgenModule, ATimeNoPlantCanSendNamesNoFile)
{
    const int64_t yearMinus87 = -64807286400;  // 10 January of the year -87, UTC
    const std::string console =
        RunModule({out.path()}, clock, PosixFileSystem(), scratch.path(),
                  Concatenated({{yearMinus87, yearMinus87 + 60}, EveryTenSeconds(kDay5 + 36000, kDay5 + 36060),
                                {yearMinus87 + 120, 100000000000, kDay5 + 36070}}));
    EXPECT_EQ(CountOf(console, "has a time no plant can send: computed and sent, not written to any file\n"), 2)
        << console;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out.path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"qrm2_2012_03", "qrm2_2012_03_05.sgplot", "qrm2_2012_03_05_KelvoM.dat",
                                               "qrm2_2012_03_05_KelvoM.kel"}));
    EXPECT_EQ(DecodeDataFile(ReadFile(MarchFile(out.path(), "05", "_KelvoM.dat"))).date, "05.03.2012");
    EXPECT_EQ(ReadFile(MarchFile(out.path(), "05", ".sgplot")).rfind("START\nt1;36000\n", 0), 0u);
}

// A SIGKILL right behind SIGTERM once left a plot file ending in "END" with
// no path line and no MISSING lines: the trailer went out line by line. It is
// one write now, however long, like a plot moment.
TEST_F(SteamgenModule, ThePlotTrailerIsOneWrite)
{
    FaultyFileSystem fileSystem;
    const std::string dayPlot = MarchFile(out.path(), "05", ".sgplot");
    int appendsBeforeTheEnd = 0;
    RunModule({out.path()}, clock, fileSystem, scratch.path(), EveryTenSeconds(kDay5 + 36000, kDay5 + 39000),
              [&](int64_t t, CKelvoInput&) {
                  // Lost plot minutes: the trailer has a MISSING line.
                  if (t == kDay5 + 36060) {
                      fileSystem.fail(dayPlot, FaultyFileSystem::kAppend, ENOSPC);
                  }
                  if (t == kDay5 + 39000) {
                      fileSystem.heal();
                      appendsBeforeTheEnd = fileSystem.appends(dayPlot);
                  }
              });
    const std::string plot = ReadFile(dayPlot);
    EXPECT_EQ(CountOf(plot, "MISSING;"), 1);
    EXPECT_EQ(fileSystem.appends(dayPlot) - appendsBeforeTheEnd, 2) << "the last plot moment, then the trailer";
    EXPECT_NE(plot.find("END\n" + dayPlot + "\nMISSING;36060;38940;"), std::string::npos) << plot;
}

// --- File faults -----------------------------------------------------------

// A day with a fault: records every 10 s from 10:58:50 (the preparation) to
// 11:03:00, then 12:00:00, 23:59:50 and the next day's 00:00:00 and 00:00:10.
// SG 2 row 0 leaves its limits from 11:00:30 to 11:00:50, while the files
// fail. The fault comes before the record at fromSecond (0: before the
// preparation) and goes before the one at toSecond.
struct FileFault {
    const char* name;
    int fromSecond, toSecond;
    std::function<void(FaultyFileSystem&, const std::string& folder)> inject;
    std::function<void(const std::string& folder)> heal;
    std::vector<std::string> lines;    // the file layer's console lines, {plot} {data} {report} for the paths
    std::vector<std::string> missed;   // plot times whose blocks are not in the day's plot file
    std::string missing;               // the plot file's lines after its trailer
};

void PrintTo(const FileFault& fault, std::ostream* os)
{
    *os << fault.name;
}

std::vector<int64_t> FaultDayTimes()
{
    return Concatenated({EveryTenSeconds(kDay5 + 39530, kDay5 + 39780), {kDay5 + 43200, kDay5 + 86390, kDay6, kDay6 + 10}});
}

void MoveSteamgen2(int64_t t, CKelvoInput& record)
{
    if (t >= kDay5 + 39630 && t <= kDay5 + 39650) {
        for (int gauge = 0; gauge < 8; gauge += 2) {
            record.m_values[GaugeChannel(1, gauge)] = 130.0;
        }
    }
}

void RemoveTree(const std::string& path)
{
    ASSERT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0);
}

class FileFaults : public SteamgenModule, public ::testing::WithParamInterface<FileFault> {};

// Every fault: its lines on the console (one when it starts, one when the
// file works again), the computation and the results go on, the report and
// the data file of the day are whole (they are rewritten from memory), and
// the plot file holds everything but the plot moments that failed, which its
// last lines name.
TEST_P(FileFaults, AreSaidOnceAndCostOnlyThePlotMomentsThatFailed)
{
    const FileFault& fault = GetParam();
    TempDir reference;
    RunModule({reference.path()}, clock, PosixFileSystem(), scratch.path(), FaultDayTimes(), MoveSteamgen2);

    const std::string folder = out.path() + "/plant";
    FaultyFileSystem fileSystem;
    if (fault.fromSecond == 0) {
        fault.inject(fileSystem, folder);
    }
    const std::string console =
        RunModule({folder}, clock, fileSystem, scratch.path(), FaultDayTimes(), [&](int64_t t, CKelvoInput& record) {
            if (t == kDay5 + fault.fromSecond) {
                fault.inject(fileSystem, folder);
            }
            if (t == kDay5 + fault.toSecond) {
                fileSystem.heal();
                if (fault.heal) {
                    fault.heal(folder);
                }
            }
            MoveSteamgen2(t, record);
        });

    std::string expectedLines;
    for (const std::string& line : fault.lines) {
        expectedLines += ReplaceAll(ReplaceAll(ReplaceAll(line, "{plot}", MarchFile(folder, "05", ".sgplot")), "{data}",
                                               MarchFile(folder, "05", "_KelvoM.dat")),
                                    "{report}", MarchFile(folder, "05", "_KelvoM.kel")) +
                         "\n";
    }
    EXPECT_EQ(FileLines(console), expectedLines);

    for (const std::string day : {"05", "06"}) {
        for (const std::string suffix : {"_KelvoM.kel", "_KelvoM.dat"}) {
            EXPECT_EQ(ReadFile(MarchFile(folder, day, suffix)), ReadFile(MarchFile(reference.path(), day, suffix)))
                << day << suffix;
        }
    }
    EXPECT_NE(ReadFile(MarchFile(folder, "05", "_KelvoM.kel")).find("20JEA20EK909_XQ01\t"), std::string::npos);
    const std::string expectedPlot =
        ReplaceAll(ReadFile(MarchFile(reference.path(), "05", ".sgplot")), reference.path(), folder);
    EXPECT_EQ(ReadFile(MarchFile(folder, "05", ".sgplot")),
              WithoutBlocks(expectedPlot, {fault.missed.begin(), fault.missed.end()}) + fault.missing);
    EXPECT_EQ(ReadFile(MarchFile(folder, "06", ".sgplot")),
              ReplaceAll(ReadFile(MarchFile(reference.path(), "06", ".sgplot")), reference.path(), folder));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FileFaults,
    ::testing::Values(
        // The output folder cannot be created when the day starts; it can
        // from 11:01:30.
        FileFault{"FolderCannotBeCreated", 0, 39690,
                  [](FaultyFileSystem& fs, const std::string& folder) {
                      fs.fail(folder, FaultyFileSystem::kMakeDirectory, EACCES);
                  },
                  nullptr,
                  {"Cannot open file {report}, error: Permission denied",
                   "Cannot open file {plot}, error: Permission denied",
                   "Cannot open file {data}, error: Permission denied",
                   "File {plot} is written again, 3 writes missing", "File {data} is written again",
                   "File {report} is written again"},
                  {"39540", "39600", "39660"},
                  "MISSING;39540;39660;3\n"},
        // The whole folder removed at 10:59:30: the plot file of the morning
        // went with it; the others are rewritten whole at 11:00.
        FileFault{"FolderRemovedMidDay", 39570, 39580,
                  [](FaultyFileSystem&, const std::string& folder) { RemoveTree(folder); },
                  nullptr,
                  {"Cannot write file {plot}, error: No such file or directory",
                   "File {plot} is written again, 1 writes missing"},
                  {"39540"},
                  "MISSING;39540;39540;1\n"},
        // The folder replaced by a file at 10:59:30, back at 11:01:30.
        FileFault{"FolderIsNotADirectory", 39570, 39690,
                  [](FaultyFileSystem&, const std::string& folder) {
                      RemoveTree(folder);
                      WriteFile(folder, "");
                  },
                  [](const std::string& folder) { RemoveTree(folder); },
                  {"Cannot write file {plot}, error: No such file or directory",
                   "Cannot open file {data}, error: Not a directory",
                   "Cannot open file {report}, error: Not a directory",
                   "File {plot} is written again, 3 writes missing", "File {data} is written again",
                   "File {report} is written again"},
                  {"39540", "39600", "39660"},
                  "MISSING;39540;39660;3\n"},
        // Read-only from 10:59:30 to 11:01:30: the open plot file goes on,
        // the 11:00 snapshot cannot be made, the 12:00 one can.
        FileFault{"FolderReadOnly", 39570, 39690,
                  [](FaultyFileSystem& fs, const std::string& folder) {
                      fs.fail(folder, FaultyFileSystem::kReadOnly, EACCES);
                  },
                  nullptr,
                  {"Cannot open file {data}, error: Permission denied",
                   "Cannot open file {report}, error: Permission denied", "File {data} is written again",
                   "File {report} is written again"},
                  {},
                  ""},
        FileFault{"DiskFull", 39570, 39690,
                  [](FaultyFileSystem& fs, const std::string& folder) {
                      fs.fail(folder, FaultyFileSystem::kAppend, ENOSPC);
                  },
                  nullptr,
                  {"Cannot write file {plot}, error: No space left on device",
                   "Cannot write file {data}, error: No space left on device",
                   "Cannot write file {report}, error: No space left on device",
                   "File {plot} is written again, 2 writes missing", "File {data} is written again",
                   "File {report} is written again"},
                  {"39600", "39660"},
                  "MISSING;39600;39660;2\n"},
        // The 11:00 block breaks off after 300 bytes; the next minute's works.
        FileFault{"WriteFailsInTheMiddleOfABlock", 39570, 39630,
                  [](FaultyFileSystem& fs, const std::string& folder) {
                      fs.fail(folder + "/qrm2_2012_03_05.sgplot", FaultyFileSystem::kAppend, EIO, 300);
                  },
                  nullptr,
                  {"Cannot write file {plot}, error: Input/output error",
                   "File {plot} is written again, 1 writes missing"},
                  {"39600"},
                  "MISSING;39600;39600;1\n"}),
    [](const ::testing::TestParamInfo<FileFault>& info) { return std::string(info.param.name); });

// The plot file of a new day cannot be created while its only plot moment
// passes; the disk works again before the service ends. The day used to end
// without any plot file; now the trailer's retry creates it and it names the
// minute it lost (found by fuzzing the per-record path).
TEST_F(SteamgenModule, APlotFileThatCouldNotBeCreatedIsMadeAtTheEndAndNamesWhatItLost)
{
    FaultyFileSystem fileSystem;
    const std::string dayPlot = MarchFile(out.path(), "06", ".sgplot");
    const std::string console = RunModule({out.path()}, clock, fileSystem, scratch.path(),
                                          {kDay5 + 86340, kDay5 + 86390, kDay6, kDay6 + 10},
                                          [&](int64_t t, CKelvoInput&) {
                                              if (t == kDay6) {
                                                  fileSystem.fail(dayPlot, FaultyFileSystem::kOpen, EACCES);
                                              }
                                              if (t == kDay6 + 10) {
                                                  fileSystem.heal();
                                              }
                                          });

    EXPECT_EQ(FileLines(console), "Cannot open file " + dayPlot + ", error: Permission denied\nFile " + dayPlot +
                                      " is written again, 1 writes missing\n");
    EXPECT_EQ(ReadFile(dayPlot), "START\nEND\n" + dayPlot + "\nMISSING;0;0;1\n");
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
