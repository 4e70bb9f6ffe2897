#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_MODULE_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_MODULE_H

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/kelvo_module.h"
#include "service/report/report_manager.h"
#include "service/report/state_store.h"

class CSGComputation;
class CSGSelection;
struct CSteamgenPreprocessed;
struct CSteamgenSavedState;

// The service's one computing module: the displacement monitoring of the four
// steam generators. Every time step it runs selection and preprocessing, the
// displacement computation of each SG with usable input, the plot output once
// a minute and the filling of the output record; through the base's files
// it keeps per output folder three daily files:
//   report  "<prefix>_KelvoM.kel"  the Russian movement report of the day;
//   plot    "<prefix>.sgplot"      "START", a block per valid SG at every plot
//                                  moment, "END" and the name of the current
//                                  day's plot file;
//   data    "<prefix>_KelvoM.dat"  the date text, then the day charts of
//                                  every task that had a sample.
// Files are opened on the first complete record and finished at every day
// change and by the destructor, which is how the service's every way out
// (including SIGINT/SIGTERM) leaves finished files behind. The report and the
// data file are rewritten whole: at the first record of every hour of the
// day (a snapshot; the report then ends with the line "Промежуточный отчет по
// состоянию на <report time>") and at the finish. A plot file that lost plot
// moments to a file fault ends, after its trailer, with one line
// "MISSING;<first plot time>;<last plot time>;<count>" per run of lost
// moments. A restart on the same day keeps the earlier run's files as
// "<name>.runN" (COutputFile).
//
// Restarts (enableRestarts, the service's own module): the module's state
// outlives its process. At the first record of a life it takes up the state
// of the previous life (CStateStore: state file and record log) when that
// state is whole, of this layout, and its last record lies before this
// record by at most kResumeReach; it replays the records logged after the
// state through itself (their outputs are not sent), reopens the day's
// files and goes on as if the process had never ended: no new references,
// histories kept, and the day's files whole (the report and the data file
// are rewritten from memory; the new plot file begins with the earlier
// file's whole plot moments, the earlier file itself is kept as ".runN").
// One line says it:
//   "Resumed from the state of <report time>, <n> s before this record"
//   (followed by "; <k> records replayed from the record log" when any)
// A state that cannot be taken is kept aside and the life starts cold:
//   "State file <path> refused: <why>; kept as <path>.refusedN"
//   "Cold start: the thermal history is empty; the thermal correction is in
//    force after 3000 computed steps"
// The state is written when the life has prepared or resumed, at the first
// record of every hour (see kStateInterval and kRecordsPerState), and at
// every orderly end; every record is logged before it is computed, so a
// SIGKILL costs nothing and a power loss at most about a second of records.
// Every life also marks its start, its days, the end of the warm-up and its
// orderly end in the day's run log beside the plot file
// ("F/<prefix>.sgruns", lines RUN, DAY, WARM, STOP; appended to by every life
// of the day, one write per line).
class CSteamgenModule : public CKelvoModule {
public:
    // Result of run while the input is too incomplete to prepare from: the
    // step is skipped and no output is sent; the selection's preparation
    // answers incomplete input with the same code.
    static constexpr int kInputIncomplete = kModuleNoOutput;
    // A saved state whose last record is more than this before the first
    // record of a life is refused: 3000 records of the plant's 10-second
    // step, the span of the thermal history. Older, none of its history lies
    // within what an uninterrupted monitor would hold, and the plant may have
    // been through anything meanwhile (a shutdown, gauges set anew).
    static constexpr double kResumeReach = 30000.0;  // s
    // The state is written at the first record of every plant hour, but when
    // records come faster than the plant makes them (a replay, a producer
    // catching up) at most once per kStateInterval of wall time: a state
    // write costs some tens of milliseconds (two fsyncs), an hour of 1-second
    // records some 200 ms to compute. And in any case after kRecordsPerState
    // records, so that the record log (744 bytes a record) stays below 14 MB
    // and its replay at a start below about half a second.
    static constexpr double kStateInterval = 60.0;  // s of wall time
    static constexpr long kRecordsPerState = 18000;

    CSteamgenModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager,
                    CFileSystem& fileSystem = PosixFileSystem());
    // Writes the final report, plot trailer and data table into every open
    // file (nothing for a module never prepared), then frees the stages.
    ~CSteamgenModule() override;

    // Unprepared: prepare (no output values are filled). Prepared: re-prepare
    // from the initial values file when the record asks for it (its result is
    // ignored), then compute. Codes: 0, kInputIncomplete, other = fatal.
    int run(const CKelvoInput& input, CKelvoOutput* output) override;
    void beforeCloseFile(const std::string& suffix) override;
    void afterOpenFile(const std::string& suffix) override;
    void beforeSnapshotFile(const std::string& suffix) override;
    void beforeStop(ServiceStop reason) override;
    bool hasResumed() const override { return m_resumed; }
    bool takeResend(CKelvoOutput& output) override;
    void resultNotSent() override { m_resultUnsent = true; }

    // Makes the module the service's: its state is kept in statePath (the
    // record log in logPath) for the next life, and the day's run logs are
    // written. Call before the first record.
    void enableRestarts(const std::string& statePath, const std::string& logPath);
    // The body of the state file as a state write would save it now.
    std::string saveState() const;

    // The second of day of the last plot moment, shared by every instance:
    // the plot rule follows the service's one clock.
    static int get_PlotSecond();
    static void set_PlotSecond(int second);

    // First preparation: references and initial values, sensor rows, and on
    // success the three daily files of every output folder.
    int prepare(const CKelvoInput& input);
    // Re-takes references and initial values (from the initial values file
    // when the record asks for it) while running; no files are touched.
    int prepareFromInitFile(const CKelvoInput& input);
    // One time step; 0, or 1 after "Error during computations". An SG with
    // missing input is marked missing in the output, which is no error.
    int compute(const CKelvoInput& input, CKelvoOutput* output);
    // Every double entry of SG sg to NaN, its flags to 0; the time stamp stays.
    void fillOutputWithNaN(unsigned sg, CKelvoOutput* output);
    // The initial values file name becomes dir + the current name (plain
    // concatenation: pass the trailing "/" yourself).
    void SetInitialFilePath(std::string& dir);

private:
    // Registers the three daily files of every output folder, once, at the
    // first record whose time a plant can send.
    void openDailyFiles();
    // Runs the selection's and the computation's preparation with their
    // messages; fromInitFile keeps the sensor rows.
    int prepareStages(const CKelvoInput& input, bool fromInitFile);
    // One prepared step: re-preparation when the record asks for it, then
    // the computation.
    int step(const CKelvoInput& input, CKelvoOutput* output);

    // Restarts. At the first record of a life: the previous life's state is
    // taken up, or refused and the life starts cold.
    void startLife(const CKelvoInput& input);
    void logFirstRecord(const CKelvoInput& input);
    static std::vector<CKelvoInput> RecordsOf(const std::vector<std::string>& entries);
    static struct timespec ResumeReference(const CSteamgenSavedState& state, const std::vector<CKelvoInput>& log,
                                           const CKelvoInput& first);
    void tellHoles(const std::vector<CLogHole>& holes, const std::vector<CKelvoInput>& log,
                   const struct timespec& before, const CKelvoInput& first);
    void adoptReceived(const std::vector<std::string>& received, const struct timespec* after,
                       std::vector<CKelvoInput>& log, std::vector<CLogHole>& holes);
    void replay(const std::vector<CKelvoInput>& log);
    void replayColdLog(const std::vector<CKelvoInput>& log, const std::vector<CLogHole>& holes,
                       const CKelvoInput& first);
    void refuseState(const std::string& reason);
    void resume(CSteamgenSavedState& state, const std::vector<CKelvoInput>& log, const CKelvoInput& first);
    // The earlier files' whole plot moments of every output folder, read
    // before the day's files are opened (which moves them aside).
    std::vector<std::string> earlierPlotMoments(const CSteamgenSavedState& state);
    void continuePlotFiles(const std::vector<std::string>& moments);
    void writeState();
    // After every live step: a state at the first record of an hour.
    void afterStep();
    // One line into the run log of the day in progress of every folder.
    void writeRunLine(const std::string& line);
    // The thermal history's length: the longest of the steam generators'.
    std::size_t historySamples() const;
    // One plot moment: the blocks of the SGs with usable input into every
    // plot file.
    void writePlotBlocks(const std::vector<CSteamgenPreprocessed>& preprocessed, const std::string& plotTime);

    CSGComputation* m_computation;
    CSGSelection* m_selection;
    bool m_prepared;
    std::string m_plotSuffix;
    std::string m_reportSuffix;
    std::string m_dataSuffix;
    // The record's report and plot time texts, formed anew on every record
    // in storage kept from record to record.
    std::string m_reportTime;
    std::string m_plotTime;

    CFileSystem& m_files;
    bool m_restarts = false;              // the service's module (enableRestarts)
    std::unique_ptr<CStateStore> m_store;  // null: no state is kept
    bool m_lifeStarted = false;           // the life's first record was seen
    bool m_resumed = false;
    bool m_replaying = false;             // logged records are being replayed
    // The life's first record went into the log before its state was taken
    // up, in the log of this generation.
    bool m_firstLogged = false;
    uint64_t m_firstLoggedIn = 0;
    struct timespec m_lastRecord {};      // the last record computed
    struct timespec m_dayRecord {};       // the last record filed into the day in progress
    long m_stateHour = 0;                 // CalendarDay * 100 + hour of the last state write
    double m_stateWall = 0.0;             // wall time of the last state write (monotonic seconds)
    long m_recordsSinceState = 0;
    // A state write the last step called for, done at the next record
    // before it is logged: by then the step's result has gone out, so a
    // state never passes over a result that was not sent.
    bool m_stateDue = false;
    // The result of the last replayed record, sent again (takeResend).
    bool m_hasResend = false;
    CKelvoOutput m_resend{};
    bool m_resultUnsent = false;  // resultNotSent: no state at the end
    // The RUN line of a resumed life, written at its first record (into the
    // files of that record's day): its fields after the report time.
    std::string m_pendingRunFields;
    // GAP lines for the records the log lost, written after the RUN line.
    std::vector<std::string> m_pendingGaps;
    bool m_stopKnown = false;
    ServiceStop m_stopReason = ServiceStop::kInterrupt;
};

// The plot moment rule of a time step at secondOfDay, whose plot time text
// (CReportManager::getTime4Plot) is plotTime. lastPlotSecond is the second of
// the last plot; it is updated when the step plots.
//   - seconds 1 and 86399 always plot (the day's first and last support);
//   - second 0 starts the day afresh and plots as a whole minute;
//   - otherwise a step plots when its whole second (the leading digits of
//     plotTime) is a whole minute, or when 60 s or more passed since the last
//     plot.
// A second below lastPlotSecond means that a new day began without a record
// at second 0; the day then starts afresh as at second 0, so that a day
// whose records miss the whole minutes is still plotted once a minute.
bool IsPlotMoment(int secondOfDay, const std::string& plotTime, int& lastPlotSecond);

#endif
