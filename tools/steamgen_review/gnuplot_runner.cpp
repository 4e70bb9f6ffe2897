/*
 * Runs gnuplot through fork and execvp, with a close-on-exec pipe telling the parent whether the
 * exec happened. A successful exec closes the write end unwritten, so the parent reads
 * end-of-file. A failure in chdir, open, dup2 or exec writes the child's errno instead. The parent
 * then reaps the child and, when gnuplot ran, returns the start of the log that its output went
 * to.
 */
#include "tools/steamgen_review/gnuplot_runner.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Created in the work folder and truncated on each run, so the log holds only this run's messages.
const char* const kLogName = "gnuplot.log";
// gnuplot's messages can be long: the first lines say what went wrong.
constexpr std::size_t kOutputShown = 2000;

// In the child after fork: only async-signal-safe calls until exec. A
// failure is sent to the parent through the close-on-exec pipe as errno.
[[noreturn]] void StartChild(const std::string& workFolder, const std::string& scriptName, int reportFd)
{
    int error = 0;
    if (chdir(workFolder.c_str()) != 0) {
        error = errno;
    } else {
        // The originals close at exec, while the dup2 copies on descriptors 0 to 2 do not inherit
        // close-on-exec and stay open for gnuplot.
        const int log = open(kLogName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || nothing < 0 || dup2(nothing, STDIN_FILENO) < 0 || dup2(log, STDOUT_FILENO) < 0 ||
            dup2(log, STDERR_FILENO) < 0) {
            error = errno;
        } else {
            char program[] = "gnuplot";
            char* const argv[] = {program, const_cast<char*>(scriptName.c_str()), nullptr};
            execvp(program, argv);
            error = errno;
        }
    }
    // _exit skips exit handlers and does not flush stdio buffers copied from the parent.
    ssize_t ignored = write(reportFd, &error, sizeof(error));
    (void)ignored;
    _exit(127);
}

}  // namespace

GnuplotResult RunGnuplot(const std::string& workFolder, const std::string& scriptName)
{
    GnuplotResult result;
    int report[2];
    // O_CLOEXEC on both ends lets a successful exec close the child's write end.
    if (pipe2(report, O_CLOEXEC) != 0) {
        result.output = std::string("cannot start gnuplot: pipe: ") + std::strerror(errno);
        return result;
    }
    const pid_t child = fork();
    if (child < 0) {
        result.output = std::string("cannot start gnuplot: fork: ") + std::strerror(errno);
        close(report[0]);
        close(report[1]);
        return result;
    }
    if (child == 0) {
        close(report[0]);
        StartChild(workFolder, scriptName, report[1]);
    }
    // The parent must close its own write end, or the read below would never see end-of-file.
    close(report[1]);
    int childError = 0;
    ssize_t got;
    // Reading 0 bytes means the exec succeeded; a full int means the child reported an error.
    do {
        got = read(report[0], &childError, sizeof(childError));
    } while (got < 0 && errno == EINTR);
    close(report[0]);

    int status = 0;
    // Reaps the child even after an exec failure, so no zombie is left.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof(childError))) {
        // ENOENT from execvp means no gnuplot was found on PATH.
        result.output = childError == ENOENT ? std::string("gnuplot is not installed (Debian package gnuplot-nox)")
                                             : std::string("cannot start gnuplot: ") + std::strerror(childError);
        return result;
    }
    result.found = true;
    // A signal maps as a shell does it: SIGKILL (9) gives 137.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream log(workFolder + "/" + kLogName);
    std::ostringstream text;
    text << log.rdbuf();
    // A missing log gives empty text; anything beyond 2000 bytes is dropped.
    result.output = text.str().substr(0, kOutputShown);
    return result;
}
