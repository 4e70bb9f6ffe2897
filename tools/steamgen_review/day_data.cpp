/*
 * Writes one reviewed day as a script calling reviewDay with a single object literal. The object
 * holds the plotted hour range, quantity labels, warm-up and no-plot spans and run boundary marks.
 * For each steam generator it also holds its rows, missing and flagged spans, panel scales and
 * alarm episodes. SteamgenRows emits one array per plot minute and inserts an all-null row where
 * the curve must break.
 */
#include "tools/steamgen_review/day_data.h"

#include <cmath>
#include <sstream>

#include "tools/steamgen_review/day_plots.h"
#include "tools/steamgen_review/script_text.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// A plot moment this much later than the one before breaks the line: the
// curve never bridges a missing minute.
constexpr double kLongestStep = 1.5 * kSecondsPerMinute;

std::string SpanList(const std::vector<Span>& spans, double extra)
{
    std::string text = "[";
    for (const Span& span : spans) {
        // Each span ends at last + extra; minute spans pass kSecondsPerMinute, so a span whose
        // last minute starts at 600 ends at 660.
        text += (text.size() > 1 ? ",[" : "[") + ScriptNumber(span.first) + "," + ScriptNumber(span.last + extra) + "]";
    }
    return text + "]";
}

void SteamgenRows(std::ostream& data, const DayReview& day, int sg)
{
    data << "\"rows\":[";
    bool first = true;
    bool broken = true;
    double last = -1.0;
    // The null row sits one minute after the last point, so the curve stops there instead of
    // joining across the gap. broken keeps consecutive gaps from adding a second null row.
    auto breakAt = [&](double second) {
        data << (first ? "" : ",\n") << "[" << ScriptNumber(second) << ",null,null,null,null,null,null]";
        first = false;
        broken = true;
    };
    for (const MinuteLine& line : day.minutes) {
        if (!line.present[sg - 1]) {
            if (!broken) {
                breakAt(last + kSecondsPerMinute);
            }
            continue;
        }
        // Steps up to 90 s join; a step of 120 s, one missing minute, breaks.
        if (!broken && line.second - last > kLongestStep) {
            breakAt(last + kSecondsPerMinute);
        }
        const PlotBlock& block = line.blocks[sg - 1];
        data << (first ? "" : ",\n") << "[" << ScriptNumber(line.second);
        for (int row = 0; row < kReviewRows; ++row) {
            // Each row contributes its values in the order lateral, squeezing, rotation.
            for (const PlotValue* value : {&block.rows[row].lateral, &block.rows[row].squeezing,
                                           &block.rows[row].rotation}) {
                data << "," << ScriptValue(*value);
            }
        }
        data << "]";
        first = false;
        broken = false;
        last = line.second;
    }
    data << "]";
}

}  // namespace

std::string DayDataName(const std::string& prefix)
{
    return prefix + ".data.js";
}

std::string DayDataScript(const DayReview& day)
{
    double from = 0.0;
    double to = kSecondsPerDay;
    if (!day.minutes.empty()) {
        // Rounds out to whole hours, at least one: minutes from 5400 to 9000 give from 3600 and to
        // ceil(9001/3600)*3600 = 10800.
        from = std::floor(day.minutes.front().second / 3600.0) * 3600.0;
        to = std::max(from + 3600.0, std::ceil((day.minutes.back().second + 1.0) / 3600.0) * 3600.0);
    }
    std::ostringstream data;
    data << "reviewDay({\"date\":" << ScriptString(day.date) << ",\"from\":" << ScriptNumber(from)
         << ",\"to\":" << ScriptNumber(to) << ",\n\"quantities\":[";
    for (int q = 0; q < kMonitoredCount; ++q) {
        data << (q ? "," : "") << ScriptString(AxisLabel(static_cast<ReportQuantity>(q)));
    }
    std::vector<Span> warmups;
    for (const WarmupSpan& span : day.runMarks.warmups) {
        // A warm-up of a single moment is widened to one minute so it has width.
        warmups.push_back(Span{span.first, std::max(span.last, span.first + kSecondsPerMinute), 0});
    }
    data << "],\n\"warmups\":" << SpanList(warmups, 0.0) << ",\"noPlot\":" << SpanList(day.noPlot, kSecondsPerMinute)
         << ",\n\"marks\":[";
    bool firstMark = true;
    for (const RunMark& mark : day.runMarks.marks) {
        // Only boundary marks are written, labelled with their kind name and clock time.
        if (mark.boundary()) {
            const char* word = RunMarkKindName(mark.kind);
            data << (firstMark ? "[" : ",[") << ScriptNumber(mark.second) << ","
                 << ScriptString(std::string(word) + " " + ClockTime(mark.second)) << "]";
            firstMark = false;
        }
    }
    data << "],\n\"sgs\":[";
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        data << (sg > 1 ? ",\n{" : "\n{");
        SteamgenRows(data, day, sg);
        data << ",\n\"missing\":" << SpanList(day.missing[sg - 1], kSecondsPerMinute) << ",\"flagged\":[";
        bool firstFlag = true;
        for (int row = 0; row < kReviewRows; ++row) {
            // Flagged spans are keyed by (sg, row); rows without any are skipped.
            auto flagged = day.flagged.find({sg, row});
            if (flagged == day.flagged.end()) {
                continue;
            }
            for (const Span& span : flagged->second) {
                data << (firstFlag ? "[" : ",[") << row << "," << ScriptNumber(span.first) << ","
                     << ScriptNumber(span.last + kSecondsPerMinute) << "]";
                firstFlag = false;
            }
        }
        data << "],\n\"panels\":[";
        for (int q = 0; q < kMonitoredCount; ++q) {
            const auto quantity = static_cast<ReportQuantity>(q);
            double low = 0.0;
            double high = 0.0;
            DataExtremes(day, sg, quantity, low, high);
            // day.limits.at throws when a quantity has no limits entry.
            data << (q ? "," : "") << PanelScript(low, high, day.limits.at(quantity), quantity);
        }
        data << "],\n\"episodes\":[";
        bool firstEpisode = true;
        for (const AlarmEpisode& episode : day.episodes) {
            if (episode.sg != sg) {
                continue;
            }
            data << (firstEpisode ? "[" : ",[") << static_cast<int>(episode.quantity) << "," << episode.row << ","
                 << ScriptNumber(episode.onset) << "," << ScriptNumber(episode.onsetValue) << ","
                 << (episode.ended ? ScriptNumber(episode.end) : std::string("null")) << ","
                 << ScriptString(ClockTime(episode.onset)) << "]";
            firstEpisode = false;
        }
        data << "]}";
    }
    data << "]});\n";
    return data.str();
}
