#ifndef STEAMGEN_SERVICE_REPORT_KELVO_MODULE_H
#define STEAMGEN_SERVICE_REPORT_KELVO_MODULE_H

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "records/kelvo_input.h"
#include "records/kelvo_output.h"
#include "service/report/report_manager.h"

// Results of CKelvoModule::run. Any other value is fatal and becomes the
// service's exit status.
constexpr int kModuleStepDone = 0;      // step completed, output record filled
constexpr int kModuleNoOutput = 65535;  // nothing to send this step (e.g. input incomplete)

// Base of every computing module of the service.
//
// It keeps the output folders, the report clock (not owned) and a registry of
// daily output files: a module registers a file suffix once, and the base then
// holds one open stream per output folder for it (stream i belongs to folder
// i), names every file by the clock's current date, puts daily files into a
// directory per month, and at a day change closes and reopens every file under
// the new date, calling the module's hooks around it. The module writes the
// contents, and only from its hooks (headers in afterOpenFile, trailers in
// beforeCloseFile).
//
// File of output folder F and suffix S, on 5 March 2012 with the defaults:
//   S containing ".sgplot": F/qrm2_2012_03_05<S>
//   any other S:            F/qrm2_2012_03/qrm2_2012_03_05<S>
// A month directory that cannot be created makes the file fall back into F.
// A file that cannot be opened leaves its stream failed, so writes to it are
// silently lost until the next switch tries again. Nothing here prints.
class CKelvoModule {
public:
    CKelvoModule(const std::vector<std::string>& outputFolders, CReportManager* reportManager);
    // Closes and frees every stream without calling a hook: a module that must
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
    // Not called by the service.
    virtual void clearDayData();

    // Opens one stream per output folder for the suffix, under the current
    // date, registers them, then calls afterOpenFile(suffix) when afterOpen is
    // set. Register each suffix at most once.
    void addOutputStream(const std::string& suffix, bool afterOpen);
    // The streams of a registered suffix, in folder order (the base keeps
    // ownership). Throws std::out_of_range for an unregistered suffix.
    std::vector<std::ofstream*> getOutputStreams(const std::string& suffix) const;
    // Switches the files when the clock reports a new day.
    void checkAndUpdateOutputPath();
    // For every suffix in ascending byte order: beforeCloseFile if any of its
    // streams is open, close them all, reopen the same stream objects under
    // the current date, then afterOpenFile for suffixes containing ".dat" or
    // ".sgplot" (text reports get no header on reopen).
    void switchOutputFiles();
    // Closes every open stream, calling no hook.
    void closeOutputStreams();

    // "qrm2_2012_03": prefix, year, month of the clock's current time.
    std::string formOutputDirByMonth() const;
    // "qrm2_2012_03_05": prefix, year, month, day of the current time.
    std::string formOutputFilePrefix() const;
    // "qrm2": m_prefixName followed by m_prefixNumber.
    std::string getPrefix() const;

protected:
    std::vector<std::string> m_outputFolders;
    CReportManager* m_reportManager;
    // Used for every suffix not containing ".dat": write and append, so a
    // restart on the same day continues the day's text files. A module may
    // change it in its constructor; write is always added when opening.
    std::ios_base::openmode m_textOpenMode;
    // Used for every suffix containing ".dat": write, truncate, binary.
    std::ios_base::openmode m_binaryOpenMode;
    int m_prefixNumber;
    std::string m_prefixName;
    // Suffix -> one stream per output folder; ordered byte-wise, which fixes
    // the order of switching. The base owns the stream objects.
    std::map<std::string, std::vector<std::ofstream*>> m_outputStreams;

private:
    std::string filePath(const std::string& folder, const std::string& suffix) const;
    void openStream(std::ofstream* stream, const std::string& folder, const std::string& suffix) const;
};

// Makes sure the directory exists, creating it and any missing parents with
// permissions 0755. False when it cannot be created or the path names
// something that is not a directory.
bool makePath(const std::string& path);

// True when stat succeeds on the path and it is a directory.
bool isDirExist(const std::string& path);

#endif
