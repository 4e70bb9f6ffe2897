// steamgen_review as its user meets it: the command line, the errors for
// folders and files that are not what the service writes, and what it
// leaves where.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "steamgen_version.h"
#include "support/test_support.h"
#include "tests/tools/steamgen_review/output_folder_fixture.h"
#include "tools/steamgen_review/review_program.h"
#include "tools/tool_test_support.h"

namespace {

const char* const kDay = "qrm2_2024_03_14";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

Outcome Review(std::vector<std::string> args)
{
    args.insert(args.begin(), "steamgen_review");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(&arg[0]);
    }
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
    return "START\n" + fixture::QuietMinutes({0, 1}) + fixture::Trailer(folder, "qrm2_2024_03_15");
}

std::string WholeData()
{
    fixture::DataFile data("14.03.2024");
    data.movement(1, 0, {}, {{0, 0.0, 0.1, 0.5}, {60, 0.0, 0.1, 0.5}});
    return data.bytes();
}

struct BadInput {
    const char* name;
    // Makes the folder to review in dir and returns the path to give.
    std::function<std::string(const TempDir& dir)> make;
    int status;
    std::vector<std::string> errors;  // parts of the error output, in order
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
    std::size_t at = 0;
    for (const std::string& part : input.errors) {
        at = outcome.err.find(part, at);
        EXPECT_NE(at, std::string::npos) << "\"" << part << "\" in:\n" << outcome.err;
    }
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

const BadInput kBadInputs[] = {
    {"MissingFolder", [](const TempDir& dir) { return dir.file("nothing"); }, kReviewFailure,
     {"nothing is not a folder"}, nullptr},
    {"FileInsteadOfAFolder",
     [](const TempDir& dir) {
         WriteFile(dir.file(std::string(kDay) + ".sgplot"), "START\n");
         return dir.file(std::string(kDay) + ".sgplot");
     },
     kReviewFailure, {".sgplot is not a folder"}, nullptr},
    {"NotAnOutputFolder",
     [](const TempDir& dir) {
         WriteFile(dir.file("notes.txt"), "x");
         WriteFile(dir.file(std::string(kDay) + ".sgplot.tmp"), "START\n");
         ::mkdir(dir.file("qrm2_2024_03").c_str(), 0755);
         return dir.path();
     },
     kReviewFailure, {"is not an output folder of steamgen_service"}, nullptr},
    {"TruncatedDataFile",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), WholeData().substr(0, 60));
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03/qrm2_2024_03_14_KelvoM.dat: truncated: record count 2 needs", "(at byte 26)"},
     "2024-03-14"},
    {"ForeignDataFile",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), fixture::Report({}), "<html>not a data file");
         return dir.path();
     },
     kReviewFailure, {"_KelvoM.dat: not a data file of the steam-generator module", "(at byte 0)"}, "2024-03-14"},
    {"PlotFileWithoutItsTrailer",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, "START\n" + fixture::QuietMinutes({0, 1, 2}), "", "14.03.2024");
         return dir.path();
     },
     kReviewSuccess,
     {"qrm2_2024_03_14.sgplot: no END trailer: the day was interrupted", "its minutes up to 00:02:00 are used"},
     "2024-03-14 (qrm2_2024_03_14), UTC+00:00: interrupted"},
    {"PlotFileCutInsideABlock",
     [](const TempDir& dir) {
         const std::string plot = "START\n" + fixture::QuietMinutes({0, 1});
         fixture::WriteDay(dir.path(), kDay, plot.substr(0, plot.size() - 30), "", "14.03.2024");
         return dir.path();
     },
     kReviewSuccess, {"the last block (SG 4 at 60) is cut off; left out", "no END trailer"}, "interrupted"},
    {"ForeignPlotFile",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, "time;value\n1;2\n", fixture::Report({}), WholeData());
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03_14.sgplot: not a plot file of steamgen_service"}, "2024-03-14"},
    {"ForeignReport",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, WholePlot(dir.path()), "hello\n20JEA20EK909_XQ01\tx\n", WholeData());
         return dir.path();
     },
     kReviewFailure, {"_KelvoM.kel: not a movement report of steamgen_service"}, "Alarm episodes: none"},
    {"EmptyDay",
     [](const TempDir& dir) {
         fixture::WriteDay(dir.path(), kDay, "START\n" + fixture::Trailer(dir.path(), "qrm2_2024_03_15"),
                           fixture::Report({}), "14.03.2024");
         return dir.path();
     },
     kReviewFailure, {"qrm2_2024_03_14: empty day: no result in its files"}, "2024-03-14 (qrm2_2024_03_14), UTC+00:00: no result"},
};

INSTANTIATE_TEST_SUITE_P(Folders, ReviewBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

struct CommandLine {
    const char* name;
    std::vector<std::string> args;
    int status;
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
    EXPECT_EQ(outcome.out.rfind(line.out, 0), 0u) << outcome.out;
    EXPECT_NE(outcome.err.find(line.err), std::string::npos) << outcome.err;
}

const CommandLine kCommandLines[] = {
    {"Help", {"--help"}, kReviewSuccess, "Usage: steamgen_review [--short] [--trend] [--csv DIR] [--html DIR] FOLDER\n", ""},
    {"Version", {"--version"}, kReviewSuccess, "steamgen_review (steamgen) " STEAMGEN_VERSION "\n", ""},
    {"NoFolder", {}, kReviewUsage, "", "steamgen_review: no output folder given\nTry 'steamgen_review --help'"},
    {"TwoFolders", {"a", "b"}, kReviewUsage, "", "one output folder at a time (also given: b)"},
    {"UnknownOption", {"--pdf", "x", "a"}, kReviewUsage, "", "unknown option --pdf"},
    {"CsvWithoutFolder", {"a", "--csv"}, kReviewUsage, "", "missing folder for --csv"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ReviewCommandLine, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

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
    const Outcome whole = Review({dir.path()});
    const Outcome brief = Review({"--short", dir.path()});
    EXPECT_EQ(whole.status, kReviewSuccess) << whole.err;
    EXPECT_EQ(brief.status, kReviewSuccess) << brief.err;
    EXPECT_NE(whole.out.find("Extremes of the movement report"), std::string::npos);
    EXPECT_EQ(brief.out.find("Extremes"), std::string::npos);
    EXPECT_EQ(brief.out, whole.out.substr(0, brief.out.size()));
}

// Without gnuplot the page still has its tables and says why it has no
// plots; the run ends with status 1, as an output it was asked for is not
// whole.
TEST(ReviewProgram, PageWithoutGnuplotHasItsTablesAndSaysWhy)
{
    TempDir dir;
    const std::string folder = dir.file("output");
    ::mkdir(folder.c_str(), 0755);
    fixture::WriteDay(folder, kDay, WholePlot(folder), fixture::Report({}), WholeData());
    ::mkdir(dir.file("empty-path").c_str(), 0755);
    ScopedEnv path("PATH", dir.file("empty-path"));

    const Outcome outcome = Review({"--html", dir.file("page"), folder});
    EXPECT_EQ(outcome.status, kReviewFailure);
    EXPECT_NE(outcome.err.find("steamgen_review: gnuplot is not installed (Debian package gnuplot-nox); the pages "
                               "have their tables but no plots"),
              std::string::npos)
        << outcome.err;
    const std::string page = ReadFile(dir.file("page/qrm2_2024_03_14.html"));
    EXPECT_NE(page.find("No plots: gnuplot is not installed"), std::string::npos);
    EXPECT_NE(page.find("<h2 id=\"alarms\">Alarm episodes</h2>"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_TRUE(FileExists(dir.file("page/index.html")));
    EXPECT_NE(ReadFile(dir.file("page/trend.html")).find("No plots: gnuplot is not installed"), std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("page")),
                            std::filesystem::directory_iterator()),
              3)
        << "no work folder is left behind";
}

}  // namespace
