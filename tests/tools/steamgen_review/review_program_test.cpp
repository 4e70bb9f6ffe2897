// steamgen_review as its user meets it: the command line, the errors for
// folders and files that are not what the service writes, and what it
// leaves where.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "steamgen_version.h"
#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/plot_script.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/steamgen_review/summary_text.h"
#include "tools/tool_test_support.h"

namespace {

// Day prefix shared by the tests below. The plot file is kDay + ".sgplot", and its page is
// expected as kDay + ".html".
const char* const kDay = "qrm2_2024_03_14";

// status stays -1 unless ReviewMain sets it, so a run that never reached main cannot pass as any
// real status.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs ReviewMain in-process the way a shell would call it: "steamgen_review" is prepended as
// argv[0], and the captured streams are returned. args is taken by value, so the char pointers
// into its strings stay valid for the whole call.
Outcome Review(std::vector<std::string> args)
{
    args.insert(args.begin(), "steamgen_review");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    // The terminating null pointer is not counted: argc is args.size() after the insert, as in a
    // real main, where argv[argc] is null.
    argv.push_back(nullptr);
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = ReviewMain(static_cast<int>(args.size()), argv.data(), out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// A day with two quiet minutes, finished.
std::string WholePlot(const std::string& folder)
{
    // The trailer naming the next day's prefix marks the day as finished. Without it the day
    // counts as interrupted, as the PlotFileWithoutItsTrailer case shows.
    return "START\n" + fixture::QuietMinutes({0, 1}) + fixture::Trailer(folder, "qrm2_2024_03_15");
}

std::string WholeData()
{
    // The date string must match kDay's date. One SG 1 row 0 movement with two entries gives the
    // day a result; the EmptyDay case, given only the date, is reported as an empty day.
    fixture::DataFile data("14.03.2024");
    data.movement(1, 0, {}, {{0, 0.0, 0.1, 0.5}, {60, 0.0, 0.1, 0.5}});
    return data.bytes();
}

// One way a folder can be wrong, with the exit status, error text and summary it must produce.
struct BadInput {
    const char* name;
    // Makes the folder to review in dir and returns the path to give.
    std::function<std::string(const TempDir& dir)> make;
    int status;
    std::vector<std::string> errors;  // parts of the error output, in order
    // nullptr demands an empty standard output; otherwise the text must appear in it, even when
    // the run fails.
    const char* summary;              // part of the summary, or nullptr for none
};

void PrintTo(const BadInput& input, std::ostream* os)
{
    *os << input.name;
}

class ReviewBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(ReviewBadInput, SaysWhatIsWrongAndWhere)
{
    TempDir dir;
    ScopedTimeZone zone("UTC0");
    const BadInput& input = GetParam();
    const std::string folder = input.make(dir);
    const Outcome outcome = Review({folder});
    EXPECT_EQ(outcome.status, input.status) << outcome.err;
    // Each search starts where the previous part was found, so the parts must appear in the listed
    // order. Once one part is missing, the search starts at npos and every later part is reported
    // missing as well.
    std::size_t at = 0;
    for (const std::string& part : input.errors) {
        at = outcome.err.find(part, at);
        EXPECT_NE(at, std::string::npos) << "\"" << part << "\" in:\n" << outcome.err;
    }
    // Every line on the error stream must begin with the program's prefix, including continuation
    // lines.
    if (!outcome.err.empty()) {
        std::istringstream lines(outcome.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("steamgen_review: ", 0), 0u) << line;
        }
    }
    if (input.summary != nullptr) {
        EXPECT_NE(outcome.out.find(input.summary), std::string::npos) << outcome.out;
    } else {
        EXPECT_EQ(outcome.out, "");
    }
}

// Failures end with kReviewFailure. An interrupted plot file still ends with kReviewSuccess but
// warns on the error stream. Several failing cases still print the day's summary.
const BadInput kBadInputs[] = {
    {"MissingFolder", [](const TempDir& dir) { return dir.file("nothing"); }, kReviewFailure,
     {"nothing is not a folder"}, nullptr},
    {"FileInsteadOfAFolder",
     [](const TempDir& dir) {
         // A single plot file given in place of its folder must be rejected before it is parsed.
         WriteFile(dir.file(std::string(kDay) + ".sgplot"), "START\n");
         return dir.file(std::string(kDay) + ".sgplot");
     },
     kReviewFailure, {".sgplot is not a folder"}, nullptr},
    {"NotAnOutputFolder",
     [](const TempDir& dir) {
         WriteFile(dir.file("notes.txt"), "x");
         // A stray text file, an unfinished ".tmp" plot file and an empty month folder together
         // are not taken for an output folder.
         WriteFile(dir.file(std::string(kDay) + ".sgplot.tmp"), "START\n");
         ::mkdir(dir.file("qrm2_2024_03").c_str(), 0755);
         return dir.path();
     },
     kReviewFailure, {"is not an output folder of steamgen_service"}, nullptr},
    {"TruncatedDataFile",
     [](const TempDir& dir) {
         // The data file cut to its first 60 bytes: the message gives the record count it declared
         // and the byte where the record is expected, 26.
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), WholeData().substr(0, 60));
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03/qrm2_2024_03_14_KelvoM.dat: truncated: record count 2 needs", "(at byte 26)"},
     "2024-03-14"},
    {"ForeignDataFile",
     [](const TempDir& dir) {
         // Text in place of the binary data file is rejected at byte 0.
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), "<html>not a data file");
         return dir.path();
     },
     kReviewFailure, {"_KelvoM.dat: not a data file of the steam-generator module", "(at byte 0)"}, "2024-03-14"},
    {"PlotFileWithoutItsTrailer",
     [](const TempDir& dir) {
         // Three minutes and no trailer: the review keeps minutes 0 to 2, so the error names
         // 00:02:00 as the last minute used.
         fixture::WriteDay(dir.path(), kDay, "START\n" + fixture::QuietMinutes({0, 1, 2}), "", "14.03.2024");
         return dir.path();
     },
     kReviewSuccess,
     {"qrm2_2024_03_14.sgplot: no END trailer: the day was interrupted", "its minutes up to 00:02:00 are used"},
     "2024-03-14 (qrm2_2024_03_14), UTC+00:00: interrupted"},
    {"PlotFileCutInsideABlock",
     [](const TempDir& dir) {
         const std::string plot = "START\n" + fixture::QuietMinutes({0, 1});
         // Dropping the last 30 bytes cuts the final block, SG 4 at second 60. That block is left
         // out and the file also lacks its trailer.
         fixture::WriteDay(dir.path(), kDay, plot.substr(0, plot.size() - 30), "", "14.03.2024");
         return dir.path();
     },
     kReviewSuccess, {"the last block (SG 4 at 60) is cut off; left out", "no END trailer"}, "interrupted"},
    {"ForeignPlotFile",
     [](const TempDir& dir) {
         // A CSV-like text has no START line, so it is not taken for a plot file.
         fixture::WriteDay(dir.path(), kDay, "time;value\n1;2\n", fixture::Report({}), WholeData());
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03_14.sgplot: not a plot file of steamgen_service"}, "2024-03-14"},
    {"ForeignReport",
     [](const TempDir& dir) {
         // The report is rejected, yet the summary still lists the alarm episodes found in the
         // other files.
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), "hello\n20JEA20EK909_XQ01\tx\n", WholeData());
         return dir.path();
     },
     kReviewFailure, {"_KelvoM.kel: not a movement report of steamgen_service"}, "Alarm episodes: none"},
    {"EmptyDay",
     [](const TempDir& dir) {
         // A finished plot file with no minutes and a data file with only its date leave nothing
         // to review.
         fixture::WriteDay(dir.path(), kDay, "START\n" + fixture::Trailer(dir.path(), "qrm2_2024_03_15"),
                           fixture::Report({}), "14.03.2024");
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03_14: empty day: no result in its files"}, "2024-03-14 (qrm2_2024_03_14), UTC+00:00: no result"},
};

INSTANTIATE_TEST_SUITE_P(Folders, ReviewBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// One command line with the status, the start of standard output and a piece of error output it
// must give.
struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
    // An empty string matches any output, since every text starts with it.
    const char* out;  // beginning of the standard output
    const char* err;  // part of the error output
};

void PrintTo(const CommandLine& line, std::ostream* os)
{
    *os << line.name;
}

class ReviewCommandLine : public ::testing::TestWithParam<CommandLine> {};

TEST_P(ReviewCommandLine, AnswersWithItsExitStatus)
{
    const CommandLine& line = GetParam();
    const Outcome outcome = Review(line.args);
    EXPECT_EQ(outcome.status, line.status);
    // rfind(x, 0) returns 0 only when the output starts with x.
    EXPECT_EQ(outcome.out.rfind(line.out, 0), 0u) << outcome.out;
    EXPECT_NE(outcome.err.find(line.err), std::string::npos) << outcome.err;
}

// Each malformed command line ends with kReviewUsage before any folder is read, so the folder
// names "a" and "b" need not exist.
const CommandLine kCommandLines[] = {
    {"Help", {"--help"}, kReviewSuccess,
     "Usage: steamgen_review [--short] [--wide] [--trend] [--csv DIR] [--html DIR [--png]] [--results DIR] "
     "[--alarm-OPTION VALUE]... FOLDER\n",
     ""},
    {"Version", {"--version"}, kReviewSuccess, "steamgen_review (steamgen) " STEAMGEN_VERSION "\n", ""},
    {"NoFolder", {}, kReviewUsage, "", "steamgen_review: no output folder given\nTry 'steamgen_review --help'"},
    {"TwoFolders", {"a", "b"}, kReviewUsage, "", "one output folder at a time (also given: b)"},
    {"UnknownOption", {"--pdf", "x", "a"}, kReviewUsage, "", "unknown option --pdf"},
    {"CsvWithoutFolder", {"a", "--csv"}, kReviewUsage, "", "missing folder for --csv"},
    {"PicturesWithoutPages", {"--png", "a"}, kReviewUsage, "", "--png draws beside the pages: give --html DIR as well"},
    {"OnDelayNotANumber", {"--alarm-on-delay", "1m", "a"}, kReviewUsage, "",
     "bad --alarm-on-delay '1m' (want seconds, 0 or more)"},
    {"DeadbandWithoutValue", {"a", "--alarm-deadband"}, kReviewUsage, "", "missing value for --alarm-deadband"},
    {"ResultsWithoutFolder", {"a", "--results"}, kReviewUsage, "", "missing folder for --results"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ReviewCommandLine, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

// Runs the built executable so that the process exit status, not only ReviewMain's return value,
// is checked. With no arguments it must exit with the usage status.
TEST(ReviewProgram, TheProgramItselfEndsWithTheStatusOfItsMain)
{
    ChildProcess usage(ProgramPath("steamgen_review"), {});
    ASSERT_TRUE(usage.wait(kProcessTimeout));
    EXPECT_EQ(usage.exitStatus(), kReviewUsage);
    ChildProcess version(ProgramPath("steamgen_review"), {"--version"});
    ASSERT_TRUE(version.wait(kProcessTimeout));
    EXPECT_EQ(version.exitStatus(), kReviewSuccess);
    EXPECT_EQ(version.output(), "steamgen_review (steamgen) " STEAMGEN_VERSION "\n");
}

TEST(ReviewProgram, ShortSummaryLeavesTheReportsExtremesOut)
{
    TempDir dir;
    fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), WholeData());
    // The same folder is reviewed twice; --short must print exactly the first part of the full
    // summary.
    const Outcome whole = Review({dir.path()});
    const Outcome brief = Review({"--short", dir.path()});
    EXPECT_EQ(whole.status, kReviewSuccess) << whole.err;
    EXPECT_EQ(brief.status, kReviewSuccess) << brief.err;
    EXPECT_NE(whole.out.find("Extremes of the movement report"), std::string::npos);
    EXPECT_EQ(brief.out.find("Extremes"), std::string::npos);
    EXPECT_EQ(brief.out, whole.out.substr(0, brief.out.size()));
}

// Parses a command line and then lets the test change the options before RunReview. This reaches
// settings such as plotLibrary that the tests here do not give on a command line. No null pointer
// is appended after the arguments.
Outcome RunWithOptions(std::vector<std::string> args, const std::function<void(ReviewOptions&)>& change)
{
    args.insert(args.begin(), "steamgen_review");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
    ReviewOptions options;
    std::string error;
    EXPECT_TRUE(ParseReviewOptions(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
    change(options);
    std::ostringstream out;
    std::ostringstream err;
    Outcome outcome;
    outcome.status = RunReview(options, out, err);
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
}

// Counts the direct entries of a folder, subfolders included, without descending into them.
std::size_t FilesIn(const std::string& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// Without the plotting library the page still has its tables and says why it
// has no plots; the run ends with status 1, as an output it was asked for is
// not whole.
TEST(ReviewProgram, PageWithoutThePlottingLibraryHasItsTablesAndSaysWhy)
{
    TempDir dir;
    const std::string folder = dir.file("output");
    ::mkdir(folder.c_str(), 0755);
    fixture::WriteDay(folder, kDay, WholePlot(folder), fixture::Report({}), WholeData());
    // plotLibrary points at a folder that does not exist, so the library's files are missing.
    const Outcome outcome = RunWithOptions({"--html", dir.file("page"), folder},
                                           [&](ReviewOptions& options) { options.plotLibrary = dir.file("none"); });
    EXPECT_EQ(outcome.status, kReviewFailure);
    EXPECT_NE(outcome.err.find("steamgen_review: the plotting library is not installed (" + dir.file("none") +
                               "/dygraph.min.css missing; Debian package libjs-dygraphs); the pages have their "
                               "tables but no plots"),
              std::string::npos)
        << outcome.err;
    const std::string page = ReadFile(dir.file("page/qrm2_2024_03_14.html"));
    EXPECT_NE(page.find("No plots: the plotting library is not installed"), std::string::npos);
    EXPECT_NE(page.find("<h2 id=\"alarms\">Alarm episodes</h2>"), std::string::npos);
    EXPECT_EQ(page.find("<script src="), std::string::npos);
    EXPECT_NE(ReadFile(dir.file("page/trend.html")).find("No plots: the plotting library is not installed"),
              std::string::npos);
    // Only the three HTML pages: without the library no data or script files are written beside
    // them.
    EXPECT_EQ(FilesIn(dir.file("page")), 3u) << "index, trend and the day's page";
}

// Without gnuplot the pages draw, and the run says that the printable
// pictures asked for are missing.
TEST(ReviewProgram, PicturesWithoutGnuplotAreMissingAndSaid)
{
    if (!FileExists(std::string(kPlotLibraryFolder) + "/dygraph.min.js")) {
        GTEST_SKIP() << "libjs-dygraphs missing: scripts/setup.sh installs it";
    }
    TempDir dir;
    const std::string folder = dir.file("output");
    ::mkdir(folder.c_str(), 0755);
    fixture::WriteDay(folder, kDay, WholePlot(folder), fixture::Report({}), WholeData());
    ::mkdir(dir.file("empty-path").c_str(), 0755);
    // With PATH set to an empty folder, no gnuplot can be found, while the plotting library comes
    // from kPlotLibraryFolder.
    ScopedEnv path("PATH", dir.file("empty-path"));
    const Outcome outcome = Review({"--html", dir.file("page"), "--png", folder});
    EXPECT_EQ(outcome.status, kReviewFailure);
    EXPECT_NE(outcome.err.find("gnuplot is not installed (Debian package gnuplot-nox); no printable pictures"),
              std::string::npos)
        << outcome.err;
    EXPECT_TRUE(FileExists(dir.file("page/qrm2_2024_03_14.data.js")));
    EXPECT_FALSE(FileExists(dir.file("page/qrm2_2024_03_14.png")));
    // Ten entries are expected, and the work folder used for pictures must not remain among them.
    EXPECT_EQ(FilesIn(dir.file("page")), 10u)
        << "the pages, data, scripts and the folder of kept days; no work folder is left behind";
}

// A finished day's page is written once. A later run leaves it as it is,
// until a file of the day changes or a new day follows it (its page links
// the next day): then that page is written again, and only it. The long
// view of a later run takes the kept days' lines instead of their files.
TEST(ReviewProgram, FinishedDaysAreWrittenOnceAndAgainWhenTheirFilesChange)
{
    if (!FileExists(std::string(kPlotLibraryFolder) + "/dygraph.min.js")) {
        GTEST_SKIP() << "libjs-dygraphs missing: scripts/setup.sh installs it";
    }
    TempDir dir;
    const std::string folder = dir.file("output");
    const std::string pages = dir.file("page");
    ::mkdir(folder.c_str(), 0755);
    const std::string days[] = {"qrm2_2024_03_14", "qrm2_2024_03_15", "qrm2_2024_03_16"};
    // Writes day i, dated 14 + i, with a trailer naming the day after it. For i = 1 the date is
    // 15.03.2024 and the trailer names qrm2_2024_03_16.
    auto writeDay = [&](int i) {
        fixture::DataFile data(std::to_string(14 + i) + ".03.2024");
        data.movement(1, 0, {}, {{0, 0.0, 0.1, 0.5}, {60, 0.0, 0.1, 0.5}});
        const std::string next = "qrm2_2024_03_" + std::to_string(15 + i);
        fixture::WriteDay(folder, days[i], "START\n" + fixture::QuietMinutes({0, 1}) + fixture::Trailer(folder, next),
                          fixture::Report({}), data.bytes());
    };
    writeDay(0);
    writeDay(1);
    // Which pages a run wrote: each page is dated long ago after every run.
    auto run = [&]() {
        const Outcome outcome = Review({"--html", pages, folder});
        EXPECT_EQ(outcome.status, kReviewSuccess) << outcome.err;
        std::vector<std::string> written;
        for (const std::string& day : days) {
            const std::string page = pages + "/" + day + ".html";
            // A page that does not exist yet is skipped; its day has not been written.
            struct stat info {};
            if (::stat(page.c_str(), &info) != 0) {
                continue;
            }
            // Any modification time other than kLongAgo means this run wrote the page. It is then
            // reset to kLongAgo so that the next run's writes show up too.
            if (info.st_mtime != fixture::kLongAgo) {
                written.push_back(day);
            }
            fixture::SetModified(page, fixture::kLongAgo);
        }
        return written;
    };
    EXPECT_EQ(run(), (std::vector<std::string>{days[0], days[1]}));
    EXPECT_EQ(ReadFile(pages + "/" + days[0] + ".data.js").rfind("reviewDay({", 0), 0u);
    // With nothing changed, the second run rewrites no page.
    EXPECT_EQ(run(), std::vector<std::string>{});

    // Only the plot file's modification time changes, not its content; that alone makes the day's
    // page be written again.
    fixture::SetModified(folder + "/" + days[0] + ".sgplot", fixture::kLongAgo + 60);
    EXPECT_EQ(run(), std::vector<std::string>{days[0]}) << "its plot file changed";
    writeDay(2);
    // Day 1 is rewritten with day 2 because its page now links to day 2 as the next day.
    EXPECT_EQ(run(), (std::vector<std::string>{days[1], days[2]})) << "a day after the last";
    EXPECT_NE(ReadFile(pages + "/" + days[1] + ".html").find("<a href=\"" + days[2] + ".html\">next day</a>"),
              std::string::npos);

    // The long view from kept days is the one their files give.
    const Outcome read = Review({"--trend", "--html", dir.file("other"), folder});
    // The first run into "other" reads the day files. This second run finds the days kept by the
    // first and takes their lines, and both must print the same thing.
    const Outcome kept = Review({"--trend", "--html", dir.file("other"), folder});
    EXPECT_EQ(read.status, kReviewSuccess) << read.err;
    EXPECT_EQ(kept.status, kReviewSuccess) << kept.err;
    EXPECT_EQ(kept.out, read.out);
    // The long view in the fresh folder must match the index built in "page" over several runs.
    EXPECT_EQ(ReadFile(dir.file("other/index.html")), ReadFile(pages + "/index.html"));
}

// Summary lines end within 100 columns, the rest on the next line indented;
// --wide keeps each whole. Both say the same words.
TEST(ReviewProgram, SummaryLinesFitInAHundredColumnsUnlessWide)
{
    TempDir dir;
    fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), WholeData());
    const Outcome narrow = Review({dir.path()});
    const Outcome wide = Review({"--wide", dir.path()});
    ASSERT_EQ(narrow.status, kReviewSuccess) << narrow.err;
    std::istringstream lines(narrow.out);
    std::size_t longest = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counts UTF-8 characters: every byte that is not a continuation byte (10xxxxxx) starts a
        // character. For example, "–" is three bytes and counts as one.
        std::size_t characters = 0;
        for (unsigned char c : line) {
            characters += (c & 0xC0) != 0x80;
        }
        longest = std::max(longest, characters);
    }
    EXPECT_LE(longest, 100u) << narrow.out;
    auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::vector<std::string> all;
        for (std::string word; in >> word;) {
            all.push_back(word);
        }
        return all;
    };
    // Comparing words ignores whitespace, so wrapping may change only spaces and line breaks.
    EXPECT_EQ(words(narrow.out), words(wide.out));
}

// Text wrapped as the summary is: at the last space within the columns, the
// rest indented four more than its line; a word longer than the room stays
// whole; characters, not bytes, are counted.
TEST(ReviewProgram, WrapLinesBreaksAtSpacesWithinTheColumns)
{
    // All cases wrap at 10 columns. "  aaa bbb" is 9 columns and adding " ccc" would make 13, so
    // ccc moves to a new line indented 2 + 4 = 6. "––– –––" is 19 bytes but only 7 characters, so
    // it fits on one line. Text without a final newline gets none added.
    const struct {
        const char* text;
        const char* wrapped;
    } cases[] = {
        {"short line\n", "short line\n"},
        {"  aaa bbb ccc ddd\n", "  aaa bbb\n      ccc\n      ddd\n"},
        {"aaaaaaaaaaaaaaaa b\n", "aaaaaaaaaaaaaaaa\n    b\n"},
        {"\u2013\u2013\u2013 \u2013\u2013\u2013 xxx\n", "\u2013\u2013\u2013 \u2013\u2013\u2013\n    xxx\n"},
        {"no newline at the end", "no newline\n    at the\n    end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WrapLines(c.text, 10), c.wrapped) << c.text;
    }
}

}  // namespace
