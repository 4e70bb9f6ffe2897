#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_OUTPUT_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_OUTPUT_H

#include "service/steamgen/steamgen_computation.h"

// The output stage of the computation (output record, movement report, plot
// and data files) is implemented in steamgen_output.cpp as members of
// CSGComputation. What follows completes it.

// Ends the day of every task of the four steam generators: empties the day
// charts and registrations (which also lowers the standing-alarm flags) and
// sets each task's status back to "no data", so that the next data file holds
// only the tasks that get a sample on the new day. Run once, after the day's
// blocks went into the data file of every output folder.
void ClearSteamgenDayData(CSGComputation& computation);

// What a time step leaves for the day's files inside the computation: the
// report extremes of every sensor row and the day data (charts, alarm
// registrations, standing-alarm flags, statuses) of every task. Saved on
// construction and put back on destruction, so that a step computed in
// between (a late record, stamped before the day in progress) reaches the
// output record but leaves no trace in the current day's files.
class CSteamgenDayFileState {
public:
    explicit CSteamgenDayFileState(CSGComputation& computation);
    ~CSteamgenDayFileState();

    CSteamgenDayFileState(const CSteamgenDayFileState&) = delete;
    CSteamgenDayFileState& operator=(const CSteamgenDayFileState&) = delete;

private:
    struct CRowReports {
        CSensorRow::CSensorReportData lateral, squeezing, angle, dxd, dyd;
    };
    struct CSteamgenState {
        std::vector<CRowReports> rows;
        std::vector<CKelvoTaskDayData> movement;
        std::vector<CKelvoTaskDayData> temperature;
    };

    CSGComputation& m_computation;
    std::vector<CSteamgenState> m_steamgens;
};

#endif
