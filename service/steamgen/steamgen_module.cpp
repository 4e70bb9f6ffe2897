#include "service/steamgen/steamgen_module.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "records/channel_map.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_output.h"
#include "service/steamgen/steamgen_selection.h"

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kLastSecondOfDay = 86399;

// Last line of a report snapshot, followed by the report time of the record
// it was taken at: "interim report, as of".
const char* const kInterimReportLine = "Промежуточный отчет по состоянию на ";

// The record asks to (re)initialise from the initial values file.
bool ReadsInitFile(const CKelvoInput& input)
{
    return input.m_readInitValueFromFile == 1;
}

}  // namespace

bool IsPlotMoment(int secondOfDay, const std::string& plotTime, int& lastPlotSecond)
{
    if (secondOfDay == 1 || secondOfDay == kLastSecondOfDay) {
        lastPlotSecond = secondOfDay;
        return true;
    }
    if (secondOfDay == 0 || secondOfDay < lastPlotSecond) {
        lastPlotSecond = 0;
    }
    const long wholeSecond = std::strtol(plotTime.c_str(), nullptr, 10);
    if (wholeSecond % kSecondsPerMinute == 0 || secondOfDay - lastPlotSecond >= kSecondsPerMinute) {
        lastPlotSecond = secondOfDay;
        return true;
    }
    return false;
}

CSteamgenModule::CSteamgenModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager,
                                 CFileSystem& fileSystem)
    : CKelvoModule(outputFolders, reportManager, fileSystem),
      m_computation(nullptr),
      m_selection(new CSGSelection()),
      m_prepared(false),
      m_plotSuffix(".sgplot"),
      m_reportSuffix("_KelvoM.kel"),
      m_dataSuffix("_KelvoM.dat")
{
    m_computation = new CSGComputation();
    m_textOpenMode = std::ios_base::out | std::ios_base::trunc;
    m_binaryOpenMode = std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;
    m_rewrittenSuffixes = {m_reportSuffix, m_dataSuffix};
}

CSteamgenModule::~CSteamgenModule()
{
    beforeCloseFile(m_reportSuffix);
    beforeCloseFile(m_plotSuffix);
    beforeCloseFile(m_dataSuffix);
    delete m_selection;
    delete m_computation;
}

int CSteamgenModule::run(const CKelvoInput& input, CKelvoOutput* output)
{
    if (!m_prepared) {
        return prepare(input);
    }
    if (ReadsInitFile(input)) {
        prepareFromInitFile(input);
    }
    return compute(input, output);
}

int CSteamgenModule::prepareStages(const CKelvoInput& input, bool fromInitFile)
{
    CSteamgenIinitialData initial;
    int result = m_selection->prepare(input, initial);
    if (result == kInputIncomplete) {
        std::cout << "Failed to prepare steamgen_selection module: input contains NaN values" << std::endl;
        return result;
    }
    if (result != 0) {
        std::cout << "Error during steamgen_selection preparation" << std::endl;
        return result;
    }
    result = m_computation->prepare(initial, fromInitFile, ReadsInitFile(input));
    if (result == kInputIncomplete) {
        std::cout << "Failed to prepare steamgen_computation module: input contains NaN values" << std::endl;
    } else if (result != 0) {
        std::cout << "Error during steamgen_computation preparation" << std::endl;
    }
    return result;
}

int CSteamgenModule::prepare(const CKelvoInput& input)
{
    const int result = prepareStages(input, false);
    if (result != 0) {
        return result;
    }
    std::cout << "Prepare steamgen_selection module" << std::endl;
    openDailyFiles();
    checkAndUpdateOutputPath();
    m_prepared = true;
    return 0;
}

void CSteamgenModule::openDailyFiles()
{
    // A record of a time no plant can send names no file: the files wait for
    // the first record of a real date.
    if (!m_outputStreams.empty() || !isPlausibleRecordTime()) {
        return;
    }
    addOutputStream(m_reportSuffix, true);
    addOutputStream(m_plotSuffix, true);
    addOutputStream(m_dataSuffix, true);
}

int CSteamgenModule::prepareFromInitFile(const CKelvoInput& input)
{
    return prepareStages(input, true);
}

int CSteamgenModule::compute(const CKelvoInput& input, CKelvoOutput* output)
{
    // Second of day of the last plot, for all instances alike: the plot rule
    // follows the service's one clock.
    static int lLastTime = 0;

    const std::vector<CSteamgenPreprocessed>& preprocessed = m_selection->preprocess(input);
    openDailyFiles();
    // A new day's files are opened before anything of this record is written.
    checkAndUpdateOutputPath();
    // A record stamped before the day in progress is computed and sent as
    // usual, but its day's files are finished and the open ones belong to a
    // later day: it leaves nothing in them.
    std::unique_ptr<CSteamgenDayFileState> lateRecord(isLateRecord() ? new CSteamgenDayFileState(*m_computation)
                                                                      : nullptr);
    const std::string& reportTime = m_reportManager->getTime4Report(m_reportTime);
    const std::string& plotTime = m_reportManager->getTime4Plot(m_plotTime);
    const int secondOfDay = m_reportManager->getSecondFromStartDay();

    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenPreprocessed& entry = preprocessed.at(sg);
        if (!entry.isNaN && m_computation->compute(entry, reportTime, secondOfDay) != 0) {
            std::cout << "Error during computations" << std::endl;
            return 1;
        }
    }

    if (!lateRecord && !m_outputStreams.empty() && IsPlotMoment(secondOfDay, plotTime, lLastTime)) {
        writePlotBlocks(preprocessed, plotTime);
    }

    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        if (!preprocessed[sg].isNaN) {
            m_computation->fillOutputData(sg, output, secondOfDay);
        } else {
            fillOutputWithNaN(sg, output);
        }
    }
    if (!lateRecord) {
        checkAndSnapshotOutputFiles();
    }
    return 0;
}

void CSteamgenModule::writePlotBlocks(const std::vector<CSteamgenPreprocessed>& preprocessed,
                                      const std::string& plotTime)
{
    beginOutputWrite(m_plotSuffix, plotTime);
    for (std::ofstream* stream : getOutputStreams(m_plotSuffix)) {
        for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
            if (!preprocessed[sg].isNaN) {
                m_computation->print_plot_output(sg, stream, plotTime);
            }
        }
    }
    endOutputWrite(m_plotSuffix, plotTime);
}

void CSteamgenModule::fillOutputWithNaN(unsigned sg, CKelvoOutput* output)
{
    for (unsigned i = kRowsPerSteamgen * sg; i < kRowsPerSteamgen * (sg + 1); ++i) {
        output->m_LongitudinalDisplacement[i] = g_MissingValue;
        output->m_LateralDisplacement[i] = g_MissingValue;
        output->m_LongitudinalSqueezing[i] = g_MissingValue;
        output->m_AngleOfRotation[i] = g_MissingValue;
        output->m_Dxd[i] = g_MissingValue;
        output->m_Dyd[i] = g_MissingValue;
        output->m_CorrectnessFlag[i] = 0;
    }
    output->m_MCPLongitudalDisplacement[sg] = g_MissingValue;
    output->m_MCPLateralDisplacement[sg] = g_MissingValue;
    output->m_AbsTemperatureHot[sg] = g_MissingValue;
    output->m_AbsTemperatureCold[sg] = g_MissingValue;
    output->m_MCPCorrectnessFlag[sg] = 0;
    output->m_AlarmsFlag[sg] = 0;
}

void CSteamgenModule::SetInitialFilePath(std::string& dir)
{
    m_selection->set_InitFilePath(dir + m_selection->get_InitFilePath());
}

void CSteamgenModule::beforeCloseFile(const std::string& suffix)
{
    if (m_outputStreams.count(suffix) == 0) {
        return;  // never prepared: no files
    }
    const std::vector<std::ofstream*> streams = getOutputStreams(suffix);
    if (suffix == m_plotSuffix) {
        retryOutputFiles(m_plotSuffix);
        // Names the plot file of the current date when the files move on to
        // a later day: the file that continues this one. Otherwise (the end
        // of the service, a record kept out of the files, a day restarted
        // after the producer's clock went back) the file itself is named: a
        // trailer naming an earlier day's file would send a reader following
        // the chain back in time.
        const bool nextDay =
            !isLateRecord() && CalendarDay(m_reportManager->getCurrentTime()) > getDayRuleState().dayInProgress;
        // The whole trailer in one write, like a plot moment: a crash leaves
        // it whole or not at all, never an "END" without its path.
        beginOutputTrailer(suffix);
        for (std::size_t i = 0; i < streams.size(); ++i) {
            if (!isOutputOpen(suffix, i)) {
                continue;
            }
            *streams[i] << "END" << std::endl;
            if (nextDay) {
                *streams[i] << m_outputFolders.at(i) << "/" << formOutputFilePrefix() << m_plotSuffix << std::endl;
            } else {
                *streams[i] << m_outputStreams.at(suffix).at(i)->path() << std::endl;
            }
            // A file that lost plot moments says so after its trailer, so it
            // never passes for a complete one.
            for (const CMissedWrites& missed : getMissedWrites(suffix, i)) {
                *streams[i] << "MISSING;" << missed.first << ";" << missed.last << ";" << missed.count << std::endl;
            }
        }
        endOutputTrailer(suffix);
    } else if (suffix == m_dataSuffix) {
        for (std::ofstream* stream : streams) {
            m_computation->print_for_plot(stream);
            stream->flush();
        }
        // Every folder received the same day; the next day starts empty.
        ClearSteamgenDayData(*m_computation);
    } else if (suffix == m_reportSuffix) {
        for (std::ofstream* stream : streams) {
            m_computation->print_report_output(stream);
        }
        m_computation->clearReportData();
    }
}

void CSteamgenModule::beforeSnapshotFile(const std::string& suffix)
{
    if (m_outputStreams.count(suffix) == 0) {
        return;
    }
    for (std::ofstream* stream : getOutputStreams(suffix)) {
        if (suffix == m_dataSuffix) {
            m_computation->print_for_plot(stream);
        } else if (suffix == m_reportSuffix) {
            m_computation->print_report_output(stream);
            // Only the day's end writes the report without this line: a
            // snapshot left by a crash never passes for the day's report.
            *stream << kInterimReportLine << m_reportManager->getTime4Report() << std::endl;
        }
    }
}

void CSteamgenModule::afterOpenFile(const std::string& suffix)
{
    if (m_outputStreams.count(suffix) == 0) {
        return;
    }
    // Also into files that failed to open: the header is kept for the moment
    // they can be created.
    for (std::ofstream* stream : getOutputStreams(suffix)) {
        if (suffix == m_plotSuffix) {
            *stream << "START" << std::endl;
        } else if (suffix == m_dataSuffix) {
            *stream << m_reportManager->getTime4PlotFile() << std::flush;
        }
    }
}
