#include "tools/steamgen_review/review_program.h"

#include <getopt.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "records/program_options.h"
#include "tools/steamgen_review/day_review.h"
#include "tools/steamgen_review/output_folder.h"
#include "tools/steamgen_review/review_page.h"
#include "tools/steamgen_review/review_tables.h"
#include "tools/steamgen_review/summary_text.h"

namespace {

const char* const kPrefix = "steamgen_review: ";

enum LongOnly : int { kOptionCsv = 1000, kOptionHtml, kOptionShort, kOptionVersion };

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

}  // namespace

bool ParseReviewOptions(int argc, char** argv, ReviewOptions& options, std::string& error)
{
    static const struct option longOptions[] = {
        {"csv", required_argument, nullptr, kOptionCsv},
        {"html", required_argument, nullptr, kOptionHtml},
        {"short", no_argument, nullptr, kOptionShort},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kOptionVersion},
        {nullptr, 0, nullptr, 0},
    };
    options = ReviewOptions{};
    optind = 0;  // a fresh scan on every call
    opterr = 0;  // the reason is ours to say
    for (;;) {
        const int option = getopt_long(argc, argv, ":h", longOptions, nullptr);
        if (option == -1) {
            break;
        }
        switch (option) {
        case kOptionCsv:
        case kOptionHtml:
            if (*optarg == '\0') {
                error = std::string("empty folder for ") + (option == kOptionCsv ? "--csv" : "--html");
                return false;
            }
            (option == kOptionCsv ? options.csvFolder : options.htmlFolder) = optarg;
            break;
        case kOptionShort:
            options.shortSummary = true;
            break;
        case 'h':
            options.help = true;
            break;
        case kOptionVersion:
            options.version = true;
            break;
        case ':':
            error = std::string("missing folder for ") + argv[optind - 1];
            return false;
        default:
            error = std::string("unknown option ") + argv[optind - 1];
            return false;
        }
    }
    if (options.help || options.version) {
        return true;
    }
    if (optind >= argc) {
        error = "no output folder given";
        return false;
    }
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
    "[--short] [--csv DIR] [--html DIR] FOLDER",
    "Shows what happened on each day of an output folder of steamgen_service.",
    "Per day: the alarm episodes (steam generator, row, quantity, onset, peak against the limit,\n"
    "end), the minutes in which a steam generator had no result, the rows flagged incorrect\n"
    "(correctness flag 0) and the extremes of the movement report. Times are the plant's own\n"
    "time of day, as the service's files give them. The files are only read.\n"
    "\n"
    "Options:\n"
    "  --csv DIR    also write per day CSV tables into DIR: the minute values of the plot file,\n"
    "               the day charts and alarm registrations of the data file, the alarm\n"
    "               episodes and the report's extremes\n"
    "  --html DIR   also write an offline page into DIR (index.html and one page per day)\n"
    "               with the tables and, drawn by gnuplot (Debian package gnuplot-nox), per\n"
    "               steam generator the lateral displacement, squeezing and rotation of both\n"
    "               rows against their limits\n"
    "  --short      leave the report's extremes out of the summary (the end of an emulation)\n"
    "  -h, --help   this text\n"
    "  --version    the version\n"
    "\n"
    "Episodes: the onset is the second the service registered in the data file; peak and end\n"
    "come from the data file's day chart and the plot file's minute values (the end is the\n"
    "first value back within the limits). A restart on a day leaves the earlier run's files\n"
    "as NAME.run1, NAME.run2, ...: their minutes fill those the later runs lack.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  not an output folder, a file unreadable, cut short or not the service's, an empty\n"
    "     day, an output not written, or gnuplot missing for --html (the tables are still\n"
    "     written)\n"
    "  2  a bad command line\n",
};

int RunReview(const ReviewOptions& options, std::ostream& out, std::ostream& err)
{
    OutputFolder folder;
    std::string error;
    if (!ScanOutputFolder(options.folder, folder, error)) {
        err << kPrefix << error << std::endl;
        return kReviewFailure;
    }
    int status = kReviewSuccess;
    std::vector<DayReview> days;
    for (const DayFiles& files : folder.days) {
        days.push_back(ReviewDay(LoadDay(files)));
        const DayReview& day = days.back();
        for (const std::string& problem : day.errors) {
            err << kPrefix << problem << std::endl;
            status = kReviewFailure;
        }
        for (const std::string& warning : day.warnings) {
            err << kPrefix << warning << std::endl;
        }
    }
    WriteSummary(out, folder.path, days, !options.shortSummary);

    if (!options.csvFolder.empty()) {
        if (!MakeFolder(options.csvFolder, err)) {
            return kReviewFailure;
        }
        std::vector<std::string> written;
        for (const DayReview& day : days) {
            if (!WriteDayTables(day, options.csvFolder, written, error)) {
                err << kPrefix << error << std::endl;
                return kReviewFailure;
            }
        }
        out << std::endl << "tables: " << written.size() << " CSV files in " << options.csvFolder << std::endl;
    }
    if (!options.htmlFolder.empty()) {
        if (!MakeFolder(options.htmlFolder, err)) {
            return kReviewFailure;
        }
        PageResult page = WriteReviewPages(folder.path, days, options.htmlFolder);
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
