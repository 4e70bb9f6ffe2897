/*
 * Checks ReadCommonOptions against a table of command lines. Each case lists the words after the
 * program name and the result expected. It also gives the index of the first operand, the text
 * written for help or version, or the option reported as bad. Every case builds a real argv with
 * "demo" in front, so indices count from the program name.
 */
#include "records/program_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "steamgen_version.h"

namespace {

const CProgramHelp kHelp = {"demo", "[OPTION]... FOLDER...", "Demonstrates.", "Options:\n  -h, --help\n"};

TEST(CommonOptions, StopAtTheFirstWordAndAnswerHelpAndVersion)
{
    using R = CommonOptionsResult;
    // firstWord is an argv index. A "--" at index 1 is consumed, so its case expects 2, while a
    // lone "-" is itself the first word and stops option reading.
    const struct {
        std::vector<std::string> words;
        R result;
        int firstWord;        // for kRun
        std::string printed;  // for kAnswered: what out holds; for kBadOption: the option named
    } cases[] = {
        {{}, R::kRun, 1, ""},
        {{"out"}, R::kRun, 1, ""},
        {{"out", "--help"}, R::kRun, 1, ""},
        {{"-", "x"}, R::kRun, 1, ""},
        {{"--", "--help"}, R::kRun, 2, ""},
        {{"--help", "out"}, R::kAnswered, 0,
         "Usage: demo [OPTION]... FOLDER...\nDemonstrates.\n\nOptions:\n  -h, --help\n"},
        {{"-h"}, R::kAnswered, 0, "Usage: demo [OPTION]... FOLDER...\nDemonstrates.\n\nOptions:\n  -h, --help\n"},
        {{"--version"}, R::kAnswered, 0, "demo (steamgen) " STEAMGEN_VERSION "\n"},
        {{"--bogus", "out"}, R::kBadOption, 0, "--bogus"},
        {{"-q"}, R::kBadOption, 0, "-q"},
        {{"--help=yes"}, R::kBadOption, 0, "--help=yes"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> storage = {"demo"};
        storage.insert(storage.end(), c.words.begin(), c.words.end());
        std::vector<char*> argv;
        // The pointers into storage stay valid because storage is not resized after this loop; the
        // trailing nullptr matches the end of a real argv.
        for (std::string& word : storage) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        std::ostringstream out;
        int firstWord = -1;
        std::string badOption;
        const std::string name = ::testing::PrintToString(c.words);
        const R result = ReadCommonOptions(static_cast<int>(storage.size()), argv.data(), kHelp, out, firstWord,
                                           badOption);
        ASSERT_EQ(result, c.result) << name;
        // Only kAnswered may write to out; kRun and kBadOption must leave it empty.
        if (result == R::kRun) {
            EXPECT_EQ(firstWord, c.firstWord) << name;
            EXPECT_EQ(out.str(), "") << name;
        } else if (result == R::kAnswered) {
            EXPECT_EQ(out.str(), c.printed) << name;
        } else {
            EXPECT_EQ(badOption, c.printed) << name;
            EXPECT_EQ(out.str(), "") << name;
        }
    }
}

}  // namespace
