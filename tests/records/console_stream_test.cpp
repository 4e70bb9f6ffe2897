#include "records/console_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

enum class Destination { kPipe, kSocket, kTerminal, kFile };

const char* Name(Destination destination)
{
    switch (destination) {
    case Destination::kPipe:
        return "Pipe";
    case Destination::kSocket:
        return "Socket";
    case Destination::kTerminal:
        return "Terminal";
    case Destination::kFile:
        return "File";
    }
    return "";
}

// A console with a reader: the descriptor a ConsoleStream writes to and the
// far end the test reads, which takes nothing until the test reads it. Pipes
// and sockets are made small, so that a reader that does not read is felt
// soon; the terminal is raw, so that lines arrive as written.
class Console {
public:
    explicit Console(Destination destination)
    {
        int ends[2] = {-1, -1};
        switch (destination) {
        case Destination::kPipe:
            EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
            fcntl(ends[1], F_SETPIPE_SZ, 4096);
            m_reader = ends[0];
            m_writer = ends[1];
            break;
        case Destination::kSocket: {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            const int size = 4096;
            setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            setsockopt(ends[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            m_reader = ends[0];
            m_writer = ends[1];
            break;
        }
        case Destination::kTerminal: {
            m_reader = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(m_reader, 0);
            EXPECT_EQ(grantpt(m_reader), 0);
            EXPECT_EQ(unlockpt(m_reader), 0);
            m_writer = open(ptsname(m_reader), O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(m_writer, 0);
            struct termios raw {};
            tcgetattr(m_writer, &raw);
            cfmakeraw(&raw);
            tcsetattr(m_writer, TCSANOW, &raw);
            break;
        }
        case Destination::kFile:
            m_path = m_dir.file("console");
            m_writer = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            m_reader = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        }
        fcntl(m_reader, F_SETFL, fcntl(m_reader, F_GETFL) | O_NONBLOCK);
    }
    ~Console()
    {
        closeReader();
        close(m_writer);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    int writer() const { return m_writer; }
    void closeReader()
    {
        if (m_reader >= 0) {
            close(m_reader);
            m_reader = -1;
        }
    }

    // False when nothing came within the time.
    bool waitForInput(int seconds)
    {
        struct pollfd entry {};
        entry.fd = m_reader;
        entry.events = POLLIN;
        return poll(&entry, 1, seconds * 1000) > 0;
    }

    // Everything the console holds for its reader now.
    std::string read()
    {
        std::string text;
        char chunk[4096];
        ssize_t size;
        while ((size = ::read(m_reader, chunk, sizeof chunk)) > 0) {
            text.append(chunk, static_cast<size_t>(size));
        }
        return text;
    }

private:
    TempDir m_dir;
    std::string m_path;
    int m_reader = -1;
    int m_writer = -1;
};

// SIGPIPE ignored for the scope, as the programs that use a console do.
class ScopedIgnoreSigpipe {
public:
    ScopedIgnoreSigpipe()
    {
        sigaction(SIGPIPE, nullptr, &m_previous);
        signal(SIGPIPE, SIG_IGN);
    }
    ~ScopedIgnoreSigpipe() { sigaction(SIGPIPE, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

class ConsoleKinds : public ::testing::TestWithParam<Destination> {};
class StalledConsole : public ::testing::TestWithParam<Destination> {};

std::string DestinationName(const ::testing::TestParamInfo<Destination>& info)
{
    return Name(info.param);
}

}  // namespace

// Lines are written in batches, at the points the program names; only a
// terminal gets each line at its end.
TEST_P(ConsoleKinds, LinesWaitForAFlushPointExceptOnATerminal)
{
    const Destination destination = GetParam();
    Console console(destination);
    ConsoleStream stream(console.writer());
    const ConsoleStream::Kind kinds[] = {ConsoleStream::Kind::kPipe, ConsoleStream::Kind::kSocket,
                                         ConsoleStream::Kind::kTerminal, ConsoleStream::Kind::kFile};
    EXPECT_EQ(stream.kind(), kinds[static_cast<int>(destination)]);

    std::ostream out(&stream);
    out << "one" << std::endl << "two " << 2 << std::endl;
    EXPECT_EQ(console.read(), destination == Destination::kTerminal ? "one\ntwo 2\n" : "");
    stream.flushAvailable();
    out << "three\n";
    stream.finish();
    EXPECT_EQ(console.read(), destination == Destination::kTerminal ? "three\n" : "one\ntwo 2\nthree\n");
    EXPECT_EQ(stream.droppedLines(), 0u);
}

// The reader stops reading: writing never blocks, whole lines are dropped
// once the buffer is full, and when the reader reads again the lines kept
// come first, then one line says how many were dropped, then what followed.
TEST_P(StalledConsole, CostsWholeLinesThatAreReportedWhenTheReaderReadsAgain)
{
    Console console(GetParam());
    ConsoleStream stream(console.writer(), false, 4096);
    std::ostream out(&stream);
    int written = 0;
    while (stream.droppedLines() < 50 && written < 1000000) {
        char line[64];
        std::snprintf(line, sizeof line, "line %07d of a console that nobody reads", written++);
        out << line << std::endl;
    }
    ASSERT_GE(stream.droppedLines(), 50u) << "the console never filled up";

    std::string text = console.read();
    for (int i = 0; i < 3; ++i) {
        out << "after " << i << std::endl;
    }
    for (std::string more = "x"; !more.empty(); text += more) {
        stream.flushAvailable();
        more = console.read();
    }

    const std::vector<std::string> lines = SplitLines(text);
    ASSERT_GE(lines.size(), 4u) << text;
    const size_t kept = lines.size() - 4;
    for (size_t i = 0; i < kept; ++i) {
        char expected[64];
        std::snprintf(expected, sizeof expected, "line %07zu of a console that nobody reads", i);
        ASSERT_EQ(lines[i], expected) << "lines kept come whole and in order";
    }
    EXPECT_EQ(lines[kept], "console: " + std::to_string(written - kept) +
                               " lines dropped while standard output was not read");
    EXPECT_EQ(lines[kept + 1], "after 0");
    EXPECT_EQ(lines[kept + 3], "after 2");
    EXPECT_EQ(stream.droppedLines(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Destinations, ConsoleKinds,
                         ::testing::Values(Destination::kPipe, Destination::kSocket, Destination::kTerminal,
                                           Destination::kFile),
                         DestinationName);
INSTANTIATE_TEST_SUITE_P(Destinations, StalledConsole,
                         ::testing::Values(Destination::kPipe, Destination::kSocket, Destination::kTerminal),
                         DestinationName);

// A reader that is gone (a pager quit, a log collector restarted) or a
// console that cannot be written: every line is lost and counted, and the
// program goes on. The pipe is closed before the stream is made (it cannot be
// reopened then) or after; a socket needs no SIGPIPE ignored.
TEST(ConsoleStream, ConsoleThatCannotBeWrittenCostsOnlyItsLines)
{
    struct Case {
        const char* name;
        Destination destination;
        bool closeFirst;
        bool ignoreSigpipe;
    };
    const Case cases[] = {
        {"pipe closed before", Destination::kPipe, true, true},
        {"pipe closed after", Destination::kPipe, false, true},
        {"socket closed", Destination::kSocket, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ScopedIgnoreSigpipe> ignore(c.ignoreSigpipe ? new ScopedIgnoreSigpipe : nullptr);
        Console console(c.destination);
        if (c.closeFirst) {
            console.closeReader();
        }
        ConsoleStream stream(console.writer());
        console.closeReader();
        std::ostream out(&stream);
        for (int i = 0; i < 100; ++i) {
            out << "line " << i << std::endl;
            if (i == 49) {
                stream.flushAvailable();
            }
        }
        stream.finish();
        EXPECT_EQ(stream.droppedLines(), 100u);
        EXPECT_TRUE(out.good());
    }
    // A device that fails every write.
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    {
        ConsoleStream stream(full);
        std::ostream out(&stream);
        out << "lost" << std::endl << "lost too" << std::endl;
        stream.finish();
        EXPECT_EQ(stream.droppedLines(), 2u);
    }
    close(full);
}

// At the end a reader that is slower than the program still gets everything:
// the end waits for it as long as it keeps reading.
TEST(ConsoleStream, FinishWaitsForAReaderThatKeepsReading)
{
    Console console(Destination::kPipe);
    ConsoleStream stream(console.writer());
    std::ostream out(&stream);
    std::string expected;
    for (int i = 0; i < 1200; ++i) {
        const std::string line = "line " + std::to_string(i) + " waiting in the buffer at the end\n";
        expected += line;
        out << line;
    }
    stream.flushAvailable();  // fills the small pipe; the rest waits in the buffer

    std::string received;
    std::thread reader([&] {
        while (received.size() < expected.size() && console.waitForInput(60)) {
            received += console.read();
        }
    });
    stream.finish();
    reader.join();
    EXPECT_EQ(received, expected);
    EXPECT_EQ(stream.droppedLines(), 0u);
}

// A line longer than the whole buffer is written in pieces while the console
// takes them, and arrives whole.
TEST(ConsoleStream, LineLongerThanTheBufferArrivesWhole)
{
    TempDir dir;
    const std::string path = dir.file("console");
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    const std::string longLine = std::string(10000, 'x') + "\n";
    {
        ConsoleStream stream(file, false, ConsoleStream::kMinimumCapacity);
        std::ostream out(&stream);
        out << longLine << "next" << std::endl;
    }
    close(file);
    EXPECT_EQ(ReadFile(path), longLine + "next\n");
}

// Installed for a program, both standard streams go through consoles: one
// shared console when they name the same file, so that their lines keep
// their order; the previous buffers are back afterwards.
TEST(ConsoleStream, StandardStreamsKeepTheirOrderAndGetTheirBuffersBack)
{
    for (bool sameFile : {true, false}) {
        SCOPED_TRACE(sameFile ? "same file" : "two files");
        TempDir dir;
        const std::string outPath = dir.file("out");
        const std::string errPath = sameFile ? outPath : dir.file("err");
        std::cout.flush();
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = sameFile ? out : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            std::streambuf* previous = std::cout.rdbuf();
            {
                ScopedStandardConsole console;
                std::cout << "out 1" << std::endl;
                std::cerr << "err 1" << std::endl;
                std::cout << "out 2" << std::endl;
            }
            std::cout << (std::cout.rdbuf() == previous ? "after\n" : "buffer not given back\n") << std::flush;
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (sameFile) {
            EXPECT_EQ(ReadFile(outPath), "out 1\nerr 1\nout 2\nafter\n");
        } else {
            EXPECT_EQ(ReadFile(outPath), "out 1\nout 2\nafter\n");
            EXPECT_EQ(ReadFile(errPath), "err 1\n");
        }
    }
}
