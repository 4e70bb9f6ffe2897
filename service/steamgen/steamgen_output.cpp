// Output stage of the displacement computation: the output record of a step,
// the movement report, the plot blocks and the data file of the day charts.
// Everything here reads the state that CSGComputation::compute leaves in the
// steam generators and their sensor rows.

#include "service/steamgen/steamgen_output.h"

#include <cmath>
#include <iomanip>
#include <string>

namespace {

// Seconds of the day at which every row stores its chart sample whatever it
// holds: the full hours (0 included) and the last second of the day, so that
// each day chart has fixed support points and its end.
constexpr int kSecondsPerHour = 3600;
constexpr int kLastSecondOfDay = 86399;

// Pump displacements are not computed by this service: a computed steam
// generator reports them as 0.0, flagged valid unless the pump deviation
// exceeds this (mm); the deviation is never computed either, so the flag is 1.
constexpr double kMaxPumpDeviation = 3.0;

// Parameter index under which each monitored quantity is registered in the
// row's pump-load residuals, and the order in which the limits are tested.
enum MonitoredParameter : int { kAngleParameter = 0, kLateralParameter = 1, kSqueezingParameter = 2 };

// Width of the value and limit columns of the report, left-aligned.
constexpr int kReportNumberWidth = 25;

bool StoresEverySample(int secondOfDay)
{
    return secondOfDay % kSecondsPerHour == 0 || secondOfDay == kLastSecondOfDay;
}

// Tests one monitored quantity of a row against its limits, keeps the alarm
// standing flag of its parameter and registers the alarm's onset (once per
// onset, never at second 0 where the day's files have just been switched)
// and the end-of-day entry. Returns true when the quantity is out of limits;
// storeAll is raised when an onset was registered, so the chart keeps the
// samples around it.
bool CheckLimits(const CSensorRow::CSensorReportData& limits, int parameter, double value, int secondOfDay,
                 CNagrMCPTaskResult& residuals, bool& storeAll)
{
    if (!limits.isOutOfLimits(value)) {
        residuals.m_AlarmActive[parameter] = false;
        return false;
    }
    if (!residuals.m_AlarmActive[parameter] && secondOfDay != 0) {
        residuals.add(secondOfDay, parameter, value);
        storeAll = true;
    }
    if (residuals.size() > 0 && secondOfDay == kLastSecondOfDay) {
        // Registering the same parameter twice at one second is ignored by
        // the result, so an onset at 86399 stays a single entry.
        residuals.add(kLastSecondOfDay, parameter, value);
    }
    residuals.m_AlarmActive[parameter] = true;
    return true;
}

// Texts of the movement report. n is the steam generator number 1..4, r the
// sensor row 0 or 1. The first letter of the lateral and longitudinal alarm
// texts is the Latin "C": the plant's report readers match these texts as
// they have always been written.
std::string LateralDescription(int n)
{
    return "Поперечное отклонение горячей нитки от оси ГЦТ-" + std::to_string(n) + ", мм";
}

std::string SqueezingDescription(int n)
{
    return "Продольное  защемление горячей нитки вдоль оси ГЦТ-" + std::to_string(n) + ", мм";
}

std::string AngleDescription(int n)
{
    return "Угол поворота ПГ-" + std::to_string(n) + ", рад";
}

std::string AlarmCode(int n, int r, int digit)
{
    return "20JEA" + std::to_string(n) + "0EK9" + std::to_string(r) + std::to_string(digit) + "_XQ01\t";
}

std::string ValueCode(int n, int r, int digit, bool maximum)
{
    return "20JEA" + std::to_string(n) + "0FG9" + std::to_string(r) + std::to_string(digit) +
           (maximum ? "_XQ01 (макс)" : "_XQ01 (мин)");
}

// A period's extremes left the permissible range (strict; NaN never does).
bool WasInAlarm(const CSensorRow::CSensorReportData& report)
{
    return report.m_MaxValue > report.m_MaxPermissible || report.m_MinPermissible > report.m_MinValue;
}

void WriteAlarmLines(std::ofstream& out, int n, int r, const CSensorRow& row)
{
    if (WasInAlarm(row.m_LateralReport)) {
        out << AlarmCode(n, r, 9) << "Cигнализация превышения допустимого поперечного перемещения ПГ-" << n
            << std::endl;
    }
    if (WasInAlarm(row.m_SqueezingReport)) {
        out << AlarmCode(n, r, 5) << "Cигнализация превышения допустимого продольного перемещения ПГ-" << n
            << std::endl;
    }
    if (WasInAlarm(row.m_AngleReport)) {
        out << AlarmCode(n, r, 3) << "Сигнализация превышения допустимого угола поворота ПГ-" << n << std::endl;
    }
}

void WriteValueLine(std::ofstream& out, const std::string& code, const std::string& time, double value,
                    double limit, const std::string& description)
{
    out << std::left << code << '\t' << time << "\t\t" << std::setw(kReportNumberWidth) << value
        << std::setw(kReportNumberWidth) << limit << description << std::endl;
}

void WriteValueLines(std::ofstream& out, int n, int r, const CSensorRow& row)
{
    struct Line {
        int digit;
        const CSensorRow::CSensorReportData& report;
        std::string description;
    };
    const Line lines[] = {
        {9, row.m_LateralReport, LateralDescription(n)}, {5, row.m_SqueezingReport, SqueezingDescription(n)},
        {3, row.m_AngleReport, AngleDescription(n)},     {7, row.m_DxdReport, LateralDescription(n)},
        {6, row.m_DydReport, SqueezingDescription(n)},
    };
    for (const Line& line : lines) {
        WriteValueLine(out, ValueCode(n, r, line.digit, true), line.report.m_MaxTime, line.report.m_MaxValue,
                       line.report.m_MaxPermissible, line.description);
    }
    for (const Line& line : lines) {
        WriteValueLine(out, ValueCode(n, r, line.digit, false), line.report.m_MinTime, line.report.m_MinValue,
                       line.report.m_MinPermissible, line.description);
    }
}

// The day data of one group (movement or temperature) in data file order:
// SG 1 row 0, SG 1 row 1, ..., SG 4 row 1.
template <typename Action>
void ForEachDayData(std::vector<CSteamgen>& steamgens, std::vector<CKelvoTaskDayData> CSteamgen::*group,
                    Action action)
{
    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        std::vector<CKelvoTaskDayData>& dayData = steamgens.at(sg).*group;
        for (unsigned row = 0; row < kRowsPerSteamgen; ++row) {
            action(dayData.at(row));
        }
    }
}

}  // namespace

void CSGComputation::fillOutputData(unsigned sg, CKelvoOutput* output, int secondOfDay)
{
    CSteamgen& steamgen = m_Steamgens.at(sg);
    output->m_AlarmsFlag[sg] = 0;

    for (unsigned r = 0; r < kRowsPerSteamgen; ++r) {
        const CSensorRow& row = steamgen.m_SensorRows.at(r);
        CKelvoTaskDayData& movement = steamgen.m_MovementDayData.at(r);
        CKelvoTaskDayData& temperature = steamgen.m_TemperatureDayData.at(r);
        // A movement task (type 3) always owns pump-load residuals.
        CNagrMCPTaskResult& residuals = dynamic_cast<CNagrMCPTaskResult&>(*movement.m_Result);
        const unsigned i = kRowsPerSteamgen * sg + r;

        output->m_LateralDisplacement[i] = row.m_LateralDisplacement;
        output->m_LongitudinalSqueezing[i] = row.m_LongitudinalSqueezing;
        output->m_AngleOfRotation[i] = row.m_AngleOfRotation;
        output->m_CorrectnessFlag[i] = static_cast<int32_t>(row.m_CorrectnessFlag);

        bool storeAll = StoresEverySample(secondOfDay);
        const bool angleAlarm = CheckLimits(row.m_AngleReport, kAngleParameter, row.m_AngleOfRotation, secondOfDay,
                                            residuals, storeAll);
        const bool lateralAlarm = CheckLimits(row.m_LateralReport, kLateralParameter, row.m_LateralDisplacement,
                                              secondOfDay, residuals, storeAll);
        const bool squeezingAlarm = CheckLimits(row.m_SqueezingReport, kSqueezingParameter,
                                                row.m_LongitudinalSqueezing, secondOfDay, residuals, storeAll);
        if (angleAlarm || lateralAlarm || squeezingAlarm) {
            output->m_AlarmsFlag[sg] = 1;
        }

        m_MovementSample.assign({row.m_AngleOfRotation, row.m_LongitudinalSqueezing, row.m_LateralDisplacement});
        movement.add(secondOfDay, m_MovementSample, !storeAll);
        movement.m_Result->set_TypeTaskCalc(TypeCalcDone);
        m_TemperatureSample.assign({steamgen.m_TemperatureHot});
        temperature.add(secondOfDay, m_TemperatureSample, !storeAll);
        temperature.m_Result->set_TypeTaskCalc(TypeCalcDone);

        output->m_LongitudinalDisplacement[i] = row.m_LongitudinalDisplacement;
        output->m_Dxd[i] = row.m_XColdCoord;
        output->m_Dyd[i] = row.m_YColdCoord;
    }

    output->m_MCPLongitudalDisplacement[sg] = 0.0;
    output->m_MCPLateralDisplacement[sg] = 0.0;
    output->m_AbsTemperatureHot[sg] = steamgen.m_TemperatureHot;
    output->m_MCPCorrectnessFlag[sg] = std::fabs(steamgen.m_MCPDeviation) > kMaxPumpDeviation ? 0 : 1;
    output->m_AbsTemperatureCold[sg] = steamgen.m_TemperatureCold;
}

void CSGComputation::print_report_output(std::ofstream* stream)
{
    std::ofstream& out = *stream;
    out << "Отчет модуля перемещений:" << std::endl;
    out << std::endl;
    out << "Зарегистрированные сигнализации:" << std::endl;
    out << "код\t\t\t\t\t  " << "описание\t\t\t   " << std::endl;
    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        for (unsigned r = 0; r < kRowsPerSteamgen; ++r) {
            WriteAlarmLines(out, sg + 1, r, m_Steamgens.at(sg).m_SensorRows.at(r));
        }
    }
    out << std::endl;
    out << "Зарегистрированные значения:" << std::endl;
    out << "код\t\t\t\t\t  " << "время регистрации\t   " << "макс/мин величина\t\t" << "допустимое значение\t  "
        << "описание" << std::endl;
    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        for (unsigned r = 0; r < kRowsPerSteamgen; ++r) {
            WriteValueLines(out, sg + 1, r, m_Steamgens.at(sg).m_SensorRows.at(r));
        }
    }
}

void CSGComputation::clearReportData()
{
    for (unsigned sg = 0; sg < kSteamgenCount; ++sg) {
        for (CSensorRow& row : m_Steamgens.at(sg).m_SensorRows) {
            // The cold-nozzle extremes are kept: they cover the whole run.
            row.m_LateralReport.reset();
            row.m_SqueezingReport.reset();
            row.m_AngleReport.reset();
        }
    }
}

void CSGComputation::print_plot_output(unsigned sg, std::ofstream* stream, const std::string& plotTime) const
{
    const CSteamgen& steamgen = m_Steamgens.at(sg);
    const std::string n = std::to_string(sg + 1);
    std::ofstream& out = *stream;
    out << "t" << n << ";" << plotTime << std::endl;
    out << "20JEC" << n << "1FT901_XQ01" << ";" << steamgen.m_TemperatureHot << std::endl;
    for (unsigned r = 0; r < kRowsPerSteamgen; ++r) {
        const CSensorRow& row = steamgen.m_SensorRows.at(r);
        const std::string tag = "20JEA" + n + "0FG9" + std::to_string(r);
        out << tag << "9_XQ01" << ";" << row.m_LateralDisplacement << std::endl;
        out << tag << "5_XQ01" << ";" << row.m_LongitudinalSqueezing << std::endl;
        out << tag << "3_XQ01" << ";" << row.m_AngleOfRotation << std::endl;
        out << "20JEA" << n << "0ZZ9" << r << "1_XQ01" << ";" << row.m_CorrectnessFlag << std::endl;
    }
}

void CSGComputation::print_for_plot(std::ofstream* stream)
{
    // Only tasks that got a sample since the last write have a block; the
    // blocks of the others keep their order.
    auto writeIfCalculated = [stream](CKelvoTaskDayData& dayData) {
        if (dayData.m_Result->m_TypeTaskCalc != TypeCalcNoData) {
            dayData.Write(stream);
            stream->flush();
        }
    };
    ForEachDayData(m_Steamgens, &CSteamgen::m_MovementDayData, writeIfCalculated);
    ForEachDayData(m_Steamgens, &CSteamgen::m_TemperatureDayData, writeIfCalculated);
}

void ClearSteamgenDayData(CSGComputation& computation)
{
    auto clear = [](CKelvoTaskDayData& dayData) {
        dayData.clearData();
        dayData.m_Result->m_TypeTaskCalc = TypeCalcNoData;
    };
    ForEachDayData(computation.get_Steamgens(), &CSteamgen::m_MovementDayData, clear);
    ForEachDayData(computation.get_Steamgens(), &CSteamgen::m_TemperatureDayData, clear);
}

CSteamgenDayFileState::CSteamgenDayFileState(CSGComputation& computation) : m_computation(computation)
{
    for (const CSteamgen& steamgen : computation.get_Steamgens()) {
        CSteamgenState state{{}, steamgen.m_MovementDayData, steamgen.m_TemperatureDayData};
        for (const CSensorRow& row : steamgen.m_SensorRows) {
            state.rows.push_back({row.m_LateralReport, row.m_SqueezingReport, row.m_AngleReport, row.m_DxdReport,
                                  row.m_DydReport});
        }
        m_steamgens.push_back(std::move(state));
    }
}

CSteamgenDayFileState::~CSteamgenDayFileState()
{
    std::vector<CSteamgen>& steamgens = m_computation.get_Steamgens();
    for (std::size_t sg = 0; sg < steamgens.size() && sg < m_steamgens.size(); ++sg) {
        CSteamgenState& saved = m_steamgens[sg];
        // Swapped, not assigned: the day data's assignment leaves the result's
        // own registrations behind.
        steamgens[sg].m_MovementDayData.swap(saved.movement);
        steamgens[sg].m_TemperatureDayData.swap(saved.temperature);
        std::vector<CSensorRow>& rows = steamgens[sg].m_SensorRows;
        for (std::size_t r = 0; r < rows.size() && r < saved.rows.size(); ++r) {
            rows[r].m_LateralReport = saved.rows[r].lateral;
            rows[r].m_SqueezingReport = saved.rows[r].squeezing;
            rows[r].m_AngleReport = saved.rows[r].angle;
            rows[r].m_DxdReport = saved.rows[r].dxd;
            rows[r].m_DydReport = saved.rows[r].dyd;
        }
    }
}
