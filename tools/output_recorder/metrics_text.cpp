/*
 * Renders one snapshot as Prometheus text. A new registry is built on every call, so no state is
 * carried between scrapes. Each family is registered once, and the loops then add one series per
 * steam generator, row and quantity. Counters are created at zero and raised by the snapshot's
 * running totals, so they show exactly those totals. After collection, the unit label is added if
 * one is named, each family's series are sorted by their labels, and the serializer writes the
 * text.
 */
#include "tools/output_recorder/metrics_text.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "steamgen_version.h"

namespace {

using prometheus::BuildCounter;
using prometheus::BuildGauge;
using prometheus::Family;
using prometheus::Gauge;
using prometheus::Labels;
using prometheus::Registry;

// Scales the record's millimetre columns that have no LimitQuantityInfo of their own (longitudinal
// and the cold-nozzle displacements); for example, 12.5 mm becomes 0.0125 m.
constexpr double kMetersPerMillimeter = 1e-3;

// Zero-based index to the plant's loop number used as the sg label: 0 gives "1".
std::string Sg(int sgIndex)
{
    return std::to_string(sgIndex + 1);
}

Family<Gauge>& GaugeFamily(Registry& registry, const char* name, const char* help)
{
    return BuildGauge().Name(name).Help(help).Register(registry);
}

// Booleans become 1.0 or 0.0 gauge values.
double Flag(bool value)
{
    return value ? 1.0 : 0.0;
}

}  // namespace

// Divides by the limit on the value's own side, so both sides read the same way: with upper 8 and
// lower -6, a value of 4 gives 0.5 and -3 gives 0.5 too. A value of 0 gives 0. NaN fails the
// comparison in SideLimit, so it is divided by the upper limit and stays NaN.
double LimitRatio(double value, const CPermissibleRange& range)
{
    return value / SideLimit(value, range);
}

// Any value that is not below 0, NaN included, selects the upper limit.
double SideLimit(double value, const CPermissibleRange& range)
{
    return value < 0.0 ? range.lower : range.upper;
}

std::string MetricsText(const CLiveSnapshot& snapshot)
{
    // A local registry means every scrape starts empty; series from a previous call cannot linger.
    Registry registry;
    GaugeFamily(registry, "steamgen_build_info", "The recorder's version.").Add({{"version", STEAMGEN_VERSION}}).Set(1);
    // A new counter starts at zero, so adding the total makes the exposed value equal
    // snapshot.results.
    BuildCounter()
        .Name("steamgen_results_received_total")
        .Help("Result records received from the monitor.")
        .Register(registry)
        .Add({})
        .Increment(static_cast<double>(snapshot.results));
    // Before the first result, plantTime and receivedAt are still zero. NaN is published instead
    // of a time stamp at the epoch.
    const bool any = snapshot.results > 0;
    const double nan = std::nan("");
    GaugeFamily(registry, "steamgen_last_result_timestamp_seconds", "Plant time of the last result record.")
        .Add({})
        .Set(any ? static_cast<double>(snapshot.plantTime.tv_sec) + snapshot.plantTime.tv_nsec * 1e-9 : nan);
    GaugeFamily(registry, "steamgen_last_result_received_timestamp_seconds",
                "Wall-clock time when the last result record was received.")
        .Add({})
        .Set(any ? snapshot.receivedAt : nan);

    // Every family is registered here, before the loop, so each one appears once with its help
    // text. The loop only adds series to them.
    auto& present = GaugeFamily(registry, "steamgen_result_present", "1 when the steam generator has a result.");
    auto& alarmFlag = GaugeFamily(registry, "steamgen_alarm_flag",
                                  "The monitor's alarm flag of the steam generator in the last result.");
    auto& hot = GaugeFamily(registry, "steamgen_hot_leg_temperature_celsius", "Effective hot-leg temperature.");
    auto& cold = GaugeFamily(registry, "steamgen_cold_leg_temperature_celsius", "Cold-leg temperature.");
    auto& longitudinal = GaugeFamily(registry, "steamgen_longitudinal_displacement_meters",
                                     "Hot-nozzle displacement along the main coolant pipeline.");
    auto& lateral = GaugeFamily(registry, "steamgen_lateral_displacement_meters",
                                "Hot-nozzle displacement across the main coolant pipeline.");
    auto& squeezing = GaugeFamily(registry, "steamgen_squeezing_meters",
                                  "Longitudinal squeezing of the hot leg (displacement less free elongation).");
    auto& rotation = GaugeFamily(registry, "steamgen_rotation_radians", "Angle of rotation of the steam generator.");
    auto& coldLateral = GaugeFamily(registry, "steamgen_cold_nozzle_lateral_displacement_meters",
                                    "Cold-nozzle displacement across the pipeline.");
    auto& coldLongitudinal = GaugeFamily(registry, "steamgen_cold_nozzle_longitudinal_displacement_meters",
                                         "Cold-nozzle displacement along the pipeline.");
    auto& correct = GaugeFamily(registry, "steamgen_row_correct", "1 when the row's result is valid.");
    auto& alarm = GaugeFamily(registry, "steamgen_alarm",
                              "1 while an alarm episode of the quantity stands (beyond its permissible value, "
                              "with the alarm deadband and delays).");
    auto& ratio = GaugeFamily(registry, "steamgen_limit_ratio",
                              "The quantity as a fraction of the permissible value on its side.");
    auto& monitored = GaugeFamily(registry, "steamgen_monitored_value",
                                  "The monitored quantity in its base unit (m, or rad for rotation).");
    auto& monitoredLimit = GaugeFamily(registry, "steamgen_monitored_limit",
                                       "The permissible value on the side the quantity is on (m, or rad).");
    // Event counts are cumulative in the snapshot, so they are exposed as a counter rather than a
    // gauge.
    auto& events = BuildCounter()
                       .Name("steamgen_events_total")
                       .Help("Alarm events: limits exceeded and returned, results missing and back, rows "
                             "flagged incorrect and correct again.")
                       .Register(registry);
    for (int sg = 0; sg < kSteamgenCount; ++sg) {
        const CLiveSteamgen& steamgen = snapshot.steamgens[sg];
        const std::string n = Sg(sg);
        present.Add({{"sg", n}}).Set(Flag(steamgen.hasResult));
        alarmFlag.Add({{"sg", n}}).Set(Flag(steamgen.alarmFlag));
        hot.Add({{"sg", n}}).Set(steamgen.hotTemperature);
        cold.Add({{"sg", n}}).Set(steamgen.coldTemperature);
        for (int row = 0; row < kRowsPerSteamgen; ++row) {
            const CLiveRow& live = steamgen.rows[row];
            // The row label is zero-based ("0", "1"), unlike sg, matching the CSV columns' row
            // numbering.
            const Labels labels = {{"sg", n}, {"row", std::to_string(row)}};
            // Longitudinal and cold-nozzle values use the fixed millimetre factor. The three
            // monitored quantities below use their own toBaseUnit, since rotation converts to
            // radians rather than metres.
            longitudinal.Add(labels).Set(live.longitudinal * kMetersPerMillimeter);
            lateral.Add(labels).Set(live.lateral * LimitQuantityInfo(LimitQuantity::kLateral).toBaseUnit);
            squeezing.Add(labels).Set(live.squeezing * LimitQuantityInfo(LimitQuantity::kSqueezing).toBaseUnit);
            rotation.Add(labels).Set(live.rotation * LimitQuantityInfo(LimitQuantity::kRotation).toBaseUnit);
            coldLateral.Add(labels).Set(live.coldLateral * kMetersPerMillimeter);
            coldLongitudinal.Add(labels).Set(live.coldLongitudinal * kMetersPerMillimeter);
            correct.Add(labels).Set(Flag(live.correct));
            for (int q = 0; q < kLimitQuantityCount; ++q) {
                const auto quantity = static_cast<LimitQuantity>(q);
                const CLimitQuantityInfo& info = LimitQuantityInfo(quantity);
                // Each quantity gets its own copy of the row's labels plus quantity, so the row's
                // labels stay without it for the next quantity.
                Labels withQuantity = labels;
                withQuantity["quantity"] = info.label;
                alarm.Add(withQuantity).Set(Flag(live.alarm[q]));
                // The ratio divides the raw value by the raw range, both in the record's unit, so
                // no base-unit conversion is needed. The value and the limit below are converted
                // so that alerts can compare them in m or rad.
                ratio.Add(withQuantity).Set(LimitRatio(live.value(quantity), info.range));
                monitored.Add(withQuantity).Set(live.value(quantity) * info.toBaseUnit);
                monitoredLimit.Add(withQuantity).Set(SideLimit(live.value(quantity), info.range) * info.toBaseUnit);
            }
        }
        // One series per steam generator and event kind, named by AlarmEventName, so a kind with
        // no events still shows 0.
        for (int kind = 0; kind < kAlarmEventKindCount; ++kind) {
            events.Add({{"sg", n}, {"event", AlarmEventName(static_cast<AlarmEventKind>(kind))}})
                .Increment(static_cast<double>(steamgen.events[kind]));
        }
    }

    auto& limitMeters =
        GaugeFamily(registry, "steamgen_limit_meters", "Permissible values of the displacements monitored.");
    auto& limitRadians =
        GaugeFamily(registry, "steamgen_limit_radians", "Permissible values of the rotation monitored.");
    for (int q = 0; q < kLimitQuantityCount; ++q) {
        const CLimitQuantityInfo& info = LimitQuantityInfo(static_cast<LimitQuantity>(q));
        // Quantities whose unit is "rad" go to the radians family; every other quantity is taken
        // to be a displacement in metres.
        auto& family = std::string(info.unit) == "rad" ? limitRadians : limitMeters;
        // Both bounds are published in base units. These series have no sg or row label because
        // the limits are the same for all.
        family.Add({{"quantity", info.label}, {"bound", "upper"}}).Set(info.range.upper * info.toBaseUnit);
        family.Add({{"quantity", info.label}, {"bound", "lower"}}).Set(info.range.lower * info.toBaseUnit);
    }

    // The recorder-health series follow; each one is a single unlabelled series taken directly
    // from the snapshot.
    GaugeFamily(registry, "steamgen_recorder_start_time_seconds", "When the recorder started, since the epoch.")
        .Add({})
        .Set(snapshot.startedAt);
    BuildCounter()
        .Name("steamgen_recorder_lines_written_total")
        .Help("Result lines the recorder has written to its file.")
        .Register(registry)
        .Add({})
        .Increment(static_cast<double>(snapshot.linesWritten));
    BuildCounter()
        .Name("steamgen_recorder_duplicate_results_total")
        .Help("Result records not written because their time stamp was already in the day's file.")
        .Register(registry)
        .Add({})
        .Increment(static_cast<double>(snapshot.duplicates));
    GaugeFamily(registry, "steamgen_recorder_queue_messages", "Result records waiting in the output queue.")
        .Add({})
        .Set(static_cast<double>(snapshot.queueMessages));
    GaugeFamily(registry, "steamgen_recorder_held_records",
                "Result records held in memory while the disk refuses the recorder's lines.")
        .Add({})
        .Set(static_cast<double>(snapshot.heldRecords));
    BuildCounter()
        .Name("steamgen_recorder_lost_records_total")
        .Help("Result records lost beyond the memory held for a disk that refuses lines.")
        .Register(registry)
        .Add({})
        .Increment(static_cast<double>(snapshot.lostRecords));

    // The registry keeps no order of its own: series sorted by their labels
    // read the same from scrape to scrape.
    std::vector<prometheus::MetricFamily> families = registry.Collect();
    // The unit label is inserted at the front of every series of every family, before sorting.
    // Without a unit, the label is simply absent rather than empty.
    for (prometheus::MetricFamily& family : families) {
        if (!snapshot.unit.empty()) {
            for (prometheus::ClientMetric& metric : family.metric) {
                metric.label.insert(metric.label.begin(), {"unit", snapshot.unit});
            }
        }
        // Compares series label by label as (name, value) string pairs. Series with sg="1" row="0"
        // come before sg="1" row="1", and the order does not depend on insertion.
        std::sort(family.metric.begin(), family.metric.end(),
                  [](const prometheus::ClientMetric& a, const prometheus::ClientMetric& b) {
                      return std::lexicographical_compare(
                          a.label.begin(), a.label.end(), b.label.begin(), b.label.end(),
                          [](const prometheus::ClientMetric::Label& x, const prometheus::ClientMetric::Label& y) {
                              return std::tie(x.name, x.value) < std::tie(y.name, y.value);
                          });
                  });
    }
    // Serializes the sorted families in the text exposition format.
    return prometheus::TextSerializer().Serialize(families);
}
