#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/service_runtime.h"
#include "support/test_support.h"
#include "test_queues.h"

// The real steamgen_service with its standard output on a pipe whose reader
// misbehaves: stops reading, comes back, or goes away. Console lines must
// never stop the computation, the files or the end of a run.

namespace {

const std::string kProgram = ProgramPath("steamgen_service");
const std::string kOpenLines = "Input_receiver: mq_open success\nOutput_provider: mq_open success\n";
// What the service prints for each record whose readings are all missing.
const std::string kMissingLine = "NaN detected in input for steamgen #0 input_sg.isNaN \n";
const std::string kNotPreparedLine = "Failed to prepare steamgen_selection module: input contains NaN values\n";
// Enough lines to fill any pipe and the service's console buffer several times.
constexpr int kMissingRecords = 3000;
constexpr int64_t kStart = 1331000000;

// The service's standard output: a pipe the test reads, or does not.
class ConsolePipe {
public:
    ConsolePipe()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        m_reader = ends[0];
        m_writer = ends[1];
        fcntl(m_reader, F_SETFL, O_NONBLOCK);
    }
    ~ConsolePipe()
    {
        closeReader();
        closeWriter();
    }
    int writer() const { return m_writer; }
    // Once the service has its end, only its end keeps the pipe open.
    void closeWriter()
    {
        if (m_writer >= 0) {
            close(m_writer);
            m_writer = -1;
        }
    }
    void closeReader()
    {
        if (m_reader >= 0) {
            close(m_reader);
            m_reader = -1;
        }
    }
    // What the pipe holds now.
    std::string read()
    {
        std::string text;
        char chunk[65536];
        ssize_t size;
        while ((size = ::read(m_reader, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(size));
        }
        return text;
    }
    // Reads until the writers are gone (end of file) or the time is up.
    std::string readToEnd(int seconds)
    {
        std::string text;
        struct pollfd entry {};
        entry.fd = m_reader;
        entry.events = POLLIN;
        char chunk[65536];
        while (poll(&entry, 1, seconds * 1000) > 0) {
            const ssize_t size = ::read(m_reader, chunk, sizeof chunk);
            if (size <= 0) {
                break;
            }
            text.append(chunk, static_cast<size_t>(size));
        }
        return text;
    }

private:
    int m_reader = -1;
    int m_writer = -1;
};

// Records sent from a thread of their own, so that the test can take the
// outputs meanwhile: first records whose readings are all missing (two
// console lines each, nothing sent), then complete records, of which the
// first prepares the module and each later one is sent.
class Feeder {
public:
    Feeder(TestQueues& queues, int missing, int complete)
        : m_thread([&queues, missing, complete] {
              for (int i = 0; i < missing; ++i) {
                  queues.sendMissingRecord(kStart + i);
              }
              for (int i = 0; i < complete; ++i) {
                  queues.sendRecord(kStart + missing + i);
              }
          })
    {
    }
    ~Feeder() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Takes outputs until count arrived (or a generous time passed) and checks
// that they are the complete records after the first, in order.
void ExpectEveryOutput(TestQueues& queues, int missing, int count)
{
    std::vector<CKelvoOutput> outputs;
    EXPECT_TRUE(WaitUntil([&] {
        for (const CKelvoOutput& record : queues.takeOutputs()) {
            outputs.push_back(record);
        }
        return static_cast<int>(outputs.size()) >= count;
    })) << outputs.size() << " of " << count << " outputs";
    ASSERT_EQ(static_cast<int>(outputs.size()), count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(outputs[i].m_TimeStamp.tv_sec, kStart + missing + 1 + i);
    }
}

std::vector<std::string> PlotFiles(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* directory = opendir(folder.c_str())) {
        while (struct dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".sgplot") == 0) {
                files.push_back(folder + "/" + name);
            }
        }
        closedir(directory);
    }
    return files;
}

// The day's plot file is there and finished: its block closed and the
// trailer naming the file written last.
void ExpectFinishedPlotFile(const TempDir& folder)
{
    const std::vector<std::string> plots = PlotFiles(folder.path());
    ASSERT_EQ(plots.size(), 1u);
    const std::string contents = ReadFile(plots[0]);
    EXPECT_EQ(CountOf(contents, "END\n"), 1) << contents;
    const std::string trailer = plots[0] + "\n";
    ASSERT_GE(contents.size(), trailer.size());
    EXPECT_EQ(contents.substr(contents.size() - trailer.size()), trailer);
}

// Splits console text into lines, each with its line end (a last line cut
// short gets one too); false when the text does not end with a line end.
bool WholeLines(const std::string& text, std::vector<std::string>& lines)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line + "\n");
    }
    return text.empty() || text.back() == '\n';
}

}  // namespace

// The reader of the console stops reading for good. The service computes and
// sends every record all the same, and SIGTERM still ends it at once with its
// files finished. What the console got is its lines in order; only the last
// may be cut short, where the pipe was full.
TEST(ServiceConsole, StalledReaderNeitherStopsTheServiceNorItsEnd)
{
    TestQueues queues;
    TempDir dir;
    ConsolePipe console;
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {}, console.writer(), work.path());
    console.closeWriter();
    const int complete = 201;
    {
        Feeder feeder(queues, kMissingRecords, complete);
        ExpectEveryOutput(queues, kMissingRecords, complete - 1);
    }

    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(60)) << "the service hangs on its console";
    EXPECT_EQ(service.exitStatus(), kExitInterrupted);
    ExpectFinishedPlotFile(dir);

    std::vector<std::string> lines;
    if (!WholeLines(console.read(), lines)) {
        const std::string cut = lines.back();
        lines.pop_back();
        const std::string& line = lines.size() % 2 == 0 ? kMissingLine : kNotPreparedLine;
        EXPECT_EQ(line.compare(0, cut.size() - 1, cut, 0, cut.size() - 1), 0) << cut;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0] + lines[1], kOpenLines);
    for (size_t i = 2; i < lines.size(); ++i) {
        ASSERT_EQ(lines[i], i % 2 == 0 ? kMissingLine : kNotPreparedLine) << "line " << i;
    }
}

// The reader stops, then reads again while the service waits for input: the
// lines kept come in order, one line says how many were dropped meanwhile,
// and everything after it arrives, down to the interrupt lines.
TEST(ServiceConsole, ReaderThatReadsAgainLearnsHowManyLinesWereDropped)
{
    TestQueues queues;
    TempDir dir;
    ConsolePipe console;
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {}, console.writer(), work.path());
    console.closeWriter();
    const int complete = 6;
    {
        Feeder feeder(queues, kMissingRecords, complete);
        ExpectEveryOutput(queues, kMissingRecords, complete - 1);
    }

    const std::string notice = " lines dropped while standard output was not read\n";
    std::string text;
    ASSERT_TRUE(WaitUntil([&] {
        text += console.read();
        return text.find(notice) != std::string::npos;
    })) << "the service must write on while it waits";
    service.signal(SIGTERM);
    ASSERT_TRUE(service.wait(60));
    text += console.readToEnd(60);
    EXPECT_EQ(service.exitStatus(), kExitInterrupted);
    ExpectFinishedPlotFile(dir);

    std::vector<std::string> lines;
    EXPECT_TRUE(WholeLines(text, lines));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0] + lines[1], kOpenLines);
    size_t kept = 2;
    for (; kept < lines.size() && lines[kept].find(notice) == std::string::npos; ++kept) {
        ASSERT_EQ(lines[kept], kept % 2 == 0 ? kMissingLine : kNotPreparedLine) << "line " << kept;
    }
    ASSERT_LT(kept, lines.size()) << "no line about the dropped lines";
    // Every line printed but the ones kept: the rest of the two lines per
    // record and the preparation's two (prepared, cold start), printed while
    // nobody read.
    const size_t dropped = 2 * kMissingRecords + 2 - (kept - 2);
    EXPECT_EQ(lines[kept], "console: " + std::to_string(dropped) + notice);
    std::string rest;
    for (size_t i = kept + 1; i < lines.size(); ++i) {
        rest += lines[i];
    }
    EXPECT_EQ(rest, kInterruptLines);
}

// The reader of the console goes away (a pager quit, a log collector
// restarted): no death by SIGPIPE; the service computes, sends and ends as
// designed, its files finished.
TEST(ServiceConsole, ReaderGoneCostsOnlyConsoleLines)
{
    TestQueues queues;
    TempDir dir;
    ConsolePipe console;
    TempDir work;
    ChildProcess service(kProgram, {dir.path()}, {}, console.writer(), work.path());
    console.closeWriter();
    std::string seen;
    ASSERT_TRUE(WaitUntil([&] {
        seen += console.read();
        return seen.size() >= kOpenLines.size();
    }));
    EXPECT_EQ(seen, kOpenLines);
    console.closeReader();

    const int complete = 21;
    {
        Feeder feeder(queues, 100, complete);
        ExpectEveryOutput(queues, 100, complete - 1);
    }
    queues.sendWrongSizeMessage();
    ASSERT_TRUE(service.wait(60));
    EXPECT_EQ(service.exitStatus(), kExitSuccess) << "a receive failure after a completed step";
    ExpectFinishedPlotFile(dir);
    EXPECT_TRUE(QueueExists(queues.names().input()));
    EXPECT_TRUE(QueueExists(queues.names().output()));
}
