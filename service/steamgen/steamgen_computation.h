#ifndef STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_COMPUTATION_H
#define STEAMGEN_SERVICE_STEAMGEN_STEAMGEN_COMPUTATION_H

#include <fstream>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "records/kelvo_output.h"
#include "service/steamgen/gauge_solution.h"
#include "service/steamgen/plant_tables.h"
#include "service/steamgen/steamgen_internal_definitions.h"
#include "service/steamgen/steamgen_state.h"
#include "service/steamgen/thermal_history.h"
#include "service/steamgen/thermal_history_integral.h"

// Displacement computation of the four steam generators: per time step it
// turns eight gauge readings of a steam generator into displacement,
// squeezing and rotation of its two sensor rows (gauge_solution.h), with the
// free elongation of the hot leg corrected for the wall's thermal lag
// (thermal_history_integral.h), and keeps the state of steamgen_state.h.

// ---------------------------------------------------------------------------
// Computation

class CSGComputation {
public:
    // Four steam generators with day data numbered 1..8 over SGs and rows:
    // movement tasks with setpoints {0.0005, 0.1, 0.1}, temperature tasks
    // with {1.0}.
    CSGComputation();

    // On the first preparation (fromInitFile false) creates the sensor rows.
    // With takeReference, takes the reference temperatures and pressure of
    // every SG in order. Returns 0, or 1 at the first reference hot-leg
    // temperature outside 0..400 degC (earlier SGs keep their new values).
    int prepare(const CSteamgenIinitialData& data, bool fromInitFile, bool takeReference);
    // Appends rows 0 and 1 with their four gauges to every SG.
    void initialize_sensors();
    // Stores one step's gauge values (gauge j -> sensor j / 2 of row j % 2)
    // and pushes the leg means to the front of the histories, capped at
    // kTempHistoryLength.
    void addInput(int sg, const std::vector<double>& movement, const std::vector<double>& raw,
                  double meanTemperatureHot, double meanTemperatureCold);
    // One time step of one SG. The histories always grow; the row quantities,
    // extremes and temperatures change only on success. time is the step's
    // report time text, stored with each new extreme. Returns 0, or 1 on an
    // invalid temperature, a singular gauge matrix or a diverging row.
    int compute(const CSteamgenPreprocessed& input, const std::string& time, int secondOfDay);

    // Expansion coefficient at a temperature, or -1.0 (after printing
    // "Invalid temperature (t)") outside 0..400 degC or for NaN.
    double interpolateAlpha(const double& temperature) const;
    // Correction of the newest temperature of a leg for the wall's thermal
    // lag (Duhamel superposition over the history, thermal_history_integral.h)
    // relative to the leg's reference temperature. Defined for a history of
    // exactly kTempHistoryLength values; any other length gives 0. Changes
    // nothing but the work the leg's integral keeps for the next step.
    double computeDuhamelIntegral(int sg, bool hotLeg) const;

    // Output stage of the computation: output record, movement report and
    // plot/data files, all read from the state compute leaves behind.
    void fillOutputData(unsigned sg, CKelvoOutput* output, int secondOfDay);
    void print_report_output(std::ofstream* stream);
    void clearReportData();
    void print_plot_output(unsigned sg, std::ofstream* stream, const std::string& plotTime) const;
    void print_for_plot(std::ofstream* stream);

    std::vector<CSteamgen>& get_Steamgens() { return m_Steamgens; }
    const std::vector<CSteamgen>& get_Steamgens() const { return m_Steamgens; }

private:
    std::vector<CSteamgen> m_Steamgens;
    // B's inverse of every row (SG, row), kept while the rows' geometry stays.
    CGaugeInverse m_GaugeInverses[kSteamgenCount][kRowsPerSteamgen];
    // Reused by fillOutputData: the movement and temperature chart samples.
    std::vector<double> m_MovementSample;
    std::vector<double> m_TemperatureSample;
};

#endif
