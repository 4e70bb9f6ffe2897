/*
 * Builds the review of one day from the files of its runs. LoadDay reads each run's plot, report
 * and data file and the run log whole, keeping read failures as errors. ReviewDay then derives the
 * review in a fixed order: file checks, the merged plot minutes, run marks, charts and
 * registrations from the data files, and the combined reports with their limits. Alarm episodes
 * come next, for every quantity, SG and row, then peaks taken from the reports, gaps and flagged
 * rows. Each step reads fields the earlier steps filled: FindEpisodes needs the minutes, the
 * movement chart, the registrations and the limits, and TakePeaksFromReports needs the episodes
 * and the extremes.
 */
#include "tools/steamgen_review/day_review.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "tools/steamgen_review/number_text.h"
#include "tools/steamgen_review/run_log_reader.h"
#include "tools/steamgen_review/time_of_day.h"

namespace {

// Lines outside the layout shown per file; a file full of them is not the
// service's anyway.
constexpr std::size_t kNotesShownPerFile = 10;

// Example: a file with 13 such lines gives 10 notes, each prefixed with the path, and one more
// saying "and 3 more lines outside the file's layout".
void AddNotes(const std::string& path, const std::vector<std::string>& lines, std::vector<std::string>& notes)
{
    for (std::size_t i = 0; i < lines.size() && i < kNotesShownPerFile; ++i) {
        notes.push_back(path + ": " + lines[i]);
    }
    if (lines.size() > kNotesShownPerFile) {
        notes.push_back(path + ": and " + std::to_string(lines.size() - kNotesShownPerFile) +
                        " more lines outside the file's layout");
    }
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The reason comes from errno as left by the failed open.
        error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    // In one piece: a day's plot file is a megabyte and more.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // tellg gives -1 when it fails, so a size that is not positive reads nothing and leaves
    // contents empty.
    contents.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    in.read(&contents[0], static_cast<std::streamsize>(contents.size()));
    if (in.bad() || in.gcount() != static_cast<std::streamsize>(contents.size())) {
        // A file that shrank under the reader (a live day is only ever
        // appended to): what was read is what there is.
        if (in.bad()) {
            error = path + ": read error: " + std::strerror(errno);
            return false;
        }
        // A short read that is not an error keeps just the bytes read and still succeeds.
        contents.resize(static_cast<std::size_t>(in.gcount()));
    }
    return true;
}

ReportQuantity QuantityOfParameter(int32_t parameter)
{
    // Any parameter other than rotation and lateral counts as squeezing.
    switch (parameter) {
    case kParameterRotation:
        return ReportQuantity::Rotation;
    case kParameterLateral:
        return ReportQuantity::Lateral;
    default:
        return ReportQuantity::Squeezing;
    }
}

int ChartIndex(ReportQuantity quantity)
{
    // The index of the quantity in a chart record's values; any quantity other than rotation and
    // squeezing uses the lateral index.
    switch (quantity) {
    case ReportQuantity::Rotation:
        return kValueRotation;
    case ReportQuantity::Squeezing:
        return kValueSqueezing;
    default:
        return kValueLateral;
    }
}

const PlotValue& PlotValueOf(const PlotRow& row, ReportQuantity quantity)
{
    switch (quantity) {
    case ReportQuantity::Rotation:
        return row.rotation;
    case ReportQuantity::Squeezing:
        return row.squeezing;
    default:
        return row.lateral;
    }
}

// The plot blocks of all runs, one line per plot moment; later runs win.
void MergeMinutes(const LoadedDay& day, DayReview& review)
{
    // Plot moments in order, each with the block of every SG from the latest
    // run that plotted it; a block is copied once, into its line.
    std::map<double, std::array<const PlotBlock*, kReviewSteamgens>> moments;
    // Filled in the same loop as moments, so both maps hold exactly the same keys and the iterator
    // below stays in step with the loop over moments. map's operator[] value-initialises a new
    // array, so an SG without a block stays nullptr here and 0 in runs.
    std::map<double, std::array<int, kReviewSteamgens>> runs;
    for (const LoadedRun& run : day.runs) {
        for (const PlotBlock& block : run.plot.blocks) {
            // A block from a run later in day.runs overwrites an earlier one for the same second
            // and SG. The pointers refer into day, which outlives this function.
            moments[block.second][block.sg - 1] = &block;
            runs[block.second][block.sg - 1] = run.files.number;
        }
    }
    review.minutes.reserve(moments.size());
    auto run = runs.begin();
    for (const auto& [second, blocks] : moments) {
        MinuteLine line;
        line.second = second;
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            if (blocks[sg] != nullptr) {
                // timeText ends up taken from the highest-numbered SG present at that second.
                line.timeText = blocks[sg]->timeText;
                line.present[sg] = true;
                line.run[sg] = run->second[sg];
                line.blocks[sg] = *blocks[sg];
            }
        }
        review.minutes.push_back(std::move(line));
        ++run;
    }
}

void CollectDataFiles(const LoadedDay& day, DayReview& review)
{
    std::set<std::tuple<int, int, int32_t, int>> seen;  // one registration per (sg, row, time, parameter)
    for (const LoadedRun& run : day.runs) {
        for (const DecodedBlock& block : run.data.file.blocks) {
            // Task numbers 1 to 8 map to SG and row two at a time: e.g. 5 gives sg (4 / 2) + 1 = 3
            // and row 4 % 2 = 0.
            if (block.number < 1 || block.number > kReviewSteamgens * kReviewRows) {
                review.notes.push_back(run.files.data + ": a chart with task number " + std::to_string(block.number) +
                                       " (1 to 8 expected) is left out");
                continue;
            }
            const int sg = (block.number - 1) / kReviewRows + 1;
            const int row = (block.number - 1) % kReviewRows;
            std::vector<ChartSample>& chart =
                block.type == kMovementTaskType ? review.movementChart : review.temperatureChart;
            for (const DecodedRecord& record : block.records) {
                chart.push_back(ChartSample{run.files.number, sg, row, record.time, record.values});
            }
            if (block.type != kMovementTaskType) {
                continue;
            }
            for (const DecodedResidual& residual : block.residuals) {
                for (const auto& [parameter, value] : residual.pairs) {
                    // When several runs register the same key, the first one met in day.runs order
                    // is kept.
                    if (seen.insert({sg, row, residual.time, parameter}).second) {
                        review.registrations.push_back(Registration{run.files.number, sg, row, residual.time,
                                                                    QuantityOfParameter(parameter), value});
                    }
                }
            }
        }
    }
}

struct Sample {
    double time = 0.0;
    double value = 0.0;
    bool registration = false;
    const std::string* text = nullptr;  // as the plot file gives it; none: the data file's exact double

    // Made only for the few samples an episode keeps.
    std::string shown() const { return text != nullptr ? *text : ExactNumber(value); }
};

// The limits are inclusive, so a value equal to either one counts as within.
bool OutOfLimits(double value, const Limits& limits)
{
    // Strict, as the service tests: a value on a limit is within it, and a
    // NaN is never out.
    return value > limits.upper || value < limits.lower;
}

// How far past its limit a value lies, and which limit.
double Excess(double value, const Limits& limits, double& limit)
{
    // Any value that is not above upper is measured against lower. Example: limits ±3 and value
    // -3.5 give limit -3 and excess 0.5.
    if (value > limits.upper) {
        limit = limits.upper;
        return value - limits.upper;
    }
    limit = limits.lower;
    return limits.lower - value;
}

void FindEpisodes(int sg, int row, ReportQuantity quantity, const Limits& limits,
                  const CAlarmEpisodeSettings& settings, const DayReview& review,
                  const std::vector<RecorderStep>& steps, std::vector<AlarmEpisode>& episodes)
{
    // Samples come from four sources: recorder steps, the movement chart, the minute lines (with
    // their text) and the registrations, added in that order.
    std::vector<Sample> samples;
    for (const RecorderStep& step : steps) {
        samples.push_back(Sample{step.second, step.values[sg - 1][row][static_cast<int>(quantity)], false, nullptr});
    }
    for (const ChartSample& record : review.movementChart) {
        if (record.sg == sg && record.row == row) {
            const double value = record.values[ChartIndex(quantity)];
            samples.push_back(Sample{static_cast<double>(record.time), value, false, nullptr});
        }
    }
    for (const MinuteLine& line : review.minutes) {
        if (line.present[sg - 1]) {
            const PlotValue& value = PlotValueOf(line.blocks[sg - 1].rows[row], quantity);
            samples.push_back(Sample{line.second, value.value, false, &value.text});
        }
    }
    for (const Registration& registration : review.registrations) {
        if (registration.sg == sg && registration.row == row && registration.quantity == quantity) {
            samples.push_back(Sample{static_cast<double>(registration.time), registration.value, true, nullptr});
        }
    }
    // Registrations first among values of the same second, so that an
    // episode's onset is the registered one.
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
        // Stable, so samples of one second that are not registrations keep the order in which the
        // sources were added.
        return a.time < b.time || (a.time == b.time && a.registration && !b.registration);
    });

    // The values go through the recorder's own episode rule. A registration
    // is the service's onset after a step within the limit, which the
    // thinned chart may not hold: it restarts a pending on-delay.
    const CPermissibleRange range{limits.upper, limits.lower};
    CAlarmEpisodeFilter filter(settings);
    AlarmEpisode episode;
    double peakExcess = 0.0;
    bool tracking = false;  // an onset pending or an episode open: its peak is followed
    for (const Sample& sample : samples) {
        const AlarmEpisodeState before = filter.state();
        const double onsetBefore = filter.onset().time;
        // Every sample, a NaN one included, goes through the filter before the NaN is skipped
        // here, so the filter's state stays in step with the sample sequence.
        const AlarmEpisodeChange change = filter.step(sample.time, sample.value, range, sample.registration);
        if (std::isnan(sample.value)) {
            continue;  // no value: neither in nor out
        }
        // A new candidate episode starts when the filter enters a pending onset, or when it stays
        // pending but its onset time moved (a restarted on-delay), or when it goes straight from
        // normal to onset. The sample is then the episode's onset and first peak.
        const bool startedHere = filter.state() == AlarmEpisodeState::kOnsetPending &&
                                 (before != AlarmEpisodeState::kOnsetPending || filter.onset().time != onsetBefore);
        if (startedHere || (change == AlarmEpisodeChange::kOnset && before == AlarmEpisodeState::kNormal)) {
            episode = AlarmEpisode{};
            episode.sg = sg;
            episode.row = row;
            episode.quantity = quantity;
            episode.onset = episode.peak = sample.time;
            episode.onsetValue = episode.peakValue = sample.value;
            episode.onsetText = episode.peakText = sample.shown();
            episode.registered = sample.registration;
            peakExcess = Excess(sample.value, limits, episode.limit);
            tracking = true;
        } else if (tracking && OutOfLimits(sample.value, limits)) {
            double limit = 0.0;
            const double excess = Excess(sample.value, limits, limit);
            if (excess > peakExcess) {
                peakExcess = excess;
                episode.peak = sample.time;
                episode.peakValue = sample.value;
                episode.peakText = sample.shown();
                episode.limit = limit;
            }
        }
        // Back to normal without a return means a pending onset fell through; the candidate is
        // dropped and never recorded.
        if (filter.state() == AlarmEpisodeState::kNormal && change != AlarmEpisodeChange::kReturn) {
            tracking = false;  // a pending onset that broke
        }
        // A return closes the episode at the filter's end time and records it.
        if (change == AlarmEpisodeChange::kReturn) {
            episode.ended = true;
            episode.end = filter.end().time;
            episodes.push_back(episode);
            tracking = false;
        }
    }
    // An episode still in alarm after the last sample is recorded with ended false and no end.
    if (filter.inAlarm()) {
        episodes.push_back(episode);
    }
}

// Consecutive minutes of the day as spans.
std::vector<Span> MinuteSpans(const std::vector<int>& minutes)
{
    // Input minutes are ascending and distinct. Each span runs from its first to its last minute's
    // start in seconds and counts its minutes: e.g. minutes 600, 601, 603 give {36000, 36060, 2}
    // and {36180, 36180, 1}.
    std::vector<Span> spans;
    for (int minute : minutes) {
        if (!spans.empty() && static_cast<int>(spans.back().last) / kSecondsPerMinute + 1 == minute) {
            spans.back().last = minute * kSecondsPerMinute;
            ++spans.back().count;
        } else {
            spans.push_back(Span{static_cast<double>(minute * kSecondsPerMinute),
                                 static_cast<double>(minute * kSecondsPerMinute), 1});
        }
    }
    return spans;
}

void FindGaps(DayReview& review)
{
    // The day's minutes and each SG's, ascending (the minute lines are in
    // time order), each minute once.
    std::vector<int> dayMinutes;
    std::array<std::vector<int>, kReviewSteamgens> sgMinutes;
    auto add = [](std::vector<int>& minutes, int minute) {
        if (minutes.empty() || minutes.back() != minute) {
            minutes.push_back(minute);
        }
    };
    for (const MinuteLine& line : review.minutes) {
        // Lines of the same minute (plot moments within one minute) collapse to one minute number,
        // and add keeps each once.
        const int minute = static_cast<int>(line.second) / kSecondsPerMinute;
        add(dayMinutes, minute);
        for (int sg = 0; sg < kReviewSteamgens; ++sg) {
            if (line.present[sg]) {
                add(sgMinutes[sg], minute);
            }
        }
    }
    for (int sg = 0; sg < kReviewSteamgens; ++sg) {
        std::vector<int> missing;
        // An SG's missing minutes are those in which some SG has a line but this one has none;
        // minutes with no line at all are counted in noPlot instead.
        std::set_difference(dayMinutes.begin(), dayMinutes.end(), sgMinutes[sg].begin(), sgMinutes[sg].end(),
                            std::back_inserter(missing));
        review.missingMinutes[sg] = static_cast<int>(missing.size());
        review.missing[sg] = MinuteSpans(missing);
    }
    std::vector<int> none;
    // Only the holes between the first and the last minute with a line count; time before the
    // first or after the last is no gap.
    for (std::size_t i = 1; i < dayMinutes.size(); ++i) {
        for (int minute = dayMinutes[i - 1] + 1; minute < dayMinutes[i]; ++minute) {
            none.push_back(minute);
        }
    }
    review.noPlot = MinuteSpans(none);
}

void FindFlaggedRows(DayReview& review)
{
    for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
        for (int row = 0; row < kReviewRows; ++row) {
            std::vector<Span> spans;
            bool inSpan = false;
            for (const MinuteLine& line : review.minutes) {
                // A minute without this SG neither ends nor extends a flagged span: a span
                // continues across it, and count counts flagged lines only.
                if (!line.present[sg - 1]) {
                    continue;
                }
                // Any flag text other than "1" counts as flagged, an empty text included.
                const bool flagged = line.blocks[sg - 1].rows[row].flag.text != "1";
                if (flagged && inSpan) {
                    spans.back().last = line.second;
                    ++spans.back().count;
                } else if (flagged) {
                    spans.push_back(Span{line.second, line.second, 1});
                }
                inSpan = flagged;
            }
            if (!spans.empty()) {
                // Only rows with at least one flagged span get an entry.
                review.flagged[{sg, row}] = spans;
            }
        }
    }
}

// The reports of all runs: for each quantity of a row the largest maximum
// and the smallest minimum with their times.
void CombineReports(const LoadedDay& day, DayReview& review)
{
    // A set, so each alarm code appears once and reportAlarms is sorted.
    std::set<std::string> codes;
    for (const LoadedRun& run : day.runs) {
        for (const ReportAlarmLine& alarm : run.report.alarms) {
            codes.insert(alarm.code);
        }
        for (const auto& [key, extremes] : run.report.extremes) {
            ReportRowExtremes& combined = review.extremes[key];
            // The first run with this key supplies every field; later runs replace the maximum or
            // minimum only with a recorded one that is at least as extreme, so on a tie the later
            // run wins.
            if (!combined.seen) {
                combined = extremes;
                continue;
            }
            if (extremes.max.recorded() && (!combined.max.recorded() || extremes.max.value >= combined.max.value)) {
                combined.max = extremes.max;
            }
            if (extremes.min.recorded() && (!combined.min.recorded() || extremes.min.value <= combined.min.value)) {
                combined.min = extremes.min;
            }
        }
    }
    review.reportAlarms.assign(codes.begin(), codes.end());

    // The permissible values the report prints, where it prints them.
    for (int q = 0; q < kMonitoredCount; ++q) {
        const auto quantity = static_cast<ReportQuantity>(q);
        // The default limits hold unless some row of this quantity prints both limits; the first
        // such row in key order supplies upper from its maximum and lower from its minimum.
        Limits limits = DefaultLimits(quantity);
        for (const auto& [key, extremes] : review.extremes) {
            if (std::get<2>(key) == quantity && extremes.max.limitText.size() && extremes.min.limitText.size()) {
                limits.upper = extremes.max.limit;
                limits.lower = extremes.min.limit;
                break;
            }
        }
        review.limits[quantity] = limits;
    }
}

void CheckFiles(const LoadedDay& day, DayReview& review)
{
    review.errors = day.errors;
    for (const LoadedRun& run : day.runs) {
        // Messages about runs other than the current one name their run number.
        const std::string which = run.files.current ? "" : " (earlier run " + std::to_string(run.files.number) + ")";
        if (run.hasPlot) {
            // A non-empty plot file without START is an error; its problems are reported only for
            // a file that began properly.
            if (!run.plot.empty && !run.plot.started) {
                review.errors.push_back(run.files.plot + ": not a plot file of steamgen_service (it does not begin "
                                                         "with START)");
            }
            for (const std::string& problem : run.plot.problems) {
                if (run.plot.started) {
                    review.warnings.push_back(run.files.plot + ": " + problem);
                }
            }
            AddNotes(run.files.plot, run.plot.notes, review.notes);
            // An unfinished current plot file is a note while the day is live, a warning after it,
            // and for an earlier run only a note.
            if (run.plot.started && !run.plot.finished && run.files.current && review.live) {
                review.notes.push_back(run.files.plot + ": in progress: " + review.liveHow);
            } else if (run.plot.started && !run.plot.finished && run.files.current) {
                const std::string until =
                    run.plot.blocks.empty() ? std::string("no minute") : ClockTime(run.plot.blocks.back().second);
                review.warnings.push_back(run.files.plot + ": no END trailer: the day was interrupted (the service "
                                                           "did not close its files); its minutes up to " +
                                          until + " are used");
            } else if (run.plot.started && !run.plot.finished) {
                review.notes.push_back(run.files.plot + which + ": no END trailer: that run was interrupted");
            }
        }
        if (run.hasData) {
            if (!run.data.complete) {
                // The message names the byte at which decoding stopped and, when there are any,
                // how many charts before it are still used.
                review.errors.push_back(run.files.data + ": " + run.data.error + " (at byte " +
                                        std::to_string(run.data.errorByte) + ")" +
                                        (run.data.file.blocks.empty()
                                             ? std::string()
                                             : "; the " + std::to_string(run.data.file.blocks.size()) +
                                                   " charts before it are used"));
            } else if (run.data.file.blocks.empty()) {
                review.notes.push_back(run.files.data + which +
                                       ": no chart (the service writes them when it closes the day)");
            } else if (DateOfPrefix(run.files.data.substr(run.files.data.rfind('/') + 1)) !=
                       run.data.file.date.substr(6, 4) + "-" + run.data.file.date.substr(3, 2) + "-" +
                           run.data.file.date.substr(0, 2)) {
                review.warnings.push_back(run.files.data + ": dated " + run.data.file.date +
                                          ", not the day of its name");
            }
        }
        if (run.hasReport) {
            if (run.report.empty) {
                review.notes.push_back(run.files.report + which +
                                       ": empty (the service writes the report when it closes the day)");
            } else if (!run.report.recognised) {
                review.errors.push_back(run.files.report + ": not a movement report of steamgen_service (it does "
                                                           "not begin with its title line)");
            }
            AddNotes(run.files.report, run.report.notes, review.notes);
        }
    }
    // finished is taken from the last run only when that run is the current one and has a plot
    // file; otherwise it stays as initialised.
    if (!review.runs.empty() && review.runs.back().current && !review.runs.back().plot.empty()) {
        review.finished = day.runs.back().plot.finished;
    }
    if (day.hasRunLog) {
        AddNotes(day.files.runLog, day.runLog.notes, review.notes);
    }
}

void FindRunMarks(const LoadedDay& day, DayReview& review)
{
    std::vector<double> moments;
    moments.reserve(review.minutes.size());
    for (const MinuteLine& line : review.minutes) {
        moments.push_back(line.second);
    }
    // A run log with events takes precedence; its notes are added like those of the files.
    if (day.hasRunLog && !day.runLog.events.empty()) {
        review.runMarks = MarksFromRunLog(day.runLog, moments);
        AddNotes(day.files.runLog, review.runMarks.notes, review.notes);
        return;
    }
    std::vector<std::pair<int, double>> starts;
    for (const LoadedRun& run : day.runs) {
        if (!run.plot.blocks.empty()) {
            // Without one, each run with plot minutes starts at its earliest block second, found
            // over all blocks rather than taken from the first; runs without minutes give no
            // start.
            double first = run.plot.blocks.front().second;
            for (const PlotBlock& block : run.plot.blocks) {
                first = std::min(first, block.second);
            }
            starts.emplace_back(run.files.number, first);
        }
    }
    review.runMarks = MarksFromRunFiles(starts);
}

// The report holds the day's exact extreme of each quantity: when it lies
// inside an episode and beyond the peak seen in the thinned chart and the
// minute values, it is the episode's peak.
void TakePeaksFromReports(DayReview& review)
{
    for (AlarmEpisode& episode : review.episodes) {
        auto found = review.extremes.find(ExtremeKey{episode.sg, episode.row, episode.quantity});
        if (found == review.extremes.end()) {
            continue;
        }
        // The side of the limit the peak lies on decides whether the report's maximum or minimum
        // is compared.
        const bool upper = episode.peakValue > episode.limit;
        const ReportExtreme& extreme = upper ? found->second.max : found->second.min;
        // -1 for an unrecorded extreme falls before every second of the day, so such an extreme is
        // never inside.
        const double at = extreme.recorded() ? ReportSecond(extreme.time, review.date) : -1.0;
        // Inside means from the onset up to, but not including, the end; an open episode has no
        // upper bound.
        const bool inside = at >= episode.onset && (!episode.ended || at < episode.end);
        const bool further = upper ? extreme.value > episode.peakValue : extreme.value < episode.peakValue;
        if (inside && further) {
            episode.peak = at;
            episode.peakValue = extreme.value;
            episode.peakText = extreme.valueText;
        }
    }
}

bool AnyRecordedExtreme(const DayReview& review)
{
    for (const auto& [key, extremes] : review.extremes) {
        // Only quantities whose enumerators are not after Rotation count; the others are not
        // checked against limits.
        if (std::get<2>(key) <= ReportQuantity::Rotation && (extremes.max.recorded() || extremes.min.recorded())) {
            return true;
        }
    }
    return false;
}

}  // namespace

Limits DefaultLimits(ReportQuantity quantity)
{
    // With the unbounded limits below, OutOfLimits is never true, so those quantities give no
    // episodes.
    switch (quantity) {
    case ReportQuantity::Lateral:
        return Limits{-10.0, 10.0};
    case ReportQuantity::Squeezing:
        return Limits{-3.0, 3.0};
    case ReportQuantity::Rotation:
        return Limits{-0.002, 0.002};
    default:
        // The cold-nozzle components are not checked against limits.
        return Limits{-HUGE_VAL, HUGE_VAL};
    }
}

std::string AlarmEpisode::code() const
{
    return AlarmCode(sg, row, quantity);
}

LoadedDay LoadDay(const DayFiles& files)
{
    LoadedDay day;
    day.files = files;
    // contents and error are reused for each file; ReadWholeFile sizes contents afresh every time.
    for (const RunFiles& run : files.runs) {
        LoadedRun loaded;
        loaded.files = run;
        std::string contents;
        std::string error;
        // An empty name means the run has no such file and nothing is read; an unreadable one
        // leaves its has flag false and adds the reason to day.errors.
        if (!run.plot.empty()) {
            if (ReadWholeFile(run.plot, contents, error)) {
                loaded.hasPlot = true;
                loaded.plot = ReadPlotFile(contents);
            } else {
                day.errors.push_back(error);
            }
        }
        if (!run.report.empty()) {
            if (ReadWholeFile(run.report, contents, error)) {
                loaded.hasReport = true;
                loaded.report = ReadReportFile(contents);
            } else {
                day.errors.push_back(error);
            }
        }
        if (!run.data.empty()) {
            if (ReadWholeFile(run.data, contents, error)) {
                loaded.hasData = true;
                loaded.data = DecodeDataFilePartly(contents);
            } else {
                day.errors.push_back(error);
            }
        }
        // Every run is kept, even when none of its files could be read, so day.runs stays in step
        // with files.runs.
        day.runs.push_back(std::move(loaded));
    }
    if (!files.runLog.empty()) {
        std::string contents;
        std::string error;
        if (ReadWholeFile(files.runLog, contents, error)) {
            day.hasRunLog = true;
            day.runLog = ReadRunLog(contents, files.date);
        } else {
            day.errors.push_back(error);
        }
    }
    return day;
}

const char* DayState(const DayReview& day)
{
    // Precedence: live, then empty, then finished, else interrupted.
    return day.live ? "in progress" : day.empty ? "no result" : day.finished ? "complete" : "interrupted";
}

DayReview ReviewDay(const LoadedDay& day, bool live, const std::string& liveHow, const CAlarmEpisodeSettings& alarms)
{
    DayReview review;
    review.prefix = day.files.prefix;
    review.date = day.files.date;
    review.runs = day.files.runs;
    review.runLog = day.files.runLog;
    review.live = live;
    review.liveHow = liveHow;
    // The order matters: FindRunMarks needs the merged minutes, and FindEpisodes below needs the
    // minutes, the charts, the registrations and the limits CombineReports sets.
    CheckFiles(day, review);
    MergeMinutes(day, review);
    FindRunMarks(day, review);
    CollectDataFiles(day, review);
    CombineReports(day, review);
    for (int q = 0; q < kMonitoredCount; ++q) {
        const auto quantity = static_cast<ReportQuantity>(q);
        for (int sg = 1; sg <= kReviewSteamgens; ++sg) {
            for (int row = 0; row < kReviewRows; ++row) {
                // Episodes of every quantity, SG and row are appended to one list, in this loop's
                // order.
                FindEpisodes(sg, row, quantity, review.limits[quantity], alarms, review, day.recorderSteps,
                             review.episodes);
            }
        }
    }
    TakePeaksFromReports(review);
    // Stable, so episodes with the same onset keep the quantity, SG and row order of the loop.
    std::stable_sort(review.episodes.begin(), review.episodes.end(),
                     [](const AlarmEpisode& a, const AlarmEpisode& b) { return a.onset < b.onset; });
    FindGaps(review);
    FindFlaggedRows(review);
    // A day counts as empty only when it has no minute, no chart of either kind and no recorded
    // extreme of a checked quantity; live, that is a note, otherwise an error.
    review.empty = review.minutes.empty() && review.movementChart.empty() && review.temperatureChart.empty() &&
                   !AnyRecordedExtreme(review);
    if (review.empty && review.live) {
        review.notes.push_back(review.prefix + ": in progress, no result yet");
    } else if (review.empty) {
        review.errors.push_back(review.prefix + ": empty day: no result in its files (no plot minute, no chart, no "
                                                "registered extreme)");
    }
    return review;
}
