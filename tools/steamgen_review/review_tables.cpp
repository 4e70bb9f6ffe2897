/*
 * Writes the review's CSV tables, one file per kind of record, with every day added to the same
 * files. open creates and truncates all eight and writes their header lines; it must come first.
 * addDay then appends one day's rows to seven of them. finish writes trend.csv from the trend
 * lines of all days and closes every file. m_files and m_paths are filled in Table order, so a
 * Table value indexes both. Numbers keep the files' own text, or the shortest text that reads back
 * to the same double, and a missing value is an empty cell.
 */
#include "tools/steamgen_review/review_tables.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/steamgen_review/local_time.h"
#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/summary_text.h"

namespace {

// The order must match kNames and the header table in open; kTableCount sizes both arrays.
enum Table { kMinutes, kMovement, kTemperature, kRegistrations, kEpisodes, kExtremes, kRuns, kTrend, kTableCount };

const char* const kNames[kTableCount] = {"minutes.csv",       "movement_chart.csv", "temperature_chart.csv",
                                         "registrations.csv", "alarm_episodes.csv", "extremes.csv",
                                         "runs.csv",          "trend.csv"};

// Every quantity other than Rotation and Lateral maps to the squeezing parameter.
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

// Each line ends with its newline, so the result can be streamed as one table row.
std::string Join(const std::vector<std::string>& cells)
{
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) {
            line += ',';
        }
        line += cells[i];
    }
    line += '\n';
    return line;
}

// Text written by the review itself (its own words, no comma) needs no
// quoting; a field from elsewhere might.
std::string Quoted(const std::string& text)
{
    // Only a comma, quote or newline forces quoting; inner quotes are doubled. For example, a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Columns: date and time, then for each steam generator its hot temperature and four columns per
// row. For example, 4 generators with 2 rows each would give 2 + 4 × 9 = 38 columns.
std::vector<std::string> MinutesHeader()
{
    std::vector<std::string> header = {"date", "time"};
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
    return header;
}

}  // namespace

// NaN becomes an empty cell. Otherwise 15, 16 and then 17 significant digits are tried, and the
// first text that reads back equal is kept. For example, 0.1 stops at 15 digits as "0.1", and 3
// becomes "3", then "3.0", so the column reads as decimal. If none matches, the text stays at 17
// digits.
std::string CsvDouble(double value)
{
    if (std::isnan(value)) {
        return "";
    }
    char text[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    std::string field = text;
    // The 'n' test leaves "inf" and "-inf" without a ".0".
    if (field.find_first_of(".eEn") == std::string::npos) {
        field += ".0";
    }
    return field;
}

// Keeps the number exactly as the service wrote it. Any text containing "nan", such as "-nan",
// becomes empty, and an integer such as "12" becomes "12.0".
std::string CsvNumberText(const std::string& text)
{
    if (text.find("nan") != std::string::npos) {
        return "";
    }
    if (text.find_first_of(".eEn") == std::string::npos) {
        return text + ".0";
    }
    return text;
}

bool ReviewTables::open(const std::string& folder, std::string& error)
{
    // Built once, on the first call; the order of entries is the Table order.
    static const std::vector<std::string> headers[kTableCount] = {
        MinutesHeader(),
        {"date", "time", "run", "sg", "row", "rotation_rad", "squeezing_mm", "lateral_mm"},
        {"date", "time", "run", "sg", "row", "hot_temperature_degC"},
        {"date", "time", "run", "sg", "row", "parameter", "quantity", "value"},
        {"date", "sg", "row", "quantity", "unit", "alarm_code", "onset_time", "onset_value", "onset_registered",
         "peak_time", "peak_value", "limit", "end_time", "still_active"},
        {"date", "sg", "row", "quantity", "unit", "code_digit", "max_time", "max_value", "max_permissible",
         "min_time", "min_value", "min_permissible"},
        {"date", "time", "kind", "end_time", "from_run_log", "description"},
        {"date", "state", "sg", "row", "quantity", "unit", "lower_limit", "upper_limit", "max", "max_time", "min",
         "min_time", "margin", "margin_time", "margin_limit", "alarm_episodes", "result_minutes",
         "no_result_minutes", "flagged_minutes", "lives", "restarts", "run_log", "warmup_minutes"},
    };
    for (int t = 0; t < kTableCount; ++t) {
        const std::string path = folder + "/" + kNames[t];
        // Binary mode keeps '\n' as the only line end, and trunc replaces the tables of an earlier
        // run.
        auto file = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
        if (!*file) {
            // errno may still be 0 when a stream fails, so EIO gives the message a reason.
            error = "cannot write " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
            return false;
        }
        *file << Join(headers[t]);
        m_paths.push_back(path);
        m_files.push_back(std::move(file));
    }
    return true;
}

void ReviewTables::addDay(const DayReview& day)
{
    // DayClock turns the day's seconds into ISO times with that day's offset.
    const DayClock clock(day.date);
    std::ostream& minutes = *m_files[kMinutes];
    std::string line;
    // One line per minute. A steam generator absent in that minute still gets all its commas, so
    // the columns stay under their MinutesHeader names.
    for (const MinuteLine& minute : day.minutes) {
        line = day.date;
        line += ',';
        line += clock.iso(minute.second);
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            const bool present = minute.present[sg];
            const PlotBlock& block = minute.blocks[sg];
            line += ',';
            if (present) {
                line += CsvNumberText(block.hotTemperature.text);
            }
            for (int row = 0; row < kReviewRows; ++row) {
                const PlotRow& values = block.rows[row];
                // The order lateral, squeezing, rotation and then the flag matches MinutesHeader.
                for (const PlotValue* value : {&values.lateral, &values.squeezing, &values.rotation}) {
                    line += ',';
                    if (present) {
                        line += CsvNumberText(value->text);
                    }
                }
                line += ',';
                if (present) {
                    line += values.flag.text;
                }
            }
        }
        line += '\n';
        minutes << line;
    }
    // Movement and temperature samples share one shape, so one loop writes both. Each table gets
    // one value column per entry of sample.values, after date, time, run, sg and row.
    for (const auto& [chart, table] : {std::make_pair(&day.movementChart, kMovement),
                                       std::make_pair(&day.temperatureChart, kTemperature)}) {
        std::ostream& out = *m_files[table];
        for (const ChartSample& sample : *chart) {
            line = day.date + "," + clock.iso(sample.time) + "," + std::to_string(sample.run) + "," +
                   std::to_string(sample.sg) + "," + std::to_string(sample.row);
            for (double value : sample.values) {
                line += "," + CsvDouble(value);
            }
            out << line << '\n';
        }
    }
    // Each registration carries both the quantity's parameter index and its name.
    for (const Registration& registration : day.registrations) {
        *m_files[kRegistrations] << Join({day.date, clock.iso(registration.time), std::to_string(registration.run),
                                          std::to_string(registration.sg), std::to_string(registration.row),
                                          std::to_string(ParameterIndex(registration.quantity)),
                                          QuantityName(registration.quantity), CsvDouble(registration.value)});
    }
    // An episode that has not ended has an empty end_time and still_active 1.
    for (const AlarmEpisode& episode : day.episodes) {
        *m_files[kEpisodes] << Join({day.date, std::to_string(episode.sg), std::to_string(episode.row),
                                     QuantityName(episode.quantity), QuantityUnit(episode.quantity), episode.code(),
                                     clock.iso(episode.onset), CsvDouble(episode.onsetValue),
                                     episode.registered ? "1" : "0", clock.iso(episode.peak),
                                     CsvDouble(episode.peakValue), CsvDouble(episode.limit),
                                     episode.ended ? clock.iso(episode.end) : "", episode.ended ? "0" : "1"});
    }
    // The value of an extreme the report did not record is left empty, but its time and limit are
    // still written.
    for (const auto& [key, extremes] : day.extremes) {
        const auto& [sg, row, quantity] = key;
        auto value = [](const ReportExtreme& extreme) {
            return extreme.recorded() ? CsvNumberText(extreme.valueText) : std::string();
        };
        *m_files[kExtremes] << Join({day.date, std::to_string(sg), std::to_string(row), Quoted(QuantityName(quantity)),
                                     QuantityUnit(quantity), std::to_string(CodeDigit(quantity)),
                                     IsoOfReportTime(extremes.max.time), value(extremes.max),
                                     CsvNumberText(extremes.max.limitText), IsoOfReportTime(extremes.min.time),
                                     value(extremes.min), CsvNumberText(extremes.min.limitText)});
    }
    // The run-log flag belongs to the whole day, so every mark and warm-up line of the day carries
    // the same value.
    const std::string fromLog = day.runMarks.fromRunLog ? "1" : "0";
    for (const RunMark& mark : day.runMarks.marks) {
        *m_files[kRuns] << Join({day.date, clock.iso(mark.second), RunMarkKindName(mark.kind), "", fromLog,
                                 Quoted(mark.text)});
    }
    // A warm-up span uses end_time for its last second; plain marks leave it empty.
    for (const WarmupSpan& span : day.runMarks.warmups) {
        *m_files[kRuns] << Join({day.date, clock.iso(span.first), "warmup", clock.iso(span.last), fromLog,
                                 span.warm ? "thermal correction in force from the end time"
                                           : "thermal correction not in force up to the end time"});
    }
}

// One line per day, steam generator, row and monitored quantity. When a quantity had no value that
// day, the extremes and margin cells are empty, but the limits and counts are always written.
bool ReviewTables::finish(const std::vector<DayTrend>& trend, std::string& error)
{
    std::ostream& out = *m_files[kTrend];
    for (const DayTrend& day : trend) {
        const DayClock clock(day.date);
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            for (int row = 0; row < kReviewRows; ++row) {
                for (int q = 0; q < kMonitoredCount; ++q) {
                    const auto quantity = static_cast<ReportQuantity>(q);
                    const QuantityDay& values = day.at(sg, row, quantity);
                    const Margin margin = SmallestMargin(values, day.limits[q]);
                    const bool has = values.hasValue;
                    out << Join({day.date, day.state, std::to_string(sg), std::to_string(row), QuantityName(quantity),
                                 QuantityUnit(quantity), CsvDouble(day.limits[q].lower),
                                 CsvDouble(day.limits[q].upper), has ? CsvDouble(values.max) : "",
                                 has ? clock.iso(values.maxSecond) : "", has ? CsvDouble(values.min) : "",
                                 has ? clock.iso(values.minSecond) : "", has ? CsvDouble(margin.value) : "",
                                 has ? clock.iso(margin.second) : "", has ? CsvDouble(margin.limit) : "",
                                 std::to_string(values.episodes), std::to_string(day.resultMinutes[sg - 1]),
                                 std::to_string(day.noResultMinutes(sg)),
                                 std::to_string(day.flaggedMinutes[sg - 1][row]), std::to_string(day.lives),
                                 std::to_string(day.restarts), day.fromRunLog ? "1" : "0",
                                 std::to_string(day.warmupMinutes)});
                }
            }
        }
    }
    // Every file is closed even after one fails, but only the first failure is reported. errno is
    // cleared before each close so that an older error is not reported.
    bool ok = true;
    for (std::size_t t = 0; t < m_files.size(); ++t) {
        errno = 0;
        m_files[t]->close();
        if (!*m_files[t] && ok) {
            error = "cannot write " + m_paths[t] + ": " + std::strerror(errno != 0 ? errno : EIO);
            ok = false;
        }
    }
    return ok;
}
