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

#endif
