// Console lines on their way into the journal: each with its "<N>"
// priority, the text itself unchanged, and a line repeated on every record
// collapsed into a count once a window has passed; nothing counted is lost
// at the end. Only the journal's own stream is treated so.

#include "records/journal_lines.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// JournalLines writing into a string, on a clock the test sets.
class Journal {
public:
    explicit Journal(ConsolePriority fallback = kPriorityInfo)
        : m_lines(m_target, fallback, [this] { return m_now; }), m_out(&m_lines)
    {
    }
    std::ostream& out() { return m_out; }
    void at(double seconds) { m_now = seconds; }
    JournalLines& lines() { return m_lines; }
    std::vector<std::string> written() { return SplitLines(m_target.str()); }

private:
    double m_now = 0.0;
    std::stringbuf m_target;
    JournalLines m_lines;
    std::ostream m_out;
};

TEST(JournalLines, EveryLineGetsItsPriorityAndKeepsItsText)
{
    Journal journal;
    journal.out() << "Input_receiver: mq_open success" << std::endl;
    journal.out() << "Error open file steamgen_init.dat\n";
    journal.out() << "Input_receiver: mq_receive failed, error: " << "Bad message" << std::endl;
    journal.out() << "<2>a line with a priority of its own\n\n";
    EXPECT_EQ(journal.written(), (std::vector<std::string>{"<6>Input_receiver: mq_open success",
                                                           "<4>Error open file steamgen_init.dat",
                                                           "<3>Input_receiver: mq_receive failed, error: Bad message",
                                                           "<2>a line with a priority of its own", "<6>"}));
}

TEST(JournalLines, StandardErrorsLinesAreErrorsUnlessTheTableSaysOtherwise)
{
    Journal journal(kPriorityErr);
    journal.out() << "Exception writing to file\noutput_recorder: cannot open /x\nconsole: 3 lines dropped\n";
    EXPECT_EQ(journal.written(), (std::vector<std::string>{"<3>Exception writing to file", "<3>output_recorder: cannot open /x",
                                                           "<4>console: 3 lines dropped"}));
}

// Two lines of lost sensors, every second for 150 s, interleaved as the
// monitor prints them per record, then the run ends: each text is written
// once in full, then once a minute as a count, and the counts and lines add
// up to every line printed.
TEST(JournalLines, LinesRepeatedEverySecondBecomeOneCountAMinute)
{
    Journal journal;
    const std::string cold = "All values in input_sg.temperature_cold for sg #1 are NaN, skipping";
    const std::string gauge = "NaN detected in input for steamgen #3 input_sg.isNaN ";
    for (int second = 0; second < 150; ++second) {
        journal.at(second);
        journal.out() << cold << std::endl << gauge << std::endl;
        journal.lines().tick();
    }
    journal.at(150);
    journal.out() << "interrupt received" << std::endl;
    journal.lines().finish();
    const std::vector<std::string> expected = {
        "<4>" + cold,
        "<4>" + gauge,
        "<4>" + cold + " (repeated 59 more times in 59 s)",
        "<4>" + gauge + " (repeated 59 more times in 59 s)",
        "<4>" + cold + " (repeated 60 more times in 59 s)",
        "<4>" + gauge + " (repeated 60 more times in 59 s)",
        "<5>interrupt received",
        "<4>" + cold + " (repeated 30 more times in 29 s)",
        "<4>" + gauge + " (repeated 30 more times in 29 s)",
    };
    EXPECT_EQ(journal.written(), expected);
}

TEST(JournalLines, ALineThatCameOnceOpensNoCountAndComesInFullAgainLater)
{
    Journal journal;
    journal.out() << "Error during computations" << std::endl;
    journal.at(61);
    journal.lines().tick();
    journal.at(62);
    journal.out() << "Error during computations" << std::endl;
    journal.at(63);
    journal.lines().finish();
    EXPECT_EQ(journal.written(),
              (std::vector<std::string>{"<3>Error during computations", "<3>Error during computations"}));
}

TEST(JournalLines, TheOldestOfTooManyTextsGivesWayWithItsCount)
{
    Journal journal;
    journal.out() << "line 0\nline 0\n";
    for (std::size_t i = 1; i <= JournalLines::kMaxTexts; ++i) {
        journal.out() << "line " << i << "\n";
    }
    const std::vector<std::string> written = journal.written();
    ASSERT_EQ(written.size(), JournalLines::kMaxTexts + 2);
    EXPECT_EQ(written[written.size() - 2], "<6>line 0 (repeated 1 more times in 1 s)");
    EXPECT_EQ(written.back(), "<6>line " + std::to_string(JournalLines::kMaxTexts));
}

std::string StreamName(int descriptor)
{
    struct stat info {};
    fstat(descriptor, &info);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST(JournalStream, OnlyTheSocketJournalStreamNamesIsTheJournals)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    int other[2];
    ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
    {
        ScopedEnv stream("JOURNAL_STREAM", StreamName(ends[1]));
        EXPECT_TRUE(IsJournalStream(ends[1]));
        // A pipe of a program started from a unit inherits the variable.
        EXPECT_FALSE(IsJournalStream(other[1]));
    }
    for (const char* value : {"", "12", "12:", ":34", "12:34x"}) {
        ScopedEnv stream("JOURNAL_STREAM", value);
        EXPECT_FALSE(IsJournalStream(ends[1])) << value;
    }
    for (int descriptor : {ends[0], ends[1], other[0], other[1]}) {
        close(descriptor);
    }
}

}  // namespace
