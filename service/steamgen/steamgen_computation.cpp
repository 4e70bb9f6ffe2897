/*
 * Keeps the state of each steam generator and turns each time step's preprocessed readings into
 * row displacements and squeezing. The constructor numbers the day-chart records. prepare builds
 * the sensors and takes the reference temperatures, pressure and hot-leg expansion. compute
 * handles one steam generator per call: it stores the readings, pushes both temperatures into the
 * histories, derives the hot leg's free elongation, solves each row with its cached gauge inverse,
 * and writes the results into the row reports. interpolateAlpha marks a temperature outside the
 * table with -1, and every caller turns that into a result of 1.
 */
#include "service/steamgen/steamgen_computation.h"

#include <iostream>

// ---------------------------------------------------------------------------
// Computation

CSGComputation::CSGComputation()
    : m_Steamgens(kSteamgenCount, CSteamgen())
{
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            // Numbers run on across steam generators: row r of steam generator s gets
            // kRowsPerSteamgen * s + r + 1, so they start at 1 and never repeat.
            const int number = kRowsPerSteamgen * sg + row + 1;
            CKelvoTaskDayData& movement = steamgen.m_MovementDayData.at(row);
            movement.m_Number = number;
            movement.m_CountParam = 3;
            // Dead bands of the day chart: angle, squeezing, lateral.
            movement.set_Ustav(std::vector<double>{0.0005, 0.1, 0.1});
            CKelvoTaskDayData& temperature = steamgen.m_TemperatureDayData.at(row);
            temperature.m_Number = number;
            temperature.m_CountParam = 1;
            temperature.set_Ustav();
        }
    }
}

int CSGComputation::prepare(const CSteamgenIinitialData& data, bool fromInitFile, bool takeReference)
{
    if (!fromInitFile) {
        initialize_sensors();
    }
    // Without takeReference the reference values keep whatever they held before.
    if (!takeReference) {
        return 0;
    }
    for (std::size_t sg = 0; sg < m_Steamgens.size(); ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        steamgen.m_HotTempInitial = data.mean_temperature_hot.at(sg);
        const double alpha = interpolateAlpha(steamgen.m_HotTempInitial);
        // A failure here returns after the earlier steam generators have already taken their new
        // reference values.
        if (alpha == -1.0) {
            return 1;
        }
        // This uses the same alpha * T * L form as compute, so the free elongation there is zero
        // at the reference temperature and pressure while no correction applies. Worked example:
        // at 300 degC, 1.315e-5 * 300 * 11800 = 46.55 mm.
        steamgen.m_HotExpansionInitial = alpha * steamgen.m_HotTempInitial * kHotLegLength;
        steamgen.m_ColdTempInitial = data.mean_temperature_cold.at(sg);
        steamgen.m_PressureInitial = data.mean_pressure.at(sg);
    }
    return 0;
}

void CSGComputation::initialize_sensors()
{
    for (std::size_t sg = 0; sg < m_Steamgens.size(); ++sg) {
        CSteamgen& steamgen = m_Steamgens[sg];
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            // Each call appends kRowsPerSteamgen new rows to every steam generator.
            steamgen.m_SensorRows.emplace_back();
            steamgen.m_SensorRows.back().m_Sensors = MakeSensors(g_SensorsConfigurations.at(sg));
        }
    }
}

void CSGComputation::addInput(int sg, const std::vector<double>& movement, const std::vector<double>& raw,
                              double meanTemperatureHot, double meanTemperatureCold)
{
    CSteamgen& steamgen = m_Steamgens.at(sg);
    for (std::size_t k = 0; k < 4; ++k) {
        for (std::size_t row = 0; row < kRowsPerSteamgen; ++row) {
            CSensor& sensor = steamgen.m_SensorRows.at(row).m_Sensors.at(k);
            // The input vectors are gauge-major: gauge k's reading for a row sits at
            // kRowsPerSteamgen * k + row.
            sensor.m_Measured = movement.at(kRowsPerSteamgen * k + row);
            sensor.m_MeasuredRaw = raw.at(kRowsPerSteamgen * k + row);
        }
    }
    // Each history keeps the newest kTempHistoryLength values.
    steamgen.m_HotTempHistory.push_front(meanTemperatureHot);
    steamgen.m_ColdTempHistory.push_front(meanTemperatureCold);
}

int CSGComputation::compute(const CSteamgenPreprocessed& input, const std::string& time, int /*secondOfDay*/)
{
    const int sg = input.index;
    CSteamgen& steamgen = m_Steamgens.at(sg);

    addInput(sg, input.movement, input.displacement, input.mean_temperature_hot, input.mean_temperature_cold);

    // Effective hot-leg wall temperature: the coolant's, corrected for the
    // wall's lag once a full history is there.
    const double hot = steamgen.m_HotTempHistory.front();
    // Until the history holds kTempHistoryLength values, the wall is taken to be at the coolant
    // temperature.
    const double correction =
        steamgen.m_HotTempHistory.size() == kTempHistoryLength ? computeDuhamelIntegral(sg, true) : 0.0;
    const double effectiveHot = hot + correction;

    // The coefficient is looked up at the coolant temperature, but it multiplies the corrected
    // wall temperature.
    const double alpha = interpolateAlpha(hot);
    if (alpha == -1.0) {
        return 1;
    }
    // Free elongation of the hot leg since the reference, thermal and by pressure.
    const double elongation = alpha * kHotLegLength * effectiveHot - steamgen.m_HotExpansionInitial +
                              (input.mean_pressure - steamgen.m_PressureInitial) * kPressureElongation;

    // The cold leg enters no result, but an implausible one still fails the step.
    const double cold = steamgen.m_ColdTempHistory.front();
    if (interpolateAlpha(cold) == -1.0) {
        return 1;
    }

    // Every row is solved before any is written, so a failing row leaves every row's reported
    // values from the previous step. The sensor displacements of rows solved before the failure
    // are already updated.
    CRowSolution solutions[kRowsPerSteamgen];
    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        if (SolveSensorRow(steamgen.m_SensorRows.at(row).m_Sensors, m_GaugeInverses[sg][row], solutions[row]) != 0) {
            return 1;
        }
    }

    for (int row = 0; row < kRowsPerSteamgen; ++row) {
        CSensorRow& sensorRow = steamgen.m_SensorRows.at(row);
        const CRowSolution& solution = solutions[row];
        sensorRow.m_LongitudinalDisplacement = solution.m_Longitudinal;
        sensorRow.m_LateralDisplacement = solution.m_Lateral;
        // Squeezing is the measured longitudinal motion minus the free elongation of the hot leg.
        sensorRow.m_LongitudinalSqueezing = solution.m_Longitudinal - elongation;
        sensorRow.m_AngleOfRotation = solution.m_Theta;
        sensorRow.set_ColdPatCoord(solution.m_XCold, solution.m_YCold, time);
        sensorRow.set_ColdPatSqueezing(solution.m_YCold - elongation, time);
        sensorRow.m_CorrectnessFlag = input.selection_correctness.at(row);
        sensorRow.m_LateralReport.update(sensorRow.m_LateralDisplacement, time);
        sensorRow.m_SqueezingReport.update(sensorRow.m_LongitudinalSqueezing, time);
        sensorRow.m_AngleReport.update(sensorRow.m_AngleOfRotation, time);
    }

    // The temperatures are stored only after every row has succeeded.
    steamgen.m_TemperatureHot = effectiveHot;
    steamgen.m_TemperatureCold = cold;
    return 0;
}

double CSGComputation::computeDuhamelIntegral(int sg, bool hotLeg) const
{
    const CSteamgen& steamgen = m_Steamgens.at(sg);
    return hotLeg ? steamgen.m_HotTempIntegral.evaluate(steamgen.m_HotTempHistory, steamgen.m_HotTempInitial)
                  : steamgen.m_ColdTempIntegral.evaluate(steamgen.m_ColdTempHistory, steamgen.m_ColdTempInitial);
}

namespace {

// g_AlphaTMap laid out flat once (keys as doubles), since every step looks
// the coefficient up twice per steam generator; the table never changes.
struct CAlphaTable {
    std::vector<double> temperatures;
    std::vector<double> coefficients;
};

const CAlphaTable& AlphaTable()
{
    // The static local is built on first use, exactly once, with thread-safe initialisation, and
    // is then only read.
    static const CAlphaTable table = [] {
        CAlphaTable flat;
        for (const auto& entry : g_AlphaTMap) {
            flat.temperatures.push_back(entry.first);
            flat.coefficients.push_back(entry.second);
        }
        return flat;
    }();
    return table;
}

}  // namespace

double CSGComputation::interpolateAlpha(const double& temperature) const
{
    const CAlphaTable& table = AlphaTable();
    // The scan runs over adjacent table pairs, with both bounds inclusive. Worked example: 250
    // degC falls between 200 and 300 and gives 1.214e-5 + 0.101e-5 * 0.5 = 1.2645e-5. A NaN fails
    // every comparison and reaches the -1 return.
    for (std::size_t i = 0; i + 1 < table.temperatures.size(); ++i) {
        const double k1 = table.temperatures[i];
        const double k2 = table.temperatures[i + 1];
        if (temperature >= k1 && temperature <= k2) {
            const double a1 = table.coefficients[i];
            const double a2 = table.coefficients[i + 1];
            return a1 + (a2 - a1) * (temperature - k1) / (k2 - k1);
        }
    }
    // The caller sees only -1, so this line is the sole record of which temperature was rejected.
    std::cout << "Invalid temperature (" << temperature << ")" << std::endl;
    return -1.0;
}
