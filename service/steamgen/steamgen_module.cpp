#include "service/steamgen/steamgen_module.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "records/channel_map.h"
#include "service/report/crc32c.h"
#include "service/report/state_store.h"
#include "service/steamgen/steamgen_computation.h"
#include "service/steamgen/steamgen_output.h"
#include "service/steamgen/steamgen_saved_state.h"
#include "service/steamgen/steamgen_selection.h"

namespace {

constexpr int kSecondsPerMinute = 60;
constexpr int kLastSecondOfDay = 86399;

// Second of day of the last plot, for all instances alike: the plot rule
// follows the service's one clock.
int lLastTime = 0;

const char* const kPlotHeader = "START\n";
const char* const kRunLogSuffix = ".sgruns";

// later - earlier in seconds.
double SecondsBetween(const struct timespec& earlier, const struct timespec& later)
{
    return (static_cast<double>(later.tv_sec) - static_cast<double>(earlier.tv_sec)) +
           (static_cast<double>(later.tv_nsec) - static_cast<double>(earlier.tv_nsec)) / 1e9;
}

bool Earlier(const struct timespec& a, const struct timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Seconds as the console and the run log give them: "10", "10.5".
std::string SecondsText(double seconds)
{
    std::ostringstream text;
    text << seconds;
    return text.str();
}

double WallSeconds()
{
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long HourKey(const struct tm& time)
{
    return CalendarDay(time) * 100 + time.tm_hour;
}

const char* StopText(ServiceStop reason)
{
    switch (reason) {
    case ServiceStop::kInterrupt: return "interrupt";
    case ServiceStop::kInput: return "input";
    case ServiceStop::kOutput: return "output";
    case ServiceStop::kFatal: return "fatal";
    }
    return "fatal";
}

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
      m_dataSuffix("_KelvoM.dat"),
      m_files(fileSystem)
{
    m_computation = new CSGComputation();
    m_textOpenMode = std::ios_base::out | std::ios_base::trunc;
    m_binaryOpenMode = std::ios_base::out | std::ios_base::trunc | std::ios_base::binary;
    m_rewrittenSuffixes = {m_reportSuffix, m_dataSuffix};
}

CSteamgenModule::~CSteamgenModule()
{
    if (m_prepared && m_restarts) {
        // Before the day's files are finished, which clears the day's data:
        // the next life goes on with the day as it stands. Unless a result
        // did not go out: the log then keeps its record, and the next life
        // replays it and sends it again.
        if (!m_resultUnsent) {
            writeState();
        }
        if (m_stopKnown) {
            writeRunLine("STOP;" + ReportTimeOf(m_dayRecord) + ";" + StopText(m_stopReason));
        }
    }
    beforeCloseFile(m_reportSuffix);
    beforeCloseFile(m_plotSuffix);
    beforeCloseFile(m_dataSuffix);
    delete m_selection;
    delete m_computation;
}

int CSteamgenModule::get_PlotSecond()
{
    return lLastTime;
}

void CSteamgenModule::set_PlotSecond(int second)
{
    lLastTime = second;
}

void CSteamgenModule::enableRestarts(const std::string& statePath, const std::string& logPath)
{
    m_restarts = true;
    m_store.reset(new CStateStore(m_files, statePath, logPath, kSteamgenStateLayout, sizeof(CKelvoInput)));
}

void CSteamgenModule::beforeStop(ServiceStop reason)
{
    m_stopKnown = true;
    m_stopReason = reason;
}

int CSteamgenModule::run(const CKelvoInput& input, CKelvoOutput* output)
{
    if (m_stateDue) {
        m_stateDue = false;
        writeState();
    }
    if (m_store != nullptr && !m_lifeStarted) {
        m_lifeStarted = true;
        startLife(input);
    }
    if (m_store != nullptr) {
        // Before anything else happens to it, preparation included: a record
        // that a crash cuts short is replayed. The life's first record is
        // in the log already unless the log started afresh since.
        if (!m_firstLogged || m_store->logGeneration() != m_firstLoggedIn) {
            m_store->append(&input, input.m_TimeStamp);
        }
        if (m_firstLogged) {
            // In the log of the state in force now: a state written while
            // the life started passed the earlier log over.
            m_store->forgetReceived();
            m_firstLogged = false;
        }
    }
    if (!m_prepared) {
        return prepare(input);
    }
    const int result = step(input, output);
    if (result == 0) {
        afterStep();
    }
    return result;
}

int CSteamgenModule::step(const CKelvoInput& input, CKelvoOutput* output)
{
    m_lastRecord = input.m_TimeStamp;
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
    m_lastRecord = input.m_TimeStamp;
    m_dayRecord = input.m_TimeStamp;
    if (m_restarts && !m_replaying) {
        std::cout << "Cold start: the thermal history is empty; the thermal correction is in force after "
                  << kTempHistoryLength << " computed steps" << std::endl;
        writeRunLine("RUN;" + m_reportManager->getTime4Report() + ";cold;" + std::to_string(historySamples()));
        writeState();
    }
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
    const std::vector<CSteamgenPreprocessed>& preprocessed = m_selection->preprocess(input);
    openDailyFiles();
    // A new day's files are opened before anything of this record is written.
    const long dayBefore = getDayRuleState().dayInProgress;
    checkAndUpdateOutputPath();
    // A record stamped before the day in progress is computed and sent as
    // usual, but its day's files are finished and the open ones belong to a
    // later day: it leaves nothing in them.
    std::unique_ptr<CSteamgenDayFileState> lateRecord(isLateRecord() ? new CSteamgenDayFileState(*m_computation)
                                                                      : nullptr);
    const std::string& reportTime = m_reportManager->getTime4Report(m_reportTime);
    const std::string& plotTime = m_reportManager->getTime4Plot(m_plotTime);
    const int secondOfDay = m_reportManager->getSecondFromStartDay();
    if (!lateRecord) {
        m_dayRecord = input.m_TimeStamp;
    }
    // A replayed record's lines were written by the life that received it.
    const bool runLog = m_restarts && !m_replaying;
    if (runLog && !m_pendingRunFields.empty()) {
        writeRunLine("RUN;" + reportTime + ";" + m_pendingRunFields);
        m_pendingRunFields.clear();
        for (const std::string& gap : m_pendingGaps) {
            writeRunLine("GAP;" + reportTime + ";" + gap);
        }
        m_pendingGaps.clear();
    } else if (runLog && getDayRuleState().dayInProgress != dayBefore) {
        writeRunLine("DAY;" + reportTime + ";" + std::to_string(historySamples()));
    }
    const bool warming = runLog && historySamples() < kTempHistoryLength;

    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        const CSteamgenPreprocessed& entry = preprocessed.at(sg);
        if (!entry.isNaN && m_computation->compute(entry, reportTime, secondOfDay) != 0) {
            std::cout << "Error during computations" << std::endl;
            return 1;
        }
    }
    if (warming && historySamples() >= kTempHistoryLength) {
        writeRunLine("WARM;" + reportTime);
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

// ---------------------------------------------------------------------------
// Restarts

std::size_t CSteamgenModule::historySamples() const
{
    std::size_t samples = 0;
    for (const CSteamgen& steamgen : m_computation->get_Steamgens()) {
        samples = std::max(samples, steamgen.m_HotTempHistory.size());
    }
    return samples;
}

void CSteamgenModule::writeRunLine(const std::string& line)
{
    if (m_outputStreams.count(m_plotSuffix) == 0) {
        return;
    }
    const std::string text = line + "\n";
    for (const std::unique_ptr<COutputFile>& plot : m_outputStreams.at(m_plotSuffix)) {
        // Beside the day's plot file, whose name it shares.
        const std::string& plotPath = plot->path();
        const std::string path = plotPath.substr(0, plotPath.size() - m_plotSuffix.size()) + kRunLogSuffix;
        std::unique_ptr<CWritableFile> file;
        int error = m_files.openFile(path, CFileSystem::OpenMode::kContinue, file);
        if (error == 0) {
            error = file->append(text.data(), text.size());
        }
        if (error != 0) {
            std::cout << "Cannot write file " << path << ", error: " << std::strerror(error) << std::endl;
        }
    }
}

std::string CSteamgenModule::saveState() const
{
    CSteamgenStateInfo info;
    info.lastRecord = m_lastRecord;
    info.dayRecord = m_dayRecord;
    info.day = getDayState();
    info.plotSecond = lLastTime;
    if (m_outputStreams.count(m_plotSuffix) != 0) {
        for (const std::unique_ptr<COutputFile>& plot : m_outputStreams.at(m_plotSuffix)) {
            // What the file holds is read back: only bytes that are there
            // can be continued.
            CPlotFileExtent extent{plot->path(), plot->completeSize(), 0};
            std::string bytes;
            if (m_files.readFile(extent.path, static_cast<std::size_t>(extent.size), bytes) == 0 &&
                bytes.size() == extent.size) {
                extent.checksum = Crc32c(bytes.data(), bytes.size());
            } else {
                extent.size = 0;
            }
            info.plotFiles.push_back(extent);
        }
    }
    return EncodeSteamgenState(info, m_selection->get_Tracking(), m_computation->get_Steamgens());
}

void CSteamgenModule::writeState()
{
    m_recordsSinceState = 0;
    m_stateHour = HourKey(m_reportManager->getCurrentTime());
    m_stateWall = WallSeconds();
    if (m_store != nullptr) {
        m_store->writeState(saveState());
    }
}

void CSteamgenModule::afterStep()
{
    if (m_store == nullptr) {
        return;
    }
    ++m_recordsSinceState;
    const bool newHour = HourKey(m_reportManager->getCurrentTime()) != m_stateHour;
    if ((newHour && WallSeconds() - m_stateWall >= kStateInterval) || m_recordsSinceState >= kRecordsPerState) {
        m_stateDue = true;
    }
}

// The life's first record goes into the log before anything is judged by
// it: a death while the state is taken up then costs nothing.
void CSteamgenModule::logFirstRecord(const CKelvoInput& input)
{
    if (m_store == nullptr) {
        return;
    }
    m_store->beginLife();
    m_store->append(&input, input.m_TimeStamp);
    m_firstLogged = true;
    m_firstLoggedIn = m_store->logGeneration();
}

void CSteamgenModule::startLife(const CKelvoInput& input)
{
    m_store->received(&input);
    CStateStore::CLoaded loaded = m_store->load();
    if (!loaded.found) {
        if (!loaded.logRefusal.empty()) {
            std::string aside;
            std::string error;
            if (m_store->setAsideLog(aside, error)) {
                std::cout << "Record log " << m_store->logPath() << " refused: " << loaded.logRefusal << "; kept as "
                          << aside << std::endl;
            } else {
                std::cout << "Record log " << m_store->logPath() << " refused: " << loaded.logRefusal
                          << "; it cannot be kept aside (error: " << error << "), so this run saves no state"
                          << std::endl;
                m_store.reset();
                return;
            }
        }
        std::vector<CKelvoInput> log = RecordsOf(loaded.entries);
        adoptReceived(loaded.received, log.empty() ? nullptr : &log.back().m_TimeStamp, log, loaded.holes);
        logFirstRecord(input);
        if (!log.empty()) {
            replayColdLog(log, loaded.holes, input);
        }
        return;
    }
    std::string refusal = loaded.refusal;
    CSteamgenSavedState state;
    std::string problem;
    if (refusal.empty() && !DecodeSteamgenState(loaded.body, state, problem)) {
        refusal = "damaged: " + problem;
    }
    std::vector<CKelvoInput> log;
    if (refusal.empty() && !loaded.logRefusal.empty()) {
        std::string aside;
        std::string error;
        if (m_store->setAsideLog(aside, error)) {
            std::cout << "Record log " << m_store->logPath() << " refused: " << loaded.logRefusal << "; kept as "
                      << aside << ", the state is taken without it" << std::endl;
        } else {
            refusal = "its record log " + m_store->logPath() + " was refused (" + loaded.logRefusal +
                      ") and cannot be kept aside (error: " + error + ")";
        }
    } else {
        log = RecordsOf(loaded.entries);
    }
    if (refusal.empty()) {
        adoptReceived(loaded.received, log.empty() ? &state.info.lastRecord : &log.back().m_TimeStamp, log,
                      loaded.holes);
        logFirstRecord(input);
        // Taken when the record follows the last one of the state and its
        // log within reach, or the last one the day rule filed (see
        // ResumeReference); else judged, and told, by the last one.
        const struct timespec last = log.empty() ? state.info.lastRecord : log.back().m_TimeStamp;
        const struct timespec filed = ResumeReference(state, log, input);
        const auto follows = [&input](const struct timespec& before) {
            return Earlier(before, input.m_TimeStamp) && SecondsBetween(before, input.m_TimeStamp) <= kResumeReach;
        };
        if (!follows(last) && !follows(filed)) {
            const double gap = SecondsBetween(last, input.m_TimeStamp);
            refusal = !Earlier(last, input.m_TimeStamp)
                          ? "its last record " + ReportTimeOf(last) + " is not earlier than this record " +
                                ReportTimeOf(input.m_TimeStamp)
                          : "its last record " + ReportTimeOf(last) + " is " + SecondsText(gap) +
                                " s before this record, beyond the thermal history's reach of " +
                                SecondsText(kResumeReach) + " s";
        }
    }
    if (!refusal.empty()) {
        refuseState(refusal);
        // A cold start: its log begins with this record.
        logFirstRecord(input);
        return;
    }
    tellHoles(loaded.holes, log, state.info.lastRecord, input);
    resume(state, log, input);
}

// The record a start judges its first record against: the last one of the
// state and its log, unless the day rule kept that one out of the files (a
// stamp far ahead, an absurd date). Then it is the last record filed, or,
// when the first record goes on with the run of another date the last ones
// began (it confirms that date, or is one more of the run), the latest of
// that run. A record kept out is replayed and kept out again, as by a
// monitor that never stopped; it never makes a start refuse the state.
struct timespec CSteamgenModule::ResumeReference(const CSteamgenSavedState& state, const std::vector<CKelvoInput>& log,
                                                 const CKelvoInput& first)
{
    CDayRuleState rule = state.info.day.rule;
    bool lastFiled = log.empty() ? rule.keptOut == 0 : false;
    for (const CKelvoInput& record : log) {
        const CDayDecision decision = DecideDay(rule, CalendarDayOf(record.m_TimeStamp), record.m_TimeStamp.tv_sec);
        rule = decision.next;
        lastFiled = IsFiled(decision.verdict);
    }
    if (lastFiled) {
        return log.empty() ? state.info.lastRecord : log.back().m_TimeStamp;
    }
    const CDayDecision next = DecideDay(rule, CalendarDayOf(first.m_TimeStamp), first.m_TimeStamp.tv_sec);
    const bool goesOnWithTheRun =
        rule.candidateDay != 0 &&
        (next.verdict == DayVerdict::kConfirmed || (next.next.candidateDay == rule.candidateDay &&
                                                    next.next.candidateRecords == rule.candidateRecords + 1));
    return timespec{static_cast<time_t>(goesOnWithTheRun ? rule.candidateSecond : rule.lastFiledSecond), 0};
}

std::vector<CKelvoInput> CSteamgenModule::RecordsOf(const std::vector<std::string>& entries)
{
    std::vector<CKelvoInput> records(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(&records[i], entries[i].data(), sizeof(CKelvoInput));
    }
    return records;
}

// One line for each run of records the log lost: how many, and between which
// records, so that nobody takes the results after it for an unbroken run.
void CSteamgenModule::tellHoles(const std::vector<CLogHole>& holes, const std::vector<CKelvoInput>& log,
                                const struct timespec& before, const CKelvoInput& first)
{
    for (const CLogHole& hole : holes) {
        const struct timespec after = hole.before == 0 ? before : log[hole.before - 1].m_TimeStamp;
        const std::string next =
            hole.before < log.size() ? ReportTimeOf(log[hole.before].m_TimeStamp) : ReportTimeOf(first.m_TimeStamp);
        std::cout << "Record log " << m_store->logPath() << ": ";
        switch (hole.kind) {
        case CLogHole::Kind::kDamaged:
            std::cout << hole.count << (hole.count == 1 ? " damaged entry" : " damaged entries") << " (from entry "
                      << hole.slot + 1 << ") skipped";
            break;
        case CLogHole::Kind::kTorn:
            std::cout << "its last entry was cut short by a crash";
            break;
        case CLogHole::Kind::kNotLogged:
            std::cout << "it broke (error: " << std::strerror(hole.error) << ") and " << hole.count
                      << (hole.count == 1 ? " record" : " records") << " from " << ReportTimeOf(hole.first)
                      << " to " << ReportTimeOf(hole.last) << " were not logged";
            break;
        case CLogHole::Kind::kSetAside: {
            CKelvoInput record{};
            std::memcpy(&record, hole.entry.data(), std::min(hole.entry.size(), sizeof record));
            std::cout << "replays died " << CStateStore::kReplayDeaths << " times at its entry " << hole.slot + 1
                      << " of " << ReportTimeOf(record.m_TimeStamp) << ", set aside"
                      << (hole.aside.empty() ? std::string() : " as " + hole.aside);
            break;
        }
        }
        std::cout << "; " << hole.count << (hole.count == 1 ? " record" : " records") << " after "
                  << ReportTimeOf(after) << " and before " << next << " lost, the results after them go on without them"
                  << std::endl;
        // For the review: GAP;<time found>;<records>;<after>;<before>;<why>
        static const char* const kWhy[] = {"damaged", "torn", "not logged", "set aside"};
        m_pendingGaps.push_back(std::to_string(hole.count) + ";" + ReportTimeOf(after) + ";" + next + ";" +
                                kWhy[static_cast<int>(hole.kind)]);
    }
}

// First records of earlier lives that died before they logged them: those
// after the last record known (none: all) go into the log after its
// entries; the others are in the state already.
void CSteamgenModule::adoptReceived(const std::vector<std::string>& received, const struct timespec* after,
                                    std::vector<CKelvoInput>& log, std::vector<CLogHole>& holes)
{
    // A copy: after may point into log.
    bool known = after != nullptr;
    struct timespec last = known ? *after : timespec{};
    std::vector<std::string> adopted;
    for (const CKelvoInput& record : RecordsOf(received)) {
        if (!known || Earlier(last, record.m_TimeStamp)) {
            log.push_back(record);
            last = record.m_TimeStamp;
            known = true;
            adopted.emplace_back(reinterpret_cast<const char*>(&record), sizeof record);
        }
    }
    if (m_store->adoptReceived(adopted)) {
        holes.erase(std::remove_if(holes.begin(), holes.end(),
                                   [](const CLogHole& hole) { return hole.kind == CLogHole::Kind::kTorn; }),
                    holes.end());
    }
}

// The logged records, in order, with the replay's progress marked: a cold
// start's log prepares from its first record that prepares. What they send
// is not sent again, and a record that ended the earlier life by design ends
// nothing now: only what it did to the state counts.
void CSteamgenModule::replay(const std::vector<CKelvoInput>& log)
{
    if (log.empty()) {
        return;
    }
    m_store->beginReplay(log.size());
    m_replaying = true;
    CKelvoOutput unsent{};
    bool lastSent = false;  // the last record's step sent a result
    for (std::size_t i = 0; i < log.size(); ++i) {
        m_store->replaying(i);
        m_reportManager->updateCurrentTime(log[i].m_TimeStamp);
        if (!m_prepared) {
            prepare(log[i]);
            lastSent = false;
        } else {
            std::memcpy(&unsent.m_TimeStamp, &log[i].m_TimeStamp, sizeof unsent.m_TimeStamp);
            lastSent = step(log[i], &unsent) == 0;
        }
    }
    m_replaying = false;
    m_store->endReplay();
    // The earlier life may have died before it sent the last one: the
    // states are written after the result went out, the log before.
    m_hasResend = lastSent;
    m_resend = unsent;
}

bool CSteamgenModule::takeResend(CKelvoOutput& output)
{
    if (!m_hasResend) {
        return false;
    }
    m_hasResend = false;
    output = m_resend;
    return true;
}

// A life that prepared and died before its first state write: it prepares
// again from the same record and computes the rest, as if it had never died.
void CSteamgenModule::replayColdLog(const std::vector<CKelvoInput>& log, const std::vector<CLogHole>& holes,
                                    const CKelvoInput& first)
{
    struct timespec none {};
    tellHoles(holes, log, none, first);
    replay(log);
    m_reportManager->updateCurrentTime(first.m_TimeStamp);
    if (!m_prepared) {
        return;
    }
    // Prepared by an earlier life: this record is an ordinary step. The
    // state follows once its result went out.
    m_resumed = true;
    m_stateDue = true;
    const double gap = SecondsBetween(m_lastRecord, first.m_TimeStamp);
    std::cout << "Resumed from the record log of the cold start of " << ReportTimeOf(log.front().m_TimeStamp) << ", "
              << SecondsText(gap) << " s before this record; " << log.size() << " records replayed" << std::endl;
    m_pendingRunFields = "resumed;" + std::to_string(historySamples()) + ";" + ReportTimeOf(m_lastRecord) + ";" +
                         SecondsText(gap);
}

void CSteamgenModule::refuseState(const std::string& reason)
{
    std::string stateAside;
    std::string logAside;
    std::string error;
    std::cout << "State file " << m_store->statePath() << " refused: " << reason;
    if (m_store->setAside(stateAside, logAside, error)) {
        std::cout << "; kept as " << stateAside;
        if (!logAside.empty()) {
            std::cout << ", its record log as " << logAside;
        }
        std::cout << std::endl;
    } else {
        // Written over, it would be lost.
        std::cout << "; it cannot be kept aside (error: " << error << "), so this run saves no state" << std::endl;
        m_store.reset();
    }
}

std::vector<std::string> CSteamgenModule::earlierPlotMoments(const CSteamgenSavedState& state)
{
    std::vector<std::string> moments(m_outputFolders.size());
    for (std::size_t i = 0; i < m_outputFolders.size(); ++i) {
        const std::string path = m_outputFolders[i] + "/" + formOutputFilePrefix() + m_plotSuffix;
        for (const CPlotFileExtent& plot : state.info.plotFiles) {
            if (plot.path != path || plot.size <= std::strlen(kPlotHeader)) {
                continue;
            }
            // Under its name, or kept aside by a life that began to take the
            // state up and ended before it wrote one of its own: the latest
            // first.
            std::vector<std::string> candidates{path};
            for (int run = 1; m_files.exists(path + ".run" + std::to_string(run)); ++run) {
                candidates.insert(candidates.begin() + 1, path + ".run" + std::to_string(run));
            }
            for (const std::string& candidate : candidates) {
                std::string bytes;
                if (m_files.readFile(candidate, static_cast<std::size_t>(plot.size), bytes) == 0 &&
                    bytes.size() == plot.size && Crc32c(bytes.data(), bytes.size()) == plot.checksum &&
                    bytes.compare(0, std::strlen(kPlotHeader), kPlotHeader) == 0) {
                    moments[i] = bytes.substr(std::strlen(kPlotHeader));
                    break;
                }
            }
            if (moments[i].empty()) {
                std::cout << "Plot file " << path << ": the earlier run's plot moments are not continued (they are "
                             "no longer as that run left them); the files kept aside hold them"
                          << std::endl;
            }
        }
    }
    return moments;
}

void CSteamgenModule::continuePlotFiles(const std::vector<std::string>& moments)
{
    if (std::all_of(moments.begin(), moments.end(), [](const std::string& text) { return text.empty(); })) {
        return;
    }
    const std::string label = m_reportManager->getTime4Plot();
    beginOutputWrite(m_plotSuffix, label);
    const std::vector<std::ofstream*> streams = getOutputStreams(m_plotSuffix);
    for (std::size_t i = 0; i < streams.size() && i < moments.size(); ++i) {
        *streams[i] << moments[i];
    }
    endOutputWrite(m_plotSuffix, label);
}

void CSteamgenModule::resume(CSteamgenSavedState& state, const std::vector<CKelvoInput>& log,
                             const CKelvoInput& first)
{
    m_selection->set_Tracking(state.tracking);
    m_computation->get_Steamgens().swap(state.steamgens);
    lLastTime = state.info.plotSecond;
    m_prepared = true;
    m_resumed = true;
    m_lastRecord = state.info.lastRecord;
    m_dayRecord = state.info.dayRecord;

    // The files of the state's day in progress, named by its last filed
    // record; the earlier life's files of the day are kept aside.
    m_reportManager->updateCurrentTime(state.info.dayRecord);
    const std::vector<std::string> moments = earlierPlotMoments(state);
    addOutputStream(m_reportSuffix, true);
    addOutputStream(m_plotSuffix, true);
    addOutputStream(m_dataSuffix, true);
    continuePlotFiles(moments);
    // Unless the zone changed since (the day is then the new zone's).
    if (CalendarDay(m_reportManager->getCurrentTime()) == state.info.day.rule.dayInProgress) {
        setDayState(state.info.day);
    }
    m_reportManager->updateCurrentTime(state.info.lastRecord);

    replay(log);
    // The day's report and data file hold the whole day again at once.
    if (!isLateRecord()) {
        const CModuleDayState day = getDayState();
        snapshotOutputFiles();
        setDayState(day);
    }
    // Once this life's first result (and the one sent again) went out.
    m_stateDue = true;

    const double gap = SecondsBetween(m_lastRecord, first.m_TimeStamp);
    std::cout << "Resumed from the state of " << ReportTimeOf(m_lastRecord) << ", " << SecondsText(gap)
              << " s before this record";
    if (!log.empty()) {
        std::cout << "; " << log.size() << " records replayed from the record log";
    }
    std::cout << std::endl;
    m_pendingRunFields = "resumed;" + std::to_string(historySamples()) + ";" + ReportTimeOf(m_lastRecord) + ";" +
                         SecondsText(gap);
    m_reportManager->updateCurrentTime(first.m_TimeStamp);
}
