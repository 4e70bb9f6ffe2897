#include "tools/queue_control/queue_relay.h"

#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ostream>
#include <utility>
#include <vector>

#include "records/queue_definition.h"
#include "tools/queue_control/run_queues.h"

namespace {

constexpr const char* kProgram = "steamgen_queues";
constexpr int64_t kSecondsPerDay = 86400;

// "2024-03-14" or "2024-03-14 13:00" for seconds since the epoch, in UTC: the
// player writes the archive's times as UTC, so these are the plant's dates.
std::string PlantTime(int64_t seconds, const char* format)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts {};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

std::string Records(size_t count)
{
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The records forwarded, per plant day in order of arrival.
class CRecordTally {
public:
    void add(const char* message, size_t length)
    {
        ++m_total;
        int64_t seconds = 0;
        if (length < sizeof seconds) {
            return;  // no time stamp to place it by
        }
        std::memcpy(&seconds, message, sizeof seconds);
        // Day numbers of the epoch change exactly at UTC midnight.
        const int64_t day = seconds >= 0 ? seconds / kSecondsPerDay : (seconds + 1) / kSecondsPerDay - 1;
        if (m_days.empty() || day != m_lastDay) {
            m_days.emplace_back(PlantTime(seconds, "%Y-%m-%d"), 0);
            m_lastDay = day;
        }
        ++m_days.back().second;
        m_lastSeconds = seconds;
        m_hasTime = true;
    }

    size_t total() const { return m_total; }
    bool hasTime() const { return m_hasTime; }
    int64_t lastSeconds() const { return m_lastSeconds; }

    // "2024-03-14: 8640 records" per day, then "17280 records".
    void write(std::ostream& out) const
    {
        for (const auto& day : m_days) {
            out << day.first << ": " << Records(day.second) << '\n';
        }
        out << Records(m_total) << '\n';
    }

private:
    std::vector<std::pair<std::string, size_t>> m_days;
    int64_t m_lastDay = 0;
    int64_t m_lastSeconds = 0;
    bool m_hasTime = false;
    size_t m_total = 0;
};

// One line on a terminal, rewritten in place a few times a second: the
// records so far and the plant hour reached.
class CProgressLine {
public:
    CProgressLine(bool wanted, std::ostream& out) : m_enabled(wanted && isatty(STDOUT_FILENO) == 1), m_out(out) {}

    void update(const CRecordTally& tally, bool force = false)
    {
        if (!m_enabled) {
            return;
        }
        struct timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double seconds = static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
        if (!force && m_shown && seconds - m_lastShown < 0.2) {
            return;
        }
        m_lastShown = seconds;
        m_shown = true;
        m_out << '\r' << Records(tally.total());
        if (tally.hasTime()) {
            m_out << ", plant time " << PlantTime(tally.lastSeconds(), "%Y-%m-%d %H:00");
        }
        m_out.flush();
    }

    void finish(const CRecordTally& tally)
    {
        if (m_enabled) {
            update(tally, true);
            m_out << std::endl;
        }
    }

private:
    bool m_enabled;
    std::ostream& m_out;
    bool m_shown = false;
    double m_lastShown = 0.0;
};

int StatusOf(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return kRelayExitFailed;
}

// Starts the program with its queue variable naming the relay queue and its
// output in logFd (when not -1). Returns its pid, or -1.
pid_t StartProgram(const CRelayOptions& options, const char* variable, const std::string& relayName, int logFd,
                   const sigset_t& originalMask)
{
    std::vector<char*> argv;
    for (const std::string& word : options.command) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    if (logFd != -1) {
        dup2(logFd, STDOUT_FILENO);
        dup2(logFd, STDERR_FILENO);
    }
    setenv(variable, relayName.c_str(), 1);
    // The program must not go on writing into a relay that is gone.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) {
        _exit(kRelayExitFailed);
    }
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    execvp(argv[0], argv.data());
    const int error = errno;
    std::fprintf(stderr, "%s: cannot run %s: %s\n", kProgram, argv[0], std::strerror(error));
    _exit(error == ENOENT ? kRelayExitNotFound : kRelayExitCannotRun);
}

}  // namespace

int RunRelay(const CRelayOptions& options, std::ostream& out, std::ostream& err)
{
    const bool input = options.queue == RelayQueue::kInput;
    const std::string realName = input ? InputQueueName() : OutputQueueName();
    const std::string relayName = RelayQueueName(realName);
    const long messageSize = input ? kInputMessageSize : kOutputMessageSize;
    const char* variable = input ? kInputQueueEnvironment : kOutputQueueEnvironment;
    if (options.command.empty()) {
        err << kProgram << ": no program to run" << std::endl;
        return kRelayExitFailed;
    }

    int logFd = -1;
    if (!options.log.empty()) {
        logFd = open(options.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd == -1) {
            err << kProgram << ": cannot write " << options.log << ": " << std::strerror(errno) << std::endl;
            return kRelayExitFailed;
        }
    }
    const mqd_t real = input ? OpenInputQueue(O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                             : OpenOutputQueue(O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (real == static_cast<mqd_t>(-1)) {
        err << kProgram << ": cannot open queue " << realName << ": " << std::strerror(errno) << std::endl;
        if (logFd != -1) {
            close(logFd);
        }
        return kRelayExitFailed;
    }
    struct mq_attr realAttributes {};
    mq_getattr(real, &realAttributes);
    struct mq_attr attributes = QueueAttributes(messageSize);
    const mqd_t own = realAttributes.mq_msgsize < messageSize
                          ? static_cast<mqd_t>(-1)
                          : mq_open(relayName.c_str(), O_RDONLY | O_NONBLOCK | O_CREAT | O_EXCL | O_CLOEXEC,
                                    kQueuePermissions, &attributes);
    if (own == static_cast<mqd_t>(-1)) {
        if (realAttributes.mq_msgsize < messageSize) {
            err << kProgram << ": queue " << realName << " takes messages of " << realAttributes.mq_msgsize
                << " bytes, not " << messageSize << std::endl;
        } else {
            err << kProgram << ": cannot create queue " << relayName << ": " << std::strerror(errno) << std::endl;
        }
        mq_close(real);
        if (logFd != -1) {
            close(logFd);
        }
        return kRelayExitFailed;
    }
    fchmod(own, kQueuePermissions);

    // Signals are taken from a descriptor, in the loop below, where none can
    // be lost between a look at the state and the wait.
    sigset_t handled;
    sigemptyset(&handled);
    for (int signo : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) {
        sigaddset(&handled, signo);
    }
    sigset_t originalMask;
    sigprocmask(SIG_BLOCK, &handled, &originalMask);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);

    const pid_t pid = signals == -1 ? -1 : StartProgram(options, variable, relayName, logFd, originalMask);
    if (logFd != -1) {
        close(logFd);
    }
    if (pid == -1) {
        err << kProgram << ": cannot start " << options.command[0] << ": " << std::strerror(errno) << std::endl;
        mq_close(own);
        mq_unlink(relayName.c_str());
        mq_close(real);
        if (signals != -1) {
            close(signals);
        }
        sigprocmask(SIG_SETMASK, &originalMask, nullptr);
        return kRelayExitFailed;
    }

    CRecordTally tally;
    CProgressLine progress(options.progress, out);
    std::vector<char> message(static_cast<size_t>(messageSize));
    ssize_t held = -1;        // length of the message waiting to be forwarded; -1: none
    bool endHeld = false;     // the held message is the end of the stream
    bool running = true;      // the program has not ended yet
    int stopSignal = 0;       // the signal that stops the run, 0: none
    bool failed = false;
    int programStatus = 0;

    // Until the end of the stream is forwarded, or the run is stopped and the
    // program has ended: take a message, forward it, or wait for a message,
    // for room in the real queue, or for a signal.
    for (;;) {
        const bool stopping = stopSignal != 0 || failed;
        if (held < 0 && !stopping) {
            const ssize_t received = mq_receive(own, message.data(), message.size(), nullptr);
            if (received >= 0) {
                held = received;
            } else if (errno == EAGAIN && !running) {
                // The program has ended and its queue is empty: nothing more
                // can come, so the stream ends here.
                held = 0;
                endHeld = true;
            } else if (errno != EAGAIN && errno != EINTR) {
                err << kProgram << ": cannot receive from queue " << relayName << ": " << std::strerror(errno)
                    << std::endl;
                failed = true;
                kill(pid, SIGTERM);
                continue;
            }
        }
        if (held >= 0 && !stopping) {
            if (mq_send(real, message.data(), static_cast<size_t>(held), 0) == 0) {
                if (endHeld) {
                    break;
                }
                tally.add(message.data(), static_cast<size_t>(held));
                progress.update(tally);
                held = -1;
                continue;
            }
            if (errno != EAGAIN && errno != EINTR) {
                err << kProgram << ": cannot forward to queue " << realName << ": " << std::strerror(errno)
                    << std::endl;
                failed = true;
                if (running) {
                    kill(pid, SIGTERM);
                }
                continue;
            }
        }
        if (stopping && !running) {
            break;
        }

        struct pollfd waits[2] = {{signals, POLLIN, 0}, {-1, 0, 0}};
        if (!stopping && held >= 0) {
            waits[1] = {real, POLLOUT, 0};
        } else if (!stopping && running) {
            waits[1] = {own, POLLIN, 0};
        }
        if (poll(waits, 2, -1) < 0 && errno != EINTR) {
            err << kProgram << ": poll failed: " << std::strerror(errno) << std::endl;
            failed = true;
        }

        struct signalfd_siginfo info {};
        while (read(signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            const int signo = static_cast<int>(info.ssi_signo);
            if (signo == SIGCHLD) {
                int waitStatus = 0;
                if (running && waitpid(pid, &waitStatus, WNOHANG) == pid) {
                    running = false;
                    programStatus = StatusOf(waitStatus);
                }
            } else if (stopSignal == 0) {
                stopSignal = signo;
                if (running) {
                    kill(pid, SIGTERM);
                }
            }
        }
        if (failed && running) {
            kill(pid, SIGTERM);
        }
    }

    progress.finish(tally);
    mq_close(own);
    mq_unlink(relayName.c_str());
    mq_close(real);
    close(signals);
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);

    if (!options.summary.empty()) {
        std::ofstream summary(options.summary, std::ios::trunc);
        tally.write(summary);
        summary.close();
        if (!summary) {
            err << kProgram << ": cannot write " << options.summary << std::endl;
            failed = true;
        }
    }
    if (failed) {
        return kRelayExitFailed;
    }
    if (stopSignal != 0 && programStatus == 0) {
        return 128 + stopSignal;  // stopped before the stream was ended
    }
    return programStatus;
}
