/*
 * Provides the shared helpers for the steamgen tests. UniqueQueueName and ScopedQueueNames give
 * each process its own queue names, exported through the environment so that the programs under
 * test find them. TempDir, ScopedEnv and ScopedTimeZone undo their effect when they leave scope.
 * Fork-based helpers create queues or run code under another user. ChildProcess spawns a program
 * with a merged environment, captures its output in a per-child log file, and is polled by wait(),
 * running() and waitForOutput().
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <ftw.h>
#include <mqueue.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "records/queue_definition.h"

// POSIX requires a program to declare environ itself.
extern char** environ;

std::string UniqueQueueName(const std::string& tag)
{
    static std::atomic<int> counter{0};
    // Pairing the pid with a per-process counter keeps names distinct across both processes and
    // calls. UniqueQueueName("out") called twice gives "/sgtest_out_<pid>_0", then "_1".
    return "/sgtest_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

std::string ProgramPath(const std::string& program)
{
    return std::string(STEAMGEN_BIN_DIR) + "/" + program;
}

std::string InstalledProgram(const std::string& program)
{
    // The name reaches the shell as $0, so its characters are never parsed as shell syntax.
    ChildProcess lookup("/bin/sh", {"-c", "command -v \"$0\"", program});
    // Returns "" when the lookup fails or does not finish within 60 s.
    if (!lookup.wait(60) || lookup.exitStatus() != 0) {
        return "";
    }
    std::string path = lookup.output();
    while (!path.empty() && path.back() == '\n') {
        path.pop_back();
    }
    return path;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sgtest_XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
    }
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // FTW_DEPTH visits a folder's contents before the folder, so each folder is empty when it is
    // removed. FTW_PHYS removes symbolic links themselves rather than their targets. A nonzero
    // return from remove ends the walk.
    nftw(m_path.c_str(),
         [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); },
         16, FTW_DEPTH | FTW_PHYS);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name)
{
    // The old value is copied into m_old right away, because setenv may invalidate the pointer
    // getenv returned.
    const char* old = std::getenv(name.c_str());
    m_had = old != nullptr;
    if (m_had) {
        m_old = old;
    }
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had) {
        setenv(m_name.c_str(), m_old.c_str(), 1);
    } else {
        unsetenv(m_name.c_str());
    }
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) : m_env("TZ", zone)
{
    // Without tzset the C library would keep converting times with the zone it had already loaded.
    tzset();
}

ScopedTimeZone::TzsetOnExit::~TzsetOnExit()
{
    // Runs after TZ has been restored, so the process goes back to its earlier zone.
    tzset();
}

// Members are initialized in declaration order, so both names exist before the ScopedEnv members
// export them.
ScopedQueueNames::ScopedQueueNames()
    : m_input(UniqueQueueName("in")),
      m_output(UniqueQueueName("out")),
      m_inputEnv(kInputQueueEnvironment, m_input),
      m_outputEnv(kOutputQueueEnvironment, m_output)
{
}

ScopedQueueNames::~ScopedQueueNames()
{
    // The ScopedEnv members restore the variables after this body has run.
    mq_unlink(m_input.c_str());
    mq_unlink(m_output.c_str());
}

bool WaitUntil(const std::function<bool()>& condition, double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with a timeout of 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool QueueExists(const std::string& name)
{
    mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (queue == (mqd_t)-1) {
        // Any failure other than a missing name, such as EACCES on another user's queue, still
        // counts as existing.
        return errno != ENOENT;
    }
    mq_close(queue);
    return true;
}

long QueuedMessages(mqd_t queue)
{
    struct mq_attr attributes {};
    mq_getattr(queue, &attributes);
    return attributes.mq_curmsgs;
}

bool CreateQueueAs(uid_t user, const std::string& name, mode_t mode, long messageSize)
{
    const pid_t child = fork();
    if (child == 0) {
        // setgid comes before setuid because a process no longer running as root cannot change its
        // group. The group set is the number of the user. _exit skips the parent's atexit handlers
        // and stdio buffers.
        if (user != geteuid() && (setgid(user) != 0 || setuid(user) != 0)) {
            _exit(1);
        }
        // With a zero umask the queue gets exactly the given mode. O_EXCL makes the call fail when
        // the name is already taken.
        umask(0);
        struct mq_attr attributes = QueueAttributes(messageSize);
        const mqd_t queue = mq_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, mode, &attributes);
        _exit(queue == (mqd_t)-1 ? 1 : 0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int RunAsUser(uid_t user, gid_t group, const std::vector<gid_t>& groups, const std::function<int()>& body)
{
    // Flushing before the fork keeps buffered output from being printed by both processes.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // Supplementary groups and the group must be dropped while the process is still root, so
        // setuid comes last.
        if (setgroups(groups.size(), groups.data()) != 0 || setgid(group) != 0 || setuid(user) != 0) {
            _exit(255);
        }
        const int result = body();
        std::fflush(stdout);
        _exit(result);
    }
    int status = 0;
    // 255 is the code for a failed user change, so a body that returns 255 also yields -1. Only
    // the low 8 bits of the result survive: a body returning 256 reads as 0.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) {
        return -1;
    }
    return WEXITSTATUS(status);
}

struct timespec DeadlineIn(double seconds)
{
    struct timespec deadline {};
    // The mq_timed* calls take an absolute CLOCK_REALTIME time. Only whole seconds are added: 2.7
    // gives a deadline 2 s ahead.
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(seconds);
    return deadline;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    // The search resumes after the end of each match, so CountOf("aaaa", "aa") is 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A last line without a line end still counts, and a final newline adds no empty line.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    // A file that cannot be opened yields "".
    contents << in.rdbuf();
    return contents.str();
}

void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // This single check catches both a failed open and a failed write.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool FileExists(const std::string& path)
{
    struct stat info {};
    // stat follows symbolic links, so a dangling link, or any path stat cannot reach, reads as
    // absent.
    return stat(path.c_str(), &info) == 0;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::pair<std::string, std::string>>& env, int standardOutput,
                           const std::string& workingDirectory)
{
    static std::atomic<int> counter{0};
    const char* base = std::getenv("TMPDIR");
    m_outputPath = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sgtest_child_" +
                   std::to_string(getpid()) + "_" + std::to_string(counter++) + ".log";

    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);

    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry(*e);
        bool overridden = false;
        for (const auto& kv : env) {
            // The "=" in the comparison keeps a variable such as "TZX" from being taken for "TZ".
            // Every inherited variable named in env is dropped, and then env is appended.
            if (entry.compare(0, kv.first.size() + 1, kv.first + "=") == 0) {
                overridden = true;
            }
        }
        if (!overridden) {
            envStrings.push_back(entry);
        }
    }
    for (const auto& kv : env) {
        envStrings.push_back(kv.first + "=" + kv.second);
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standardOutput >= 0) {
        posix_spawn_file_actions_adddup2(&actions, standardOutput, STDOUT_FILENO);
        // File actions run in order. Standard output first takes the given descriptor, and the log
        // then receives only standard error.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outputPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Standard error is duplicated from the already opened log, so both streams share one file
        // offset and interleave in order.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    }
    // The child starts with no blocked signals and default dispositions, so
    // that a test harness that blocks signals does not leak into it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &empty);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn does not search PATH, so program must be a path.
    int rc = posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
    }
}

ChildProcess::~ChildProcess()
{
    if (!m_reaped && m_pid > 0) {
        // Without the blocking waitpid after the kill, the child would remain a zombie.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    ::unlink(m_outputPath.c_str());
}

void ChildProcess::signal(int signo) const
{
    // No signal is sent after reaping, because the pid may by then belong to another process.
    if (!m_reaped) {
        kill(m_pid, signo);
    }
}

bool ChildProcess::wait(double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (!m_reaped) {
        int status = 0;
        // Polls every 5 ms with WNOHANG. A child killed by SIGKILL (9) gets status 137. Once the
        // child is reaped, every later call returns true at once.
        pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_reaped = true;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool ChildProcess::running()
{
    // A timeout of 0 makes a single check, which reaps the child if it has ended.
    return !wait(0);
}

std::string ChildProcess::output() const
{
    return ReadFile(m_outputPath);
}

bool ChildProcess::waitForOutput(const std::string& text, double timeoutSeconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    // Rereads the whole log on each 5 ms poll.
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
