#ifndef STEAMGEN_TOOLS_STEAMGEN_REVIEW_OUTPUT_FOLDER_H
#define STEAMGEN_TOOLS_STEAMGEN_REVIEW_OUTPUT_FOLDER_H

// Finds the days in an output folder of steamgen_service. For folder F and
// 5 March 2012 the service writes
//   F/qrm2_2012_03_05.sgplot                       the minute plot file
//   F/qrm2_2012_03/qrm2_2012_03_05_KelvoM.kel      the movement report
//   F/qrm2_2012_03/qrm2_2012_03_05_KelvoM.dat      the data file
// (report and data file directly in F when the month folder could not be
// made), and beside the plot file the day's run log
//   F/qrm2_2012_03_05.sgruns                       the lives of the service
// A restart on the same day may keep the files of the earlier run under
// the same name plus ".run1", ".run2", ... (run1 the earliest). Anything else
// (temporary files such as "*.tmp", logs, tables) is not the service's data
// and is passed over.

#include <string>
#include <vector>

// The files of one run of the service on a day; a missing file is an empty
// path.
struct RunFiles {
    int number = 0;        // 1 = earliest
    bool current = false;  // the files without a ".run" suffix: the latest run
    std::string plot;
    std::string report;
    std::string data;
};

struct DayFiles {
    std::string prefix;  // qrm2_2012_03_05
    std::string date;    // 2012-03-05
    std::vector<RunFiles> runs;  // earliest first; the current files last
    std::string runLog;          // empty when the day has none (an older service)
};

struct OutputFolder {
    std::string path;
    std::vector<DayFiles> days;  // in date order
};

// Fills folder with the days found in path. False with a one-line reason
// when path is not a readable folder or holds no file of the service.
bool ScanOutputFolder(const std::string& path, OutputFolder& folder, std::string& error);

// "2012-03-05" for "qrm2_2012_03_05".
std::string DateOfPrefix(const std::string& prefix);

#endif
