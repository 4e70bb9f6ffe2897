/*
 * Reads the command line, then reviews an output folder one day at a time. ParseReviewOptions
 * fills ReviewOptions, and ReviewMain turns its result into help, version or a run. RunReview
 * scans the folder and sets up the optional CSV tables and offline pages. Each day is loaded,
 * reviewed, printed and passed to both outputs, then dropped, so only its trend line is kept.
 * After the last day the trends give the drifts, and the tables and pages are finished in that
 * order. A day's problems and an unfinished page set the failure status but do not stop the run; a
 * table or folder that cannot be written does.
 */
#include "tools/steamgen_review/review_program.h"

#include <getopt.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>
#include <vector>

#include "records/alarm_episode.h"
#include "records/program_options.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/day_trend.h"
#include "tools/steamgen_review/drift_finder.h"
#include "tools/steamgen_review/live_day.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/recorder_steps.h"
#include "tools/steamgen_review/review_page.h"
#include "tools/steamgen_review/review_tables.h"
#include "tools/steamgen_review/summary_text.h"
#include "tools/steamgen_review/trend_text.h"

namespace {

// Starts every line written to err, so each message names the program.
const char* const kPrefix = "steamgen_review: ";

// Starts at 1000 so that no long option's value can equal 'h', ':' or any other character
// getopt_long returns. The last entry is a base: kOptionAlarm plus an AlarmEpisodeOption index
// gives each alarm option its own value.
enum LongOnly : int {
    kOptionCsv = 1000,
    kOptionHtml,
    kOptionPng,
    kOptionShort,
    kOptionTrend,
    kOptionVersion,
    kOptionWide,
    kOptionResults,
    kOptionAlarm,  // and the two after it: the alarm episode options in their order
};

// create_directories reports no error for a folder that already exists. The is_directory check
// then makes sure the path really is a folder, so a file of that name is refused with the same
// message.
bool MakeFolder(const std::string& path, std::ostream& err)
{
    std::error_code code;
    std::filesystem::create_directories(path, code);
    if (code || !std::filesystem::is_directory(path, code)) {
        err << kPrefix << "cannot create the folder " << path << (code ? ": " + code.message() : std::string())
            << std::endl;
        return false;
    }
    return true;
}

// The recorder's day file as a page's key names it: path, size and time of
// its last change; empty without one.
std::string FileStamp(const std::string& path)
{
    // A page kept from earlier input is rewritten once this text changes. The text is the path,
    // the size, and the change time as seconds.nanoseconds, joined by '|'. A missing path or a
    // failed stat gives an empty text, the same as running without --results.
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0) {
        return "";
    }
    return path + "|" + std::to_string(static_cast<long long>(status.st_size)) + "|" +
           std::to_string(static_cast<long long>(status.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long>(status.st_mtim.tv_nsec));
}

}  // namespace

bool ParseReviewOptions(int argc, char** argv, ReviewOptions& options, std::string& error)
{
    // The table must end with the all-null entry for getopt_long. The alarm names are indexed by
    // the option, so each entry's value maps back to its AlarmEpisodeOption index in the switch
    // below.
    static const struct option longOptions[] = {
        {"csv", required_argument, nullptr, kOptionCsv},
        {"html", required_argument, nullptr, kOptionHtml},
        {"png", no_argument, nullptr, kOptionPng},
        {"short", no_argument, nullptr, kOptionShort},
        {"trend", no_argument, nullptr, kOptionTrend},
        {"wide", no_argument, nullptr, kOptionWide},
        {"results", required_argument, nullptr, kOptionResults},
        {kAlarmEpisodeOptionNames[kAlarmDeadband], required_argument, nullptr, kOptionAlarm + kAlarmDeadband},
        {kAlarmEpisodeOptionNames[kAlarmOnDelay], required_argument, nullptr, kOptionAlarm + kAlarmOnDelay},
        {kAlarmEpisodeOptionNames[kAlarmOffDelay], required_argument, nullptr, kOptionAlarm + kAlarmOffDelay},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {nullptr, 0, nullptr, 0},
    };
    // Starts from the defaults, so nothing is left over from an earlier call or a failed parse.
    options = ReviewOptions{};
    // With glibc, optind 0 makes getopt_long start over completely, which allows the parser to be
    // called more than once in one process, for example by tests.
    optind = 0;  // a fresh scan on every call
    opterr = 0;  // the reason is ours to say
    for (;;) {
        // The leading ':' makes a missing argument return ':' rather than '?', so the two cases
        // get different messages below.
        const int option = getopt_long(argc, argv, ":h", longOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case kOptionCsv:
        case kOptionHtml:
        case kOptionResults:
            // Catches an empty value such as "--csv=", which getopt accepts but which names no
            // folder.
            if (*optarg == '\0') {
                error = std::string("empty folder for ") +
                        (option == kOptionCsv ? "--csv" : option == kOptionHtml ? "--html" : "--results");
                return false;
            }
            (option == kOptionCsv ? options.csvFolder : option == kOptionHtml ? options.htmlFolder
                                                                              : options.resultsFolder) = optarg;
            break;
        case kOptionPng:
            options.pictures = true;
            break;
        case kOptionShort:
            options.shortSummary = true;
            break;
        case kOptionWide:
            options.wide = true;
            break;
        case kOptionTrend:
            options.trend = true;
            break;
        case 'h':
            options.help = true;
            break;
        case kOptionVersion:
            options.version = true;
            break;
        case kOptionAlarm + kAlarmDeadband:
        case kOptionAlarm + kAlarmOnDelay:
        case kOptionAlarm + kAlarmOffDelay:
            // The option value minus kOptionAlarm gives back the AlarmEpisodeOption index.
            // SetAlarmEpisodeOption checks the value and writes the reason into error.
            if (!SetAlarmEpisodeOption(static_cast<AlarmEpisodeOption>(option - kOptionAlarm), optarg, options.alarms,
                                       error)) {
                return false;
            }
            break;
        case ':':
            // For a long option without its argument, optopt holds that option's value. Only the
            // three alarm options are at or above kOptionAlarm, so they say "value" and --csv,
            // --html and --results say "folder". For example, a trailing "--results" gives
            // "missing folder for --results".
            error = std::string("missing ") + (optopt >= kOptionAlarm ? "value" : "folder") + " for " +
                    argv[optind - 1];
            return false;
        default:
            // Reached for '?', an unknown option; argv[optind - 1] is the argument just scanned.
            error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
    }
    // Help and version are checked before the other rules, so "--help --png" or a missing folder
    // still prints the help.
    if (options.help || options.version) {
        return true;
    }
    // Checked after the whole scan, so "--png" is accepted before or after "--html DIR".
    if (options.pictures && options.htmlFolder.empty()) {
        error = "--png draws beside the pages: give --html DIR as well";
        return false;
    }
    if (optind >= argc) {
        error = "no output folder given";
        return false;
    }
    // For example, "steamgen_review A B" fails here and names B; only the first extra argument is
    // named.
    if (argc - optind > 1) {
        error = std::string("one output folder at a time (also given: ") + argv[optind + 1] + ")";
        return false;
    }
    options.folder = argv[optind];
    return true;
}

// The whole manual of the program; help2man makes the man page from it.
const CProgramHelp kReviewHelp = {
    "steamgen_review",
    "[--short] [--wide] [--trend] [--csv DIR] [--html DIR [--png]] [--results DIR] [--alarm-OPTION VALUE]... "
    "FOLDER",
    "Shows what happened on each day of an output folder of steamgen_service, and over all its days.",
    "Per day: the alarm episodes (steam generator, row, quantity, onset, peak against the limit,\n"
    "end), the minutes in which a steam generator had no result, the rows flagged incorrect\n"
    "(correctness flag 0), the lives of the service (restarts, stops, warm-up spans of the thermal\n"
    "correction) and the extremes of the movement report. Over all days: the rows whose daily\n"
    "margin to a limit shrinks steadily, named with the day it became clear. The files are only\n"
    "read.\n"
    "\n"
    "Options:\n"
    "  --trend      the long view in place of the day summaries: per day, steam generator, row\n"
    "               and quantity the maximum, minimum, smallest margin to the limits and when,\n"
    "               alarm episodes, minutes without result and minutes flagged incorrect\n"
    "  --csv DIR    also write CSV tables into DIR, one per kind over all days (minutes.csv,\n"
    "               movement_chart.csv, temperature_chart.csv, registrations.csv,\n"
    "               alarm_episodes.csv, extremes.csv, runs.csv, trend.csv); every line carries its\n"
    "               date and ISO 8601 times\n"
    "  --html DIR   also write an offline page into DIR: index.html with the days, trend.html with\n"
    "               the long view, one page per day with its tables and, per steam generator, charts\n"
    "               of the lateral displacement, squeezing and rotation of both rows against their\n"
    "               limits, drawn in the browser from a data script beside the page (zoom, values\n"
    "               under the cursor). The plotting library (Debian package libjs-dygraphs) is\n"
    "               copied into DIR, so the folder can be moved. A finished day whose files did not\n"
    "               change since its page was written is not written again.\n"
    "  --png        with --html: also one printable picture per day (<day>.png, drawn once) and\n"
    "               per steam generator of the trend, drawn by gnuplot (Debian package gnuplot-nox)\n"
    "  --short      leave the report's extremes out of the summary (the end of an emulation)\n"
    "  --wide       summary lines as long as they come (by default a longer line than 100\n"
    "               columns goes on, indented, on the next)\n"
    "  --results DIR\n"
    "               output_recorder's folder of day files (results_YYYY-MM-DD.csv[.gz]): the alarm\n"
    "               episodes are found from every step it recorded as well, so that their ends and\n"
    "               peaks are those of the step itself, as the recorder tells them (without it, an\n"
    "               end is the first of the service's values back: a minute value or a chart record)\n"
    STEAMGEN_ALARM_EPISODE_OPTIONS_HELP
    "               (output_recorder takes the same three options with the same defaults;\n"
    "               give both the same values so that they tell the same episodes)\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "Alarm episodes: an episode of a quantity of a row begins at the first value of a run beyond\n"
    "its limit that lasted the on-delay (the service's registered onset, to the second) and ends\n"
    "at the first value of a run back inside the limit by the deadband that lasted the off-delay.\n"
    "The per-day alarm figures: alarms per 10 minutes (the day's average over the time with\n"
    "results and the most in one 10-minute period of the clock), chattering alarms (a quantity\n"
    "of a row whose service registered three onsets or more within a minute: the raw flags,\n"
    "before the deadband and the delays), standing alarms (episodes standing for more than\n"
    "24 hours, counted over days in --trend) and the share of the time with results in alarm.\n"
    "\n"
    "Times: the service's files hold the plant's local times without a zone. The review gives\n"
    "each its offset from UTC from the zone it runs in (TZ), which must be the service's: run it\n"
    "as TZ=Europe/Moscow steamgen_review FOLDER for a service that runs in that zone. Tables give\n"
    "times as ISO 8601 with that offset (2024-03-15T14:38:30+03:00); the summary and the day\n"
    "pages give clock times under a heading that names the day and its offset.\n"
    "\n"
    "The day in progress: the newest day whose plot file has no END trailer is in progress, not\n"
    "interrupted, while the service runs on the folder: it holds a lock on FOLDER itself (an\n"
    "earlier version on FOLDER/steamgen_service.lock; the review asks the kernel's lock table and\n"
    "takes no lock); in a folder nobody locks, while the day's files were written within the last\n"
    "5 minutes.\n"
    "An earlier day without its trailer was interrupted.\n"
    "\n"
    "Episodes: the onset is the second the service registered in the data file; peak and end\n"
    "come from the data file's day chart and the plot file's minute values (the end is the\n"
    "first value back within the limits). Restarts and warm-up spans come from the day's run\n"
    "log (qrm2_YYYY_MM_DD.sgruns); a day without one shows the restarts its earlier runs' files\n"
    "(NAME.run1, NAME.run2, ...) tell, whose minutes fill those the later runs lack.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  not an output folder, a file unreadable, cut short or not the service's, an empty\n"
    "     day, an output not written, the plotting library missing for --html or gnuplot for\n"
    "     --png (the tables are still written)\n"
    "  2  a bad command line\n",
};

// Every day of the folder is reviewed even after one has failed. The status becomes kReviewFailure
// on a day error or an unfinished page, and the run returns early only when a folder or table
// cannot be made or written.
int RunReview(const ReviewOptions& options, std::ostream& out, std::ostream& err)
{
    OutputFolder folder;
    std::string error;
    if (!ScanOutputFolder(options.folder, folder, error)) {
        err << kPrefix << error << std::endl;
        return kReviewFailure;
    }
    int status = kReviewSuccess;
    std::unique_ptr<ReviewTables> tables;
    // The tables' folder is created, and every CSV file opened, before any day is read, so a
    // folder that cannot be written fails the run at once.
    if (!options.csvFolder.empty()) {
        tables = std::make_unique<ReviewTables>();
        if (!MakeFolder(options.csvFolder, err)) {
            return kReviewFailure;
        }
        if (!tables->open(options.csvFolder, error)) {
            err << kPrefix << error << std::endl;
            return kReviewFailure;
        }
    }
    std::unique_ptr<ReviewPages> pages;
    if (!options.htmlFolder.empty()) {
        if (!MakeFolder(options.htmlFolder, err)) {
            return kReviewFailure;
        }
        // All prefixes are collected up front, in the folder's date order, so that each page can
        // link to the next day before that day is reviewed.
        std::vector<std::string> prefixes;
        for (const DayFiles& files : folder.days) {
            prefixes.push_back(files.prefix);
        }
        pages = std::make_unique<ReviewPages>(folder.path, options.htmlFolder, prefixes, options.plotLibrary,
                                              options.pictures);
        // A kept page made under another episode rule is written again.
        pages->setEpisodeRule(options.alarms);
    }
    // Only the newest day can be live; the current time is passed in for the recent-writes test on
    // an unlocked folder.
    const LiveDay live = FindLiveDay(folder.path, folder.days.back(), std::time(nullptr));

    // One day at a time, each dropped once its summary, table lines and page
    // text are out: only the day's trend line is kept.
    // The summary in lines of at most kSummaryColumns unless --wide.
    auto show = [&](const std::ostringstream& text) {
        // WrapLines breaks each line longer than kSummaryColumns, and with --wide the text goes
        // out as it is.
        out << (options.wide ? text.str() : WrapLines(text.str(), kSummaryColumns));
    };
    if (!options.trend) {
        std::ostringstream head;
        WriteSummaryHead(head, folder.path, folder.days.size());
        show(head);
    }
    std::vector<DayTrend> trend;
    trend.reserve(folder.days.size());
    for (std::size_t i = 0; i < folder.days.size(); ++i) {
        // For example, with 5 days only i == 4 is the newest, and only that day may be treated as
        // in progress.
        const bool newest = i + 1 == folder.days.size();
        // The long view alone needs only a finished day's line, which its
        // kept page has (made from the same recorder day file, if any).
        const std::string stepsFile =
            options.resultsFolder.empty() ? "" : RecorderDayFile(options.resultsFolder, folder.days[i].date);
        if (pages) {
            // This is set before keptDay and addDay, because both use the stamp in the page key. A
            // changed or newly appearing recorder file therefore makes the day be read again.
            pages->setDayContext(FileStamp(stepsFile));
        }
        DayTrend kept;
        // A kept trend line is enough only for --trend without tables, since the tables need every
        // row of the day. The live newest day is always read, because its files are still growing.
        if (options.trend && !tables && pages && !(newest && live.live) && pages->keptDay(folder.days[i], kept)) {
            trend.push_back(kept);
            continue;
        }
        LoadedDay loaded = LoadDay(folder.days[i]);
        std::string stepsError;
        // A recorder file that cannot be read is reported, and its partial steps are discarded.
        // The day is then reviewed from the service's files, and the exit status is not changed.
        if (!stepsFile.empty() && !ReadRecorderSteps(stepsFile, folder.days[i].date, loaded.recorderSteps, stepsError)) {
            err << kPrefix << stepsError << "; its day is reviewed from the service's files alone" << std::endl;
            loaded.recorderSteps.clear();
        }
        // The live flag is passed only to the newest day. Every earlier day counts as finished or
        // interrupted.
        const DayReview day = ReviewDay(loaded, newest && live.live, live.how, options.alarms);
        for (const std::string& problem : day.errors) {
            err << kPrefix << problem << std::endl;
            status = kReviewFailure;
        }
        for (const std::string& warning : day.warnings) {
            err << kPrefix << warning << std::endl;
        }
        if (!options.trend) {
            std::ostringstream summary;
            summary << "\n";
            WriteDaySummary(summary, day, folder.path, !options.shortSummary, options.wide);
            show(summary);
        }
        if (tables) {
            tables->addDay(day);
        }
        if (pages) {
            pages->addDay(folder.days[i], day);
        }
        // The line is pushed after the summary, the tables and the page have all used the day. The
        // DayReview then goes out of scope with the iteration.
        trend.push_back(TrendOfDay(day));
    }
    // Drifts come from all the days' trend lines together, so they can only be found after the
    // loop.
    const std::vector<Drift> drifts = FindDrifts(trend);
    if (options.trend) {
        WriteTrendTable(out, folder.path, trend, drifts);
    } else if (trend.size() >= static_cast<std::size_t>(kDriftLeastDays)) {
        std::ostringstream lines;
        lines << "\n";
        WriteDrifts(lines, drifts, trend.size());
        show(lines);
    }

    if (tables) {
        // finish writes trend.csv and closes every table. A failure returns here, before the pages
        // are finished.
        if (!tables->finish(trend, error)) {
            err << kPrefix << error << std::endl;
            return kReviewFailure;
        }
        out << std::endl << "tables: " << tables->paths().size() << " CSV files in " << options.csvFolder << std::endl;
    }
    if (pages) {
        // A page without every file written still prints its index path and its problems, but it
        // makes the status a failure.
        const PageResult page = pages->finish(trend, drifts);
        for (const std::string& problem : page.problems) {
            err << kPrefix << problem << std::endl;
        }
        if (!page.index.empty()) {
            out << std::endl << "page: " << page.index << std::endl;
        }
        if (!page.complete) {
            status = kReviewFailure;
        }
    }
    return status;
}

// A usage error returns kReviewUsage with the reason. When both are given, help is printed rather
// than version, and neither needs a folder.
int ReviewMain(int argc, char** argv, std::ostream& out, std::ostream& err)
{
    ReviewOptions options;
    std::string error;
    if (!ParseReviewOptions(argc, argv, options, error)) {
        PrintUsageError(kReviewHelp.name, error.c_str(), err);
        return kReviewUsage;
    }
    if (options.help) {
        PrintHelp(kReviewHelp, out);
        return kReviewSuccess;
    }
    if (options.version) {
        PrintVersion(kReviewHelp.name, out);
        return kReviewSuccess;
    }
    return RunReview(options, out, err);
}
