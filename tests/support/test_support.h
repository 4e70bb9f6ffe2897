#ifndef STEAMGEN_TESTS_SUPPORT_TEST_SUPPORT_H
#define STEAMGEN_TESTS_SUPPORT_TEST_SUPPORT_H

#include <mqueue.h>
#include <sys/types.h>

#include <ctime>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Small pieces shared by the tests: unique queue names so that test runs
// never meet each other or a live service, scratch folders, environment
// overrides and child processes of the real programs.

// A name unique to this process and call, e.g. "/sgtest_in_1234_7".
std::string UniqueQueueName(const std::string& tag);

// Path of a program built into the build's bin/ folder.
std::string ProgramPath(const std::string& program);
// The path of a program on PATH (a Debian tool the tests use), or "".
std::string InstalledProgram(const std::string& program);

// A scratch folder removed with everything in it at the end of its scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Sets an environment variable for the scope, restoring the previous value.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had;
    std::string m_old;
};

// Puts the process into a time zone for the scope (TZ + tzset) and back.
// POSIX zone strings need no zone database: "MSK-3" is three hours east of
// UTC, "NST3:30" three and a half hours west.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    struct TzsetOnExit {
        ~TzsetOnExit();
    };
    TzsetOnExit m_tzset;  // destroyed after m_env has restored TZ
    ScopedEnv m_env;
};

// Sets STEAMGEN_INPUT_MQ / STEAMGEN_OUTPUT_MQ to fresh unique names for the
// scope and unlinks both names at its end.
class ScopedQueueNames {
public:
    ScopedQueueNames();
    ~ScopedQueueNames();
    const std::string& input() const { return m_input; }
    const std::string& output() const { return m_output; }

private:
    std::string m_input;
    std::string m_output;
    ScopedEnv m_inputEnv;
    ScopedEnv m_outputEnv;
};

// Polls the condition until it holds; false after timeoutSeconds. The default
// is generous: ctest runs the suites in parallel on a loaded two-core machine.
bool WaitUntil(const std::function<bool()>& condition, double timeoutSeconds = 120.0);

// True while a queue of that name exists.
bool QueueExists(const std::string& name);
// Messages waiting in the queue now.
long QueuedMessages(mqd_t queue);
// An absolute CLOCK_REALTIME deadline for mq_timedsend / mq_timedreceive.
struct timespec DeadlineIn(double seconds);

// The user a test gives a queue to when it needs another user's queue.
constexpr uid_t kNobodyUser = 65534;
// Creates a queue the way a local user could take a queue name before the
// programs start: as that user (another user than this process's needs root;
// the creating child changes its user), with exactly the given mode and
// message size. Returns false when it could not be made.
bool CreateQueueAs(uid_t user, const std::string& name, mode_t mode, long messageSize);

// Runs body in a forked child that has dropped to the user, group and
// supplementary groups given (real and effective; needs root), and returns
// the body's result, or -1 when the child could not change its user or did
// not end normally. The body must not return through gtest assertions: its
// int is the child's exit status.
int RunAsUser(uid_t user, gid_t group, const std::vector<gid_t>& groups, const std::function<int()>& body);

// How often part occurs in text (non-overlapping).
int CountOf(const std::string& text, const std::string& part);
// The lines of text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);

// A program started with arguments and extra environment variables, its
// standard output and error captured in a file. Killed (SIGKILL) and reaped
// on destruction if still running. With a standardOutput descriptor (a pipe
// end, say), standard output goes there instead and the file captures only
// standard error. With a workingDirectory it runs there: a service takes a
// lock and keeps its state in its working directory, so every test gives it
// one of its own.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& env = {}, int standardOutput = -1,
                 const std::string& workingDirectory = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    void signal(int signo) const;
    // Waits up to timeoutSeconds. Returns true when it ended; then
    // exitStatus() is the exit code, or 128 + signal for a killed process.
    bool wait(double timeoutSeconds);
    bool running();
    int exitStatus() const { return m_status; }
    std::string output() const;  // what it printed so far (stdout and stderr)
    // Waits until output() contains text; false after timeoutSeconds.
    bool waitForOutput(const std::string& text, double timeoutSeconds);

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = -1;
    std::string m_outputPath;
};

#endif
