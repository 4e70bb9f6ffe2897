#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_MODULE_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_MODULE_H

#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/kelvo_module.h"
#include "service/report/report_manager.h"

class CSGComputation;
class CSGSelection;
struct CSteamgenPreprocessed;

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
class CSteamgenModule : public CKelvoModule {
public:
    // Result of run while the input is too incomplete to prepare from: the
    // step is skipped and no output is sent; the selection's preparation
    // answers incomplete input with the same code.
    static constexpr int kInputIncomplete = kModuleNoOutput;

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
