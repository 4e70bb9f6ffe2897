#ifndef STEAMGEN_SERVICE_REPORT_KELVO_MODULE_H
#define STEAMGEN_SERVICE_REPORT_KELVO_MODULE_H

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/day_rule.h"
#include "service/report/file_system.h"
#include "service/report/output_file.h"
#include "service/report/report_manager.h"

// Results of CKelvoModule::run. Any other value is fatal and becomes the
// service's exit status.
constexpr int kModuleStepDone = 0;      // step completed, output record filled
constexpr int kModuleNoOutput = 65535;  // nothing to send this step (e.g. input incomplete)

// Why the service ends, told to every module before it is destroyed.
enum class ServiceStop {
    kInterrupt,  // SIGINT or SIGTERM
    kInput,      // the input queue failed (a message that is not one record ends the input)
    kOutput,     // the output queue failed
    kFatal,      // a module returned a fatal result
};

// The base's bookkeeping of the day in progress: what a module that outlives
// its process (a saved state) must give back to the base of its next life.
struct CModuleDayState {
    CDayRuleState rule;
    int lastSnapshotHour = 0;  // hour of the day in progress of the last commit
};

// Base of every computing module of the service.
//
// It keeps the output folders, the report clock (not owned) and a registry of
// daily output files: a module registers a file suffix once, and the base then
// holds one file per output folder for it (file i belongs to folder i), names
// every file by the date of the day in progress, puts daily files into a
// directory per month, and when a record of a later day arrives closes every
// file and opens the new day's, calling the module's hooks around it. The
// module writes the contents, and only from its hooks (headers in
// afterOpenFile, trailers and whole contents in beforeCloseFile and
// beforeSnapshotFile).
//
// File of output folder F and suffix S, on 5 March 2012 with the defaults:
//   S containing ".sgplot": F/qrm2_2012_03_05<S>
//   any other S:            F/qrm2_2012_03/qrm2_2012_03_05<S>
// A month directory that cannot be created while F itself is a folder makes
// the file fall back into F ("Cannot create folder <dir>, error: <text>; its
// files go into F" says so), and so does a month directory that is a symbolic
// link or another user's folder ("Folder <dir> is not the service's own (a
// symbolic link|another user's); its files go into F"). The path is fixed
// when the day's file opens.
//
// The day in progress is the date of the open files. Which records go into
// the files is the day rule (day_rule.h); a record it holds out is never
// written and names no file, and a confirmed date switches the files to it,
// as at a day change for a later one and as at a restart for an earlier one
// (that day's files kept as "<name>.runN").
// A record kept out is still computed and sent; isLateRecord tells the
// module, which keeps it out of the files. The first of a run of them prints
// one line:
//   "Record of <report time> is earlier than the day in progress <DD.MM.YYYY>: computed and sent, not written to the files"
//   "Record of <report time> is far ahead of the day in progress <DD.MM.YYYY>: computed and sent, not written to the files until later records confirm its day"
//   "Record of <report time> has a time no plant can send: computed and sent, not written to any file"
// while the run lasts, at least once an hour:
//   "Still keeping records out of the files: <n> so far, the latest of <report time>; the day in progress is <DD.MM.YYYY>"
// and a confirmation:
//   "Records confirm the day <DD.MM.YYYY>: its files are opened, <n> records were kept out of the files"
//
// Files are appended to (the default) or, for the suffixes a module lists in
// m_rewrittenSuffixes, rewritten whole at every commit: when the day ends and
// at least once an hour of the day (checkAndSnapshotOutputFiles), so that a
// crash loses at most the last hour. COutputFile tells how earlier files of
// the day are kept ("<name>.runN"), how faults are reported and tried again.
class CKelvoModule {
public:
    // The files go through fileSystem (not owned); the service's modules use
    // the real one, tests put faults in front of it.
    CKelvoModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager,
                 CFileSystem& fileSystem = PosixFileSystem());
    // Closes and frees every file without calling a hook: a module that must
    // finish its files does so in its own destructor, which runs first.
    virtual ~CKelvoModule();

    CKelvoModule(const CKelvoModule&) = delete;
    CKelvoModule& operator=(const CKelvoModule&) = delete;

    // One time step: kModuleStepDone, kModuleNoOutput or a fatal code.
    virtual int run(const CKelvoInput& input, CKelvoOutput* output) = 0;
    // Called once per suffix before its open files are closed by a switch.
    virtual void beforeCloseFile(const std::string& suffix);
    // Called once per suffix after its files were opened (see addOutputStream
    // and switchOutputFiles for when).
    virtual void afterOpenFile(const std::string& suffix);
    // Called once per rewritten suffix before a snapshot commits its files:
    // the module writes the contents of the day so far, leaving the day's
    // state as it is (only the day's end clears it).
    virtual void beforeSnapshotFile(const std::string& suffix);
    // Not called by the service.
    virtual void clearDayData();
    // Called once before the module is destroyed by the end of the service.
    virtual void beforeStop(ServiceStop reason);
    // True when the module took up the saved state of an earlier life
    // instead of preparing: its first completed step is then an ordinary
    // step, whose output is sent like every other (a preparation step sends
    // none).
    virtual bool hasResumed() const;
    // The result of a step an earlier life computed but may have died
    // before it sent (the last record it logged): true once, with that
    // result, to be sent before this life's first one. A consumer takes a
    // result twice as once.
    virtual bool takeResend(CKelvoOutput& output);
    // The service ends without having sent the result of a step the module
    // completed (a full output queue at the stop, a failed send): what the
    // module keeps for the next life must not pass over that step.
    virtual void resultNotSent();

    CModuleDayState getDayState() const;
    void setDayState(const CModuleDayState& state);

    // Opens one file per output folder for the suffix, under the current
    // date, registers them, then calls afterOpenFile(suffix) when afterOpen is
    // set; what that writes is the files' header. The current date becomes
    // the day in progress. Register each suffix at most once.
    void addOutputStream(const std::string& suffix, bool afterOpen);
    // The streams of a registered suffix, in folder order (the base keeps
    // ownership). Throws std::out_of_range for an unregistered suffix.
    std::vector<std::ofstream*> getOutputStreams(const std::string& suffix) const;
    // Decides by the day rule whether the current record goes into the files,
    // switching them when its date becomes the day in progress.
    void checkAndUpdateOutputPath();
    // For every suffix in ascending byte order: beforeCloseFile if any of its
    // files is open, close them all (a rewritten file is committed), open
    // the same files under the current date, then afterOpenFile for suffixes
    // containing ".dat" or ".sgplot" (text reports get no header on reopen).
    // The current date becomes the day in progress.
    void switchOutputFiles();
    // Closes every open file, calling no hook.
    void closeOutputStreams();

    // The current record is kept out of the files (the day rule above; decided
    // by checkAndUpdateOutputPath for each record).
    bool isLateRecord() const;
    // The current record's date is one a plant can send: it may name files.
    bool isPlausibleRecordTime() const;
    const CDayRuleState& getDayRuleState() const { return m_dayRule; }
    // Commits the rewritten files (beforeSnapshotFile first) when the
    // current record is the first of a new hour of the day in progress.
    void checkAndSnapshotOutputFiles();
    // The same at once.
    void snapshotOutputFiles();

    // Marks a write moment of the appended files of a suffix (e.g. a plot
    // minute): before it, failed files are tried again; after it, a failure
    // is reported and the moment counted as missing (COutputFile).
    void beginOutputWrite(const std::string& suffix, const std::string& moment);
    void endOutputWrite(const std::string& suffix, const std::string& moment);
    // Before a trailer: open files of the suffix that failed are tried again.
    void retryOutputFiles(const std::string& suffix);
    // Around a trailer of the appended files of a suffix: what is written in
    // between reaches each file in one write (COutputFile::beginTrailer).
    void beginOutputTrailer(const std::string& suffix);
    void endOutputTrailer(const std::string& suffix);
    // File i of a registered suffix is open (see COutputFile::isOpen).
    bool isOutputOpen(const std::string& suffix, std::size_t i) const;
    // The write moments file i of a registered suffix lost this day.
    const std::vector<CMissedWrites>& getMissedWrites(const std::string& suffix, std::size_t i) const;

    // "qrm2_2012_03": prefix, year, month of the clock's current time.
    std::string formOutputDirByMonth() const;
    // "qrm2_2012_03_05": prefix, year, month, day of the current time.
    std::string formOutputFilePrefix() const;
    // "qrm2": m_prefixName followed by m_prefixNumber.
    std::string getPrefix() const;

protected:
    // Monotonic seconds for the hourly reminder of records kept out.
    virtual double consoleClock() const;

    std::vector<std::string> m_outputFolders;
    CReportManager* m_reportManager;
    // Used for every suffix not containing ".dat": write and append, so a
    // restart on the same day continues the day's text files. With truncate
    // instead, an earlier file of the day is kept aside as "<name>.runN" and
    // a new one started. A module may change it in its constructor.
    std::ios_base::openmode m_textOpenMode;
    // Used for every suffix containing ".dat": write, truncate, binary.
    std::ios_base::openmode m_binaryOpenMode;
    int m_prefixNumber;
    std::string m_prefixName;
    // Suffixes whose files are rewritten whole at every commit; set by a
    // module in its constructor, before it registers them.
    std::set<std::string> m_rewrittenSuffixes;
    // Suffix -> one file per output folder; ordered byte-wise, which fixes
    // the order of switching. The base owns the files.
    std::map<std::string, std::vector<std::unique_ptr<COutputFile>>> m_outputStreams;

private:
    // ownFolder: the file goes into a month folder the service made (checked
    // again at every write).
    std::string filePath(const std::string& folder, const std::string& suffix, bool& ownFolder) const;
    void openFiles(const std::string& suffix, bool afterOpen);
    COutputFile& file(const std::string& suffix, std::size_t i) const;

    void keepOut(const char* why);

    CFileSystem& m_fileSystem;
    CDayRuleState m_dayRule;
    bool m_recordKeptOut = false;  // the day rule's answer for the current record
    double m_lastReminder = 0;     // consoleClock of the last line about records kept out
    int m_lastSnapshotHour = 0;    // hour of the day in progress of the last commit
};

// Makes sure the directory exists, creating it and any missing parents with
// permissions 0755. False when it cannot be created or the path names
// something that is not a directory.
bool makePath(const std::string& path);

// True when stat succeeds on the path and it is a directory.
bool isDirExist(const std::string& path);

#endif
