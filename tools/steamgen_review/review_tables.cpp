#include "tools/steamgen_review/review_tables.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/summary_text.h"
#include "tools/steamgen_review/text_file.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

int ParameterIndex(ReportQuantity quantity)
{
    switch (quantity) {
    case ReportQuantity::Rotation:
        return kParameterRotation;
    case ReportQuantity::Lateral:
        return kParameterLateral;
    default:
        return kParameterSqueezing;
    }
}

std::string Join(const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        line += (i ? "," : "") + cells[i];
    }
    return line + "\n";
}

// Writes the file in one piece and checks that it reached the disk's cache.
bool WriteTable(const std::string& path, const std::string& contents, std::vector<std::string>& written,
                std::string& error)
{
    if (!WriteWholeFile(path, contents, error)) {
        return false;
    }
    written.push_back(path);
    return true;
}

std::string MinutesTable(const DayReview& day)
{
    std::ostringstream table;
    std::vector<std::string> header = {"plot_time", "time"};
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        const std::string n = "sg" + std::to_string(sg);
        header.push_back(n + "_hot_temperature_degC");
        for (int row = 0; row < kReviewRows; ++row) {
            const std::string r = n + "_row" + std::to_string(row);
            for (const char* column : {"_lateral_mm", "_squeezing_mm", "_rotation_rad", "_correct"}) {
                header.push_back(r + column);
            }
        }
    }
    table << Join(header);
    for (const MinuteLine& line : day.minutes) {
        std::vector<std::string> cells = {line.timeText, ClockTime(line.second)};
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            const PlotBlock& block = line.blocks[sg];
            const bool present = line.present[sg];
            cells.push_back(present ? block.hotTemperature.text : "");
            for (int row = 0; row < kReviewRows; ++row) {
                const PlotRow& values = block.rows[row];
                for (const PlotValue* value : {&values.lateral, &values.squeezing, &values.rotation, &values.flag}) {
                    cells.push_back(present ? value->text : "");
                }
            }
        }
        table << Join(cells);
    }
    return table.str();
}

std::string ChartTable(const std::vector<ChartSample>& chart, const std::vector<std::string>& valueColumns)
{
    std::vector<std::string> header = {"run", "sg", "row", "second_of_day", "time"};
    header.insert(header.end(), valueColumns.begin(), valueColumns.end());
    std::ostringstream table;
    table << Join(header);
    for (const ChartSample& sample : chart) {
        std::vector<std::string> cells = {std::to_string(sample.run), std::to_string(sample.sg),
                                          std::to_string(sample.row), std::to_string(sample.time),
                                          ClockTime(sample.time)};
        for (double value : sample.values) {
            cells.push_back(ExactNumber(value));
        }
        table << Join(cells);
    }
    return table.str();
}

std::string RegistrationsTable(const DayReview& day)
{
    std::ostringstream table;
    table << Join({"run", "sg", "row", "second_of_day", "time", "parameter", "quantity", "value"});
    for (const Registration& registration : day.registrations) {
        table << Join({std::to_string(registration.run), std::to_string(registration.sg),
                       std::to_string(registration.row), std::to_string(registration.time),
                       ClockTime(registration.time), std::to_string(ParameterIndex(registration.quantity)),
                       QuantityName(registration.quantity), ExactNumber(registration.value)});
    }
    return table.str();
}

std::string EpisodesTable(const DayReview& day)
{
    std::ostringstream table;
    table << Join({"sg", "row", "quantity", "unit", "alarm_code", "onset_second", "onset_time", "onset_value",
                   "onset_registered", "peak_second", "peak_time", "peak_value", "limit", "end_second", "end_time",
                   "still_active"});
    for (const AlarmEpisode& episode : day.episodes) {
        table << Join({std::to_string(episode.sg), std::to_string(episode.row), QuantityName(episode.quantity),
                       QuantityUnit(episode.quantity), episode.code(), ExactNumber(episode.onset),
                       ClockTime(episode.onset), episode.onsetText, episode.registered ? "1" : "0",
                       ExactNumber(episode.peak), ClockTime(episode.peak), episode.peakText,
                       ShortNumber(episode.limit), episode.ended ? ExactNumber(episode.end) : "",
                       episode.ended ? ClockTime(episode.end) : "", episode.ended ? "" : EpisodeEnd(episode, day)});
    }
    return table.str();
}

std::string ExtremesTable(const DayReview& day)
{
    std::ostringstream table;
    table << Join({"sg", "row", "quantity", "unit", "code_digit", "max_time", "max_value", "max_permissible",
                   "min_time", "min_value", "min_permissible"});
    for (const auto& [key, extremes] : day.extremes) {
        const auto& [sg, row, quantity] = key;
        table << Join({std::to_string(sg), std::to_string(row), QuantityName(quantity), QuantityUnit(quantity),
                       std::to_string(CodeDigit(quantity)), extremes.max.time, extremes.max.valueText,
                       extremes.max.limitText, extremes.min.time, extremes.min.valueText, extremes.min.limitText});
    }
    return table.str();
}

}  // namespace

bool WriteDayTables(const DayReview& day, const std::string& folder, std::vector<std::string>& written,
                    std::string& error)
{
    const std::string base = folder + "/" + day.prefix;
    return WriteTable(base + "_minutes.csv", MinutesTable(day), written, error) &&
           WriteTable(base + "_movement_chart.csv",
                      ChartTable(day.movementChart, {"rotation_rad", "squeezing_mm", "lateral_mm"}), written,
                      error) &&
           WriteTable(base + "_temperature_chart.csv", ChartTable(day.temperatureChart, {"hot_temperature_degC"}),
                      written, error) &&
           WriteTable(base + "_registrations.csv", RegistrationsTable(day), written, error) &&
           WriteTable(base + "_alarm_episodes.csv", EpisodesTable(day), written, error) &&
           WriteTable(base + "_extremes.csv", ExtremesTable(day), written, error);
}
