// The signal-and-kill soak of the real programs (scripts/soak.sh runs it):
// thousands of runs, each a chain of service lives on one output folder and
// one plant day, as a service manager with Restart=always gives them. Each
// life replays a short archive slice through input_player -> steamgen_service
// -> output_drain or output_recorder (queues of its own, TZ=UTC) and ends
// by SIGTERM, SIGINT or SIGKILL at a random moment after the service said it
// was ready (sd_notify), some by a burst of signals, some while the output
// queue is full (no consumer, or a stopped one), some by SIGTERM with a
// SIGKILL close behind, as systemd escalates; the last life of a run may
// instead end by the end of its input stream (steamgen_queues produce), by
// an implausible reading (a hot leg at 500 degC: the service ends itself with
// status 1, a new one is started on the same queues and must be heard by the
// same player and recorder), or replay a slice with one record stamped years
// ahead (to its end: the record costs itself only and names no file).
//
// After every life:
// - the exit status is the designed one: 1 after SIGTERM/SIGINT, killed by
//   signal 9 after SIGKILL, 0 at the end of the stream (for the player and
//   the consumer, too; the service's 255 when its last step was a failed
//   preparation, which sends nothing); the service ends within a time limit (no hang); at
//   the end of the stream the programs leave no queue of the run, after a
//   stop none comes back once the run has removed them;
// - nothing of an earlier life is lost: every file the folder held before
//   holds its bytes still, under its name or as "<name>.runN" (a day's run
//   log is continued: its earlier bytes begin it);
// - the files the life wrote: after SIGTERM/SIGINT or the end of the stream
//   every plot file is finished (END, the path of a plot file of that day or
//   a later one, then only MISSING lines) and reads back whole, every report
//   is the final one and whole, every data file decodes whole, and no ".tmp"
//   of this life is left; after SIGKILL the plot file has no torn block but
//   in its last plot moment (the one write the kill may cut short), the
//   report is the day's opening (empty), a whole hourly snapshot or a whole
//   final report, the data file decodes whole, and with output_recorder the
//   snapshot is at most an hour older than the last result that came out
//   (a day the module began in the last result's hour has none yet);
// - the results go on as if the service had never stopped: one module in
//   this process is fed every record the lives since the last cold start
//   computed (the RUN line a life adds to the day's run log says whether it
//   started cold or resumed, and up to which record of an earlier life the
//   state and record log it took went; a life that ended in order computed
//   up to the last record of the state it left), and every result the life
//   sent (with output_recorder) is that module's, bit for bit; after SIGTERM,
//   SIGINT or the end of the stream the day's files are that module's too
//   (the folder named in the plot trailers aside); the run logs hold whole
//   lines of known kinds and only grow. Every life's player asks for the
//   initial values file at its first record, so a resumed life takes its
//   references anew from the live record, as designed, and so does the
//   module it is checked against.
//
// It prints "N runs, M problems", and per failing run its seed and its
// problems; the run's folder (archive slices, files, every program's console)
// is kept. A run's choices follow from its seed alone (--seed S --runs 1 does
// that run again); the moment a signal meets the programs is timing.
//
// Usage: soak_runner --bin DIR [--runs N] [--seed S] [--jobs J] [--work DIR] [--keep]

#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/kelvo_output.h"
#include "service/report/report_manager.h"
#include "service/report/state_store.h"
#include "service/steamgen/steamgen_module.h"
#include "service/steamgen/steamgen_saved_state.h"
#include "support/service_life.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/archive_synth/archive_writer.h"
#include "tools/archive_synth/plant_story.h"
#include "tools/output_recorder/result_csv.h"
#include "tools/steamgen_review/data_file_reader.h"
#include "tools/steamgen_review/plot_file_reader.h"
#include "tools/steamgen_review/report_file_reader.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr double kStopLimitSeconds = 20.0;  // a stopped service that takes longer hangs
constexpr double kRunLimitSeconds = 60.0;   // a life that ends by its stream
constexpr int kSliceRecords = 150;
const char* const kTitle = "Отчет модуля перемещений:\n";
const char* const kInterim = "Промежуточный отчет по состоянию на ";

struct Settings {
    std::string bin;
    std::string work;
    uint64_t seed = 1;
    long runs = 100;
    int jobs = 1;
    bool keep = false;  // keep every run's folder, not only a failing one's
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// ---------------------------------------------------------------------------
// Archive slices: the plant story at a record every 10 or 60 s, cut into
// slices of kSliceRecords records from a whole hour of day 1 or 2, written
// once per process as archive folders the player replays.

class Slices {
public:
    explicit Slices(std::string folder) : m_folder(std::move(folder)) {}

    struct Slice {
        std::string folder;
        std::vector<int64_t> times;
        // As input_player sends them (the first asks for steamgen_init.dat).
        std::vector<CKelvoInput> records;
    };

    // A slice with one record changed, at its index glitchAt: its hot legs at
    // 500 degC (an implausible reading), or its stamp years ahead (as one more
    // archive file whose name sorts between the slice's two halves).
    enum class Glitch { kNone, kHotLeg500, kYearsAhead };
    static constexpr int64_t kYearsAhead = 11LL * 365 * 86400;

    const Slice& get(int day, int hour, int step, Glitch glitch = Glitch::kNone, int glitchAt = 0)
    {
        std::string key = std::to_string(day) + "_" + std::to_string(hour) + "_" + std::to_string(step);
        if (glitch != Glitch::kNone) {
            key += (glitch == Glitch::kHotLeg500 ? "_hot" : "_ahead") + std::to_string(glitchAt);
        }
        auto found = m_slices.find(key);
        if (found != m_slices.end()) {
            return found->second;
        }
        const std::vector<CSynthStep>& story = steps(step);
        Slice slice;
        slice.folder = m_folder + "/slice_" + key;
        std::vector<CSynthStep> records;
        for (const CSynthStep& record : story) {
            const int recordDay = static_cast<int>(record.timeStamp / 86400 - story.front().timeStamp / 86400);
            if (recordDay * 86400 + record.secondOfDay < day * 86400 + hour * 3600) {
                continue;
            }
            if (records.size() == static_cast<std::size_t>(kSliceRecords)) {
                break;
            }
            records.push_back(record);
        }
        // Two records in a row at 500 degC, complete (the story has hours of
        // lost readings): the first one computed ends the service (when the
        // first is the one the service prepares on, the second is computed).
        // The record after them is complete, too, so that the restarted
        // service prepares on one of the two and then computes and sends.
        for (int at = glitchAt; glitch == Glitch::kHotLeg500 && at < glitchAt + 3; ++at) {
            double* values = records.at(static_cast<std::size_t>(at)).values;
            for (int channel = 0; channel < kChannelCount; ++channel) {
                if (channel >= kHotLegChannelStart && channel < kPressureChannel && at < glitchAt + 2) {
                    values[channel] = 500.0;
                } else if (std::isnan(values[channel])) {
                    values[channel] = channel >= kColdLegChannelStart    ? 250.0
                                      : channel >= kPumpGaugeChannelStart ? 0.0
                                      : channel == kPressureChannel       ? 160.0
                                      : channel >= kHotLegChannelStart    ? 280.0
                                                                          : 100.0;
                }
            }
        }
        if (glitch != Glitch::kYearsAhead) {
            write(slice.folder, records, 0, records.size(), "");
        } else {
            // Files replay in name order: "qrm2_a..." (the records before it),
            // "qrm2_b..." (the one ahead), "qrm2_c..." (the rest).
            const std::size_t at = static_cast<std::size_t>(glitchAt);
            CSynthStep ahead = records.at(at);
            ahead.timeStamp += kYearsAhead;
            ahead.date = CivilDateOf(ahead.timeStamp);
            write(slice.folder, records, 0, at, "a");
            write(slice.folder, {ahead}, 0, 1, "b");
            write(slice.folder, records, at + 1, records.size(), "c");
            records[at] = ahead;
        }
        for (const CSynthStep& record : records) {
            slice.times.push_back(record.timeStamp);
        }
        std::string error;
        slice.records = ReadArchiveRecords(slice.folder, error);
        if (slice.records.size() != slice.times.size()) {
            std::fprintf(stderr, "soak_runner: the slice %s reads back as %zu records\n", slice.folder.c_str(),
                         slice.records.size());
            std::exit(1);
        }
        return m_slices.emplace(key, slice).first->second;
    }

private:
    static CCivilDate CivilDateOf(int64_t seconds)
    {
        const time_t time = static_cast<time_t>(seconds);
        struct tm utc {};
        gmtime_r(&time, &utc);
        CCivilDate date;
        date.year = utc.tm_year + 1900;
        date.month = utc.tm_mon + 1;
        date.day = utc.tm_mday;
        return date;
    }

    // Writes records [from, to) as archive files into folder; with a mark the
    // files are renamed "qrm2_<mark>_<date>", so that they sort as marked.
    static void write(const std::string& folder, const std::vector<CSynthStep>& records, std::size_t from,
                      std::size_t to, const std::string& mark)
    {
        const std::string target = mark.empty() ? folder : folder + "/part_" + mark;
        {
            CArchiveWriter writer(target);
            for (std::size_t i = from; i < to; ++i) {
                writer.write(records[i]);
            }
            if (!writer.finish()) {
                std::fprintf(stderr, "soak_runner: %s\n", writer.error().c_str());
                std::exit(1);
            }
        }
        if (mark.empty()) {
            return;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(target)) {
            const std::string name = entry.path().filename().string();
            fs::rename(entry.path(), folder + "/qrm2_" + mark + name.substr(4));
        }
        fs::remove(target);
    }

    const std::vector<CSynthStep>& steps(int step)
    {
        std::vector<CSynthStep>& story = m_stories[step];
        if (story.empty()) {
            CSynthSettings settings;
            settings.step = step;
            CArchiveSynthesizer synthesizer(*find_plant_story("plant"), settings);
            CSynthStep record;
            while (synthesizer.next(record)) {
                story.push_back(record);
            }
        }
        return story;
    }

    std::string m_folder;
    std::map<int, std::vector<CSynthStep>> m_stories;
    std::map<std::string, Slice> m_slices;
};

// ---------------------------------------------------------------------------
// Programs

class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::string>& environment, const std::string& directory, const std::string& log)
    {
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(&word[0]);
        }
        argv.push_back(nullptr);
        // The run's variables replace the runner's own of the same name.
        std::vector<std::string> variables = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('=') + 1);
            bool replaced = false;
            for (const std::string& own : environment) {
                replaced = replaced || own.compare(0, name.size(), name) == 0;
            }
            if (!replaced) {
                variables.push_back(variable);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(&variable[0]);
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
            // As a shell reports a program it cannot run.
            m_pid = -1;
            m_reaped = true;
            m_status = 127 << 8;
        }
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }

    ~Process()
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }
    void signal(int number) const
    {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, number);
        }
    }
    // True when it ended within the time; status() is then the wait status.
    bool wait(double seconds)
    {
        if (m_reaped) {
            return true;
        }
        const double end = Now() + seconds;
        for (;;) {
            const pid_t done = waitpid(m_pid, &m_status, WNOHANG);
            if (done == m_pid) {
                m_reaped = true;
                return true;
            }
            if (Now() >= end) {
                return false;
            }
            SleepSeconds(0.001);
        }
    }
    void stop()
    {
        signal(SIGKILL);
        wait(kStopLimitSeconds);
    }
    int status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = 0;
};

// Whether the service's last step before the end of its input sent nothing:
// the last line before the receive failure is a failed preparation's.
bool LastStepSkipped(const std::string& serviceLog)
{
    std::istringstream lines(ReadAll(serviceLog));
    std::string line;
    std::string previous;
    while (std::getline(lines, line)) {
        if (line.rfind("Input_receiver: mq_receive failed", 0) == 0) {
            return previous.rfind("Failed to prepare ", 0) == 0;
        }
        previous = line;
    }
    return false;
}

// The lines of output_recorder's plain day files in its results folder.
std::string ResultsText(const std::string& results)
{
    std::string text;
    std::error_code code;
    for (std::filesystem::directory_iterator it(results, code), end; !code && it != end; it.increment(code)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("results_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
            text += ReadAll(it->path().string());
        }
    }
    return text;
}

// Polls the condition every 10 ms until it holds; false after seconds.
bool WaitFor(double seconds, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string StatusText(int status)
{
    if (WIFEXITED(status)) {
        return "exit " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "status " + std::to_string(status);
}

// The far end of NOTIFY_SOCKET, as systemd holds it for a Type=notify unit.
class NotifySocket {
public:
    explicit NotifySocket(const std::string& path) : m_path(path)
    {
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, m_path.c_str(), sizeof address.sun_path - 1);
        unlink(m_path.c_str());
        if (bind(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            std::perror("soak_runner: notify socket");
            std::exit(1);
        }
    }
    ~NotifySocket()
    {
        close(m_socket);
        unlink(m_path.c_str());
    }
    bool ready(double seconds)
    {
        const double end = Now() + seconds;
        while (Now() < end) {
            struct pollfd entry {};
            entry.fd = m_socket;
            entry.events = POLLIN;
            if (poll(&entry, 1, 10) > 0) {
                char message[256] = {};
                if (recv(m_socket, message, sizeof message - 1, 0) > 0 && std::strstr(message, "READY=1")) {
                    return true;
                }
            }
        }
        return false;
    }

private:
    std::string m_path;
    int m_socket;
};

bool QueueExists(const std::string& name)
{
    const mqd_t queue = mq_open(name.c_str(), O_RDONLY | O_NONBLOCK);
    if (queue == static_cast<mqd_t>(-1)) {
        return false;
    }
    mq_close(queue);
    return true;
}

// ---------------------------------------------------------------------------
// The output folder

using Files = std::map<std::string, std::string>;  // path -> bytes

Files FolderFiles(const std::string& folder)
{
    Files files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->is_regular_file()) {
            files[it->path().string()] = ReadAll(it->path().string());
        }
    }
    return files;
}

// A day's file: "qrm2_YYYY_MM_DD" then its suffix, with no ".runN" / ".tmp".
enum class Kind { kPlot, kReport, kData, kRunLog, kAside, kTemporary, kOther };

Kind KindOf(const std::string& path)
{
    if (EndsWith(path, ".tmp")) {
        return Kind::kTemporary;
    }
    if (path.find(".run") != std::string::npos) {
        return Kind::kAside;
    }
    if (EndsWith(path, ".sgplot")) {
        return Kind::kPlot;
    }
    if (EndsWith(path, "_KelvoM.kel")) {
        return Kind::kReport;
    }
    if (EndsWith(path, "_KelvoM.dat")) {
        return Kind::kData;
    }
    if (EndsWith(path, ".sgruns")) {
        return Kind::kRunLog;
    }
    return Kind::kOther;
}

// "YYYY_MM_DD" of a day's file.
std::string DayOf(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    return name.size() >= 15 ? name.substr(5, 10) : std::string();
}

// A time stamp as text in UTC, as the runs' files give it (TZ=UTC).
std::string UtcText(int64_t seconds, const char* format)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm broken {};
    gmtime_r(&time, &broken);
    char text[32];
    std::strftime(text, sizeof text, format, &broken);
    return text;
}

// The report's time text of a moment.
std::string ReportDay(int64_t seconds) { return UtcText(seconds, "%Y.%m.%d_%H:%M:%S"); }

// "YYYY_MM_DD" of the day's files of a moment.
std::string FileDay(int64_t seconds) { return UtcText(seconds, "%Y_%m_%d"); }

// A whole report: the title, all 40 extremes (4 steam generators, 2 rows, 5
// quantities); interim is set for an hourly snapshot (then its time).
bool WholeReport(const std::string& text, std::string& interim)
{
    interim.clear();
    if (text.compare(0, std::strlen(kTitle), kTitle) != 0) {
        return false;
    }
    std::string body = text;
    const std::size_t last = text.rfind(kInterim);
    if (last != std::string::npos) {
        const std::size_t end = text.find('\n', last);
        if (end == std::string::npos || end + 1 != text.size()) {
            return false;
        }
        interim = text.substr(last + std::strlen(kInterim), end - last - std::strlen(kInterim));
        body = text.substr(0, last);
    }
    const ReportFile report = ReadReportFile(body);
    if (!report.recognised || report.extremes.size() != 40 || !report.notes.empty() || !EndsWith(body, "\n")) {
        return false;
    }
    // Every value line ends with its description's unit: a cut one does not.
    std::istringstream lines(body);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "20JEA") == 0 && line.find("_XQ01 (") != std::string::npos &&
            !EndsWith(line, ", мм") && !EndsWith(line, ", рад")) {
            return false;
        }
    }
    return true;
}

struct LifeCheck {
    bool finished;  // the files were finished (SIGTERM, SIGINT, end of stream)
    std::vector<std::string>& problems;
    std::string folder;

    void problem(const std::string& text) { problems.push_back(text); }

    void earlierKept(const Files& before, const Files& after)
    {
        for (const auto& entry : before) {
            if (KindOf(entry.first) == Kind::kTemporary) {
                continue;
            }
            bool kept = false;
            if (KindOf(entry.first) == Kind::kRunLog) {
                // Continued by every life of the day, never cut.
                const auto now = after.find(entry.first);
                kept = now != after.end() && now->second.compare(0, entry.second.size(), entry.second) == 0;
            }
            for (auto it = after.lower_bound(entry.first); it != after.end() && !kept; ++it) {
                if (it->first.compare(0, entry.first.size(), entry.first) != 0) {
                    break;
                }
                const std::string rest = it->first.substr(entry.first.size());
                kept = (rest.empty() || (rest.compare(0, 4, ".run") == 0 &&
                                         rest.find_first_not_of("0123456789", 4) == std::string::npos)) &&
                       it->second == entry.second;
            }
            if (!kept) {
                problem("an earlier file lost its bytes: " + entry.first);
            }
        }
    }

    void files(const Files& before, const Files& after)
    {
        for (const auto& entry : after) {
            const std::string& path = entry.first;
            const std::string& bytes = entry.second;
            const auto earlier = before.find(path);
            const bool untouched = earlier != before.end() && earlier->second == bytes;
            switch (KindOf(path)) {
            case Kind::kPlot:
                if (!untouched) {
                    plot(path, bytes);
                }
                break;
            case Kind::kReport:
                if (!untouched) {
                    report(path, bytes);
                }
                break;
            case Kind::kData:
                if (!untouched) {
                    data(path, bytes);
                }
                break;
            case Kind::kTemporary:
                if (finished && !untouched) {
                    problem("a temporary file is left after a finished life: " + path);
                }
                break;
            case Kind::kAside:
                if (earlier == before.end() && before.count(path.substr(0, path.rfind(".run"))) == 0) {
                    problem("a file was put aside that did not exist before the life: " + path);
                }
                break;
            case Kind::kRunLog:
                if (!untouched) {
                    runLog(path, bytes);
                }
                break;
            case Kind::kOther:
                problem("a file of no known kind: " + path);
                break;
            }
        }
    }

    // A SIGKILL may cut the last plot moment's one write short (the kernel
    // stops a write to a file at a page boundary for a fatal signal): after
    // one, problems are allowed in the lines of the last moment alone (four
    // blocks of ten lines at most).
    bool onlyLastMomentTorn(const PlotFile& file, const std::string& bytes) const
    {
        if (finished || file.problems.empty()) {
            return false;
        }
        const long lines = static_cast<long>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
        for (const std::string& text : file.problems) {
            if (text.compare(0, 5, "line ") != 0 || std::atol(text.c_str() + 5) <= lines - 41) {
                return false;
            }
        }
        return true;
    }

    void plot(const std::string& path, const std::string& bytes)
    {
        if (!finished && bytes.empty()) {
            return;  // killed before its first plot moment was written
        }
        const PlotFile file = ReadPlotFile(bytes);
        if (!file.started || (!file.problems.empty() && !onlyLastMomentTorn(file, bytes))) {
            problem("a plot file does not read back whole: " + path + ": " +
                    (file.problems.empty() ? std::string("no START") : file.problems.front()));
            return;
        }
        if (finished && !file.finished) {
            problem("a plot file has no END after a finished life: " + path);
        }
        if (file.finished) {
            const std::string next = file.trailerPath;
            if (fs::path(next).parent_path() != fs::path(path).parent_path() || KindOf(next) != Kind::kPlot ||
                DayOf(next) < DayOf(path)) {
                problem("a plot file's trailer names no plot file of its day or a later one: " + path + " -> " + next);
            }
            for (const std::string& note : file.notes) {
                if (note.compare(0, 8, "MISSING;") != 0) {
                    problem("a plot file has a line besides its layout: " + path + ": " + note);
                }
            }
        }
    }

    // Whole lines of the known kinds: each was written at once.
    void runLog(const std::string& path, const std::string& bytes)
    {
        std::istringstream lines(bytes);
        for (std::string line; std::getline(lines, line);) {
            // GAP: records the record log could not give back (a kill that
            // cut an append short), named by the start that found it.
            if (line.rfind("RUN;", 0) != 0 && line.rfind("DAY;", 0) != 0 && line.rfind("WARM;", 0) != 0 &&
                line.rfind("STOP;", 0) != 0 && line.rfind("GAP;", 0) != 0) {
                problem("a run log has a line of no known kind: " + path + ": " + line);
            }
        }
        if (!bytes.empty() && bytes.back() != '\n') {
            problem("a run log ends inside a line: " + path);
        }
    }

    void report(const std::string& path, const std::string& bytes)
    {
        std::string interim;
        if (!finished && bytes.empty()) {
            return;  // the day's opening commit
        }
        if (!WholeReport(bytes, interim)) {
            problem("a report is not whole: " + path);
        } else if (finished && !interim.empty()) {
            problem("a report after a finished life is an hourly snapshot: " + path);
        }
    }

    void data(const std::string& path, const std::string& bytes)
    {
        const DataFileDecoding decoding = DecodeDataFilePartly(bytes);
        if (!decoding.complete) {
            problem("a data file does not decode whole: " + path + ": " + decoding.error);
        }
        const std::string day = DayOf(path);
        if (decoding.dateRead && day.size() == 10 &&
            decoding.file.date != day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4)) {
            problem("a data file's date is not its day's: " + path);
        }
    }
};

// ---------------------------------------------------------------------------
// Continuation: the lives as one service that never stopped

// How a life began, from the RUN line it added to the day's run log (the
// console's lines may die with a SIGKILL, the run log's are written at
// once): cold, resumed up to a record, or neither (it computed nothing).
struct LifeStart {
    bool cold = false;
    bool resumed = false;
    std::string lastRecord;  // report time of the state's last record
};

LifeStart StartOf(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    LifeStart start;
    for (const auto& entry : after) {
        if (!EndsWith(entry.first, ".sgruns")) {
            continue;
        }
        const auto earlier = before.find(entry.first);
        const std::size_t from = earlier == before.end() ? 0 : earlier->second.size();
        std::istringstream lines(entry.second.substr(std::min(from, entry.second.size())));
        for (std::string line; std::getline(lines, line);) {
            // RUN;<time>;cold;<samples> or RUN;<time>;resumed;<samples>;<last>;<gap>
            std::vector<std::string> fields;
            std::istringstream split(line);
            for (std::string field; std::getline(split, field, ';');) {
                fields.push_back(field);
            }
            // The life's first start: the services systemd starts again
            // within the life take up each other's state.
            if (fields.size() >= 3 && fields[0] == "RUN" && !start.cold && !start.resumed) {
                start.cold = fields[2] == "cold";
                start.resumed = fields[2] == "resumed" && fields.size() >= 5;
                start.lastRecord = start.resumed ? fields[4] : std::string();
            }
        }
    }
    return start;
}

// The time of the latest record the monitor's folder holds (its state, its
// record log, a first record kept before a state was read), 0 for none:
// where a life that leaves no RUN line went on from. Read from a copy, as
// the next start would read it.
int64_t LastHeldRecord(const std::string& dir)
{
    const std::string probe = dir + "/held_probe";
    fs::remove_all(probe);
    fs::create_directories(probe);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind("steamgen_state.", 0) == 0) {
            fs::copy_file(entry.path(), probe + "/" + name, error);
        }
    }
    CStateStore store(PosixFileSystem(), probe + "/steamgen_state.bin", probe + "/steamgen_state.log",
                      kSteamgenStateLayout, sizeof(CKelvoInput));
    const CStateStore::CLoaded loaded = store.load();
    int64_t last = 0;
    CSteamgenSavedState state;
    std::string problem;
    if (loaded.found && loaded.refusal.empty() && DecodeSteamgenState(loaded.body, state, problem)) {
        last = state.info.lastRecord.tv_sec;
    }
    std::vector<std::string> records = loaded.entries;
    records.insert(records.end(), loaded.received.begin(), loaded.received.end());
    for (const std::string& bytes : records) {
        CKelvoInput record;
        if (bytes.size() == sizeof record) {
            std::memcpy(&record, bytes.data(), sizeof record);
            last = std::max<int64_t>(last, record.m_TimeStamp.tv_sec);
        }
    }
    fs::remove_all(probe);
    return last;
}

// Feeds records to one module, as the service's loop does, into a folder of
// its own; results by the time stamp of their record.
class ReferenceModule {
public:
    explicit ReferenceModule(const std::string& folder) : m_folder(folder)
    {
        fs::remove_all(folder);
        fs::create_directories(folder + "/work");
        CSteamgenModule::set_PlotSecond(0);
        m_module.reset(new CSteamgenModule({folder + "/out"}, &m_clock));
        // Where the service looks for steamgen_init.dat: a folder without one.
        std::string work = folder + "/work/";
        m_module->SetInitialFilePath(work);
    }
    ~ReferenceModule() { finish(); }

    void feed(const std::vector<CKelvoInput>& records, std::map<int64_t, std::string>* results)
    {
        std::streambuf* const console = std::cout.rdbuf(m_console.rdbuf());
        for (const CKelvoInput& record : records) {
            m_clock.updateCurrentTime(record.m_TimeStamp);
            CKelvoOutput output;
            std::memcpy(&output.m_TimeStamp, &record.m_TimeStamp, sizeof output.m_TimeStamp);
            const int result = m_module->run(record, &output);
            if (result == 0 && m_prepared && results != nullptr) {
                (*results)[record.m_TimeStamp.tv_sec] =
                    ResultCsvLine(output, ResultTimeOf(record.m_TimeStamp.tv_sec));
            }
            m_prepared = m_prepared || result == 0;
        }
        std::cout.rdbuf(console);
    }
    // Ends the module in order: its files finished.
    void finish()
    {
        if (m_module) {
            std::streambuf* const console = std::cout.rdbuf(m_console.rdbuf());
            m_module->beforeStop(ServiceStop::kInterrupt);
            m_module.reset();
            std::cout.rdbuf(console);
        }
    }
    std::string out() const { return m_folder + "/out"; }

private:
    std::string m_folder;
    CReportManager m_clock;
    std::unique_ptr<CSteamgenModule> m_module;
    std::ostringstream m_console;
    bool m_prepared = false;
};

// ---------------------------------------------------------------------------
// One run

enum class Stop { kTerm, kInt, kKill, kBurst, kTermThenKill, kEndOfStream, kImplausibleReading };
enum class Consumer { kDrain, kRecorder, kNone, kStopped };

const char* StopName(Stop stop)
{
    switch (stop) {
    case Stop::kTerm: return "SIGTERM";
    case Stop::kInt: return "SIGINT";
    case Stop::kKill: return "SIGKILL";
    case Stop::kBurst: return "a burst of SIGTERM/SIGINT";
    case Stop::kTermThenKill: return "SIGTERM then SIGKILL";
    case Stop::kEndOfStream: return "the end of the stream";
    case Stop::kImplausibleReading: return "an implausible reading, then a restart";
    }
    return "";
}

const char* ConsumerName(Consumer consumer)
{
    switch (consumer) {
    case Consumer::kDrain: return "output_drain";
    case Consumer::kRecorder: return "output_recorder";
    case Consumer::kNone: return "no consumer";
    case Consumer::kStopped: return "a stopped output_drain";
    }
    return "";
}

struct Life {
    int hour;
    int step;
    Stop stop;
    Consumer consumer;
    double delay;             // seconds from readiness to the stop
    std::vector<int> burst;   // the signals of a burst
    double killAfter;         // seconds from SIGTERM to SIGKILL
    Slices::Glitch glitch = Slices::Glitch::kNone;
    int glitchAt = 0;         // index of the glitched record in the slice
};

class Run {
public:
    Run(const Settings& settings, Slices& slices, uint64_t seed, const std::string& directory)
        : m_settings(settings), m_slices(slices), m_random(seed), m_seed(seed), m_dir(directory)
    {
    }

    std::vector<std::string> go()
    {
        fs::create_directories(m_dir + "/out");
        const int day = below(2);
        const int lives = 2 + below(2);
        int hour = below(22);
        for (int k = 0; k < lives; ++k) {
            Life life;
            life.hour = hour;
            life.step = below(3) == 0 ? 10 : 60;
            const bool last = k == lives - 1;
            const int kind = below(100);
            if (last && kind < 6) {
                life.stop = Stop::kImplausibleReading;
                life.glitch = Slices::Glitch::kHotLeg500;
            } else if (last && kind < 40) {
                life.stop = Stop::kEndOfStream;
                if (kind < 12) {
                    life.glitch = Slices::Glitch::kYearsAhead;
                }
            } else if (kind < 55) {
                life.stop = Stop::kTerm;
            } else if (kind < 65) {
                life.stop = Stop::kInt;
            } else if (kind < 82) {
                life.stop = Stop::kKill;
            } else if (kind < 92) {
                life.stop = Stop::kBurst;
            } else {
                life.stop = Stop::kTermThenKill;
            }
            const int consumer = below(100);
            life.consumer = consumer < 45   ? Consumer::kDrain
                            : consumer < 75 ? Consumer::kRecorder
                            : consumer < 88 ? Consumer::kNone
                                            : Consumer::kStopped;
            if (life.stop == Stop::kEndOfStream && (life.consumer == Consumer::kNone || life.consumer == Consumer::kStopped)) {
                life.consumer = Consumer::kDrain;
            }
            // Mostly while records flow, some while the service waits.
            const int moment = below(100);
            life.delay = moment < 45 ? uniform(0.0, 0.03) : moment < 85 ? uniform(0.03, 0.15) : uniform(0.15, 0.4);
            for (int n = 2 + below(4); n > 0; --n) {
                life.burst.push_back(below(2) == 0 ? SIGTERM : SIGINT);
            }
            life.killAfter = uniform(0.0, 0.02);
            if (life.glitch != Slices::Glitch::kNone) {
                life.glitchAt = 5 + below(36);
                life.consumer = Consumer::kRecorder;
            }
            runLife(k, day, life);
            // A restart later the same day, or on it again from the same hour.
            hour = std::min(22, hour + below(3));
        }
        return m_problems;
    }

private:
    int below(int bound) { return static_cast<int>(m_random() % static_cast<uint64_t>(bound)); }
    double uniform(double from, double to)
    {
        return from + (to - from) * static_cast<double>(m_random() % 1000000) / 1000000.0;
    }

    void problem(int life, const std::string& text)
    {
        m_problems.push_back("life " + std::to_string(life + 1) + ": " + text);
    }

    std::vector<std::string> queueEnvironment(const std::string& prefix) const
    {
        return {"TZ=UTC", "STEAMGEN_INPUT_MQ=" + prefix + "_in", "STEAMGEN_OUTPUT_MQ=" + prefix + "_out"};
    }

    std::string program(const std::string& name) const { return m_settings.bin + "/" + name; }

    std::unique_ptr<Process> startConsumer(const Life& life, const std::vector<std::string>& environment,
                                           const std::string& log, const std::string& results)
    {
        if (life.consumer == Consumer::kNone) {
            return nullptr;
        }
        std::unique_ptr<Process> consumer;
        if (life.consumer == Consumer::kRecorder) {
            consumer.reset(new Process(program("output_recorder"), {results}, environment, m_dir, log));
        } else {
            consumer.reset(new Process(program("output_drain"), {}, environment, m_dir, log));
        }
        if (life.consumer == Consumer::kStopped) {
            consumer->signal(SIGSTOP);
        }
        return consumer;
    }

    void runLife(int k, int day, const Life& life)
    {
        const Slices::Slice& slice = m_slices.get(day, life.hour, life.step, life.glitch, life.glitchAt);
        const std::string prefix = "/sgsoak_" + std::to_string(getpid()) + "_" + std::to_string(m_seed) + "_" +
                                   std::to_string(k);
        const std::vector<std::string> environment = queueEnvironment(prefix);
        m_prefix = prefix;
        const std::string tag = m_dir + "/life" + std::to_string(k + 1);
        const std::string folder = m_dir + "/out";
        const std::string results = tag + "_results";
        {
            std::ofstream plan(tag + "_plan.txt");
            plan << "slice " << slice.folder << "\nstop " << StopName(life.stop) << "\nconsumer "
                 << ConsumerName(life.consumer) << "\ndelay " << life.delay << "\n";
        }
        Files before = FolderFiles(folder);
        const Files lifeBefore = before;  // before stays the last service's
        const int64_t heldBefore = LastHeldRecord(m_dir);

        bool finished = true;
        if (life.stop == Stop::kEndOfStream) {
            finished = endOfStreamLife(k, life, slice, environment, tag, results);
            if (life.glitch == Slices::Glitch::kYearsAhead) {
                yearsAheadCosts(k, slice.times.at(static_cast<std::size_t>(life.glitchAt)), life.glitchAt, tag,
                                folder);
            }
        } else if (life.stop == Stop::kImplausibleReading) {
            finished = implausibleReadingLife(k, life, slice, environment, tag, results, before);
        } else {
            finished = signalLife(k, life, slice, environment, tag, results);
        }
        // A stopped service leaves its queues, as designed (a restarted one
        // takes them over); the run removes them, and none may come back.
        for (const char* suffix : {"_in", "_out", "_in_relay", "_out_relay"}) {
            mq_unlink((prefix + suffix).c_str());
            if (QueueExists(prefix + suffix)) {
                problem(k, "a queue stays after the life: " + prefix + suffix);
            }
        }

        const Files after = FolderFiles(folder);
        std::vector<std::string> problems;
        LifeCheck check{finished, problems, folder};
        check.earlierKept(before, after);
        check.files(before, after);
        if (!finished && life.consumer == Consumer::kRecorder) {
            snapshotAge(slice, after, folder, results, problems);
        }
        for (const std::string& text : problems) {
            problem(k, text);
        }
        continuation(k, life, slice, lifeBefore, after, results, finished, heldBefore, LastHeldRecord(m_dir));
    }

    // Returns whether the service finished its files (not killed).
    bool signalLife(int k, const Life& life, const Slices::Slice& slice, const std::vector<std::string>& environment,
                    const std::string& tag, const std::string& results)
    {
        std::vector<std::string> serviceEnvironment = environment;
        const std::string notifyPath = tag + ".notify";
        NotifySocket notify(notifyPath);
        serviceEnvironment.push_back("NOTIFY_SOCKET=" + notifyPath);
        Process service(program("steamgen_service"), {m_dir + "/out"}, serviceEnvironment, m_dir,
                        tag + "_service.log");
        if (!notify.ready(kStopLimitSeconds)) {
            problem(k, "the service never said it was ready");
            service.stop();
            return false;
        }
        std::unique_ptr<Process> consumer = startConsumer(life, environment, tag + "_consumer.log", results);
        Process player(program("input_player"), {slice.folder}, environment, m_dir, tag + "_player.log");
        SleepSeconds(life.delay);

        bool mayBeKilled = false;
        int expected = 1;  // exit status, or -9 for killed by SIGKILL
        switch (life.stop) {
        case Stop::kTerm:
            service.signal(SIGTERM);
            break;
        case Stop::kInt:
            service.signal(SIGINT);
            break;
        case Stop::kKill:
            service.signal(SIGKILL);
            expected = -SIGKILL;
            break;
        case Stop::kBurst:
            for (int number : life.burst) {
                service.signal(number);
                SleepSeconds(0.0005);
            }
            break;
        case Stop::kTermThenKill:
            service.signal(SIGTERM);
            SleepSeconds(life.killAfter);
            service.signal(SIGKILL);
            mayBeKilled = true;
            break;
        case Stop::kEndOfStream:
        case Stop::kImplausibleReading:
            break;
        }
        if (!service.wait(kStopLimitSeconds)) {
            problem(k, std::string("the service hangs after ") + StopName(life.stop));
            service.stop();
            return false;
        }
        const int status = service.status();
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool exitedOne = WIFEXITED(status) && WEXITSTATUS(status) == 1;
        if ((expected == 1 && !exitedOne && !(mayBeKilled && killed)) || (expected == -SIGKILL && !killed)) {
            problem(k, std::string("the service ended with ") + StatusText(status) + " after " + StopName(life.stop));
        }

        player.stop();
        if (consumer) {
            if (life.consumer == Consumer::kRecorder) {
                // Whatever it received goes into its file.
                consumer->signal(SIGTERM);
                if (!consumer->wait(kStopLimitSeconds)) {
                    problem(k, "output_recorder hangs after SIGTERM");
                }
            }
            consumer->stop();
        }
        return !killed;
    }

    bool endOfStreamLife(int k, const Life& life, const Slices::Slice& slice,
                         const std::vector<std::string>& environment, const std::string& tag,
                         const std::string& results)
    {
        Process create(program("steamgen_queues"), {"create"}, environment, m_dir, tag + "_queues.log");
        if (!create.wait(kStopLimitSeconds) || create.status() != 0) {
            problem(k, "steamgen_queues create failed");
            return false;
        }
        std::unique_ptr<Process> consumer = startConsumer(life, environment, tag + "_consumer.log", results);
        Process service(program("steamgen_queues"),
                        {"produce", "output", "--", program("steamgen_service"), m_dir + "/out"}, environment, m_dir,
                        tag + "_service.log");
        Process player(program("steamgen_queues"), {"produce", "input", "--", program("input_player"), slice.folder},
                       environment, m_dir, tag + "_player.log");
        const struct {
            Process* process;
            const char* name;
        } programs[] = {{&player, "the player"}, {&service, "the service"}, {consumer.get(), "the consumer"}};
        bool finished = true;
        for (const auto& entry : programs) {
            if (!entry.process->wait(kRunLimitSeconds)) {
                problem(k, std::string(entry.name) + " hangs at the end of the stream");
                finished = false;
                continue;
            }
            const int status = entry.process->status();
            // The service ends with its last step's result: 255 when that
            // step sent nothing (a preparation that found NaN readings).
            const bool skippedLastStep = entry.process == &service && WIFEXITED(status) &&
                                         WEXITSTATUS(status) == 255 && LastStepSkipped(tag + "_service.log");
            if (status != 0 && !skippedLastStep) {
                problem(k, std::string(entry.name) + " ended with " + StatusText(status));
            }
        }
        // The programs leave the run's queues to the tool that made them (the
        // relays remove their own); after its remove none is left.
        for (const char* suffix : {"_in", "_out"}) {
            if (!QueueExists(m_prefix + suffix)) {
                problem(k, std::string("a program removed a queue it did not make: ") + m_prefix + suffix);
            }
        }
        Process remove(program("steamgen_queues"), {"remove"}, environment, m_dir, tag + "_queues.log");
        remove.wait(kStopLimitSeconds);
        for (const char* suffix : {"_in", "_out", "_in_relay", "_out_relay"}) {
            if (QueueExists(m_prefix + suffix)) {
                problem(k, std::string("a queue stays after the end of the stream: ") + m_prefix + suffix);
            }
        }
        return finished;
    }

    // A record stamped years ahead in a stream replayed to its end, after the
    // service prepared (each record before prints one "Failed to prepare"
    // line; a record the service prepares on has no neighbours to be judged
    // by and opens its day's files): said on the console, and no file names
    // its day.
    void yearsAheadCosts(int k, int64_t ahead, int aheadAt, const std::string& tag, const std::string& folder)
    {
        const std::string log = ReadAll(tag + "_service.log");
        int unprepared = 0;
        for (std::size_t at = log.find("Failed to prepare"); at != std::string::npos;
             at = log.find("Failed to prepare", at + 1)) {
            ++unprepared;
        }
        if (unprepared >= aheadAt) {
            return;
        }
        if (log.find(" is far ahead of the day in progress ") == std::string::npos) {
            problem(k, "the record stamped years ahead was not said on the console");
        }
        const std::string year = "qrm2_" + FileDay(ahead).substr(0, 4);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(year, 0) == 0) {
                problem(k, "a file names the day of the record stamped years ahead: " + entry.path().string());
            }
        }
    }

    // The service ends itself at an implausible reading (status 1 by
    // design); the queues keep their names, and a service started again on
    // them is heard by the same player and the same recorder, which never
    // stopped. The first service's files are checked as a finished life's,
    // then before becomes the folder as the second one found it.
    bool implausibleReadingLife(int k, const Life& life, const Slices::Slice& slice,
                                const std::vector<std::string>& environment, const std::string& tag,
                                const std::string& results, Files& before)
    {
        Process create(program("steamgen_queues"), {"create"}, environment, m_dir, tag + "_queues.log");
        if (!create.wait(kStopLimitSeconds) || create.status() != 0) {
            problem(k, "steamgen_queues create failed");
            return false;
        }
        std::unique_ptr<Process> recorder = startConsumer(life, environment, tag + "_consumer.log", results);
        std::vector<std::string> serviceEnvironment = environment;
        const std::string notifyPath = tag + ".notify";
        NotifySocket notify(notifyPath);
        serviceEnvironment.push_back("NOTIFY_SOCKET=" + notifyPath);
        bool finished = true;
        {
            Process first(program("steamgen_service"), {m_dir + "/out"}, serviceEnvironment, m_dir,
                          tag + "_service.log");
            if (!notify.ready(kStopLimitSeconds)) {
                problem(k, "the service never said it was ready");
                first.stop();
                return false;
            }
            Process player(program("input_player"), {slice.folder}, environment, m_dir, tag + "_player.log");
            if (!first.wait(kRunLimitSeconds)) {
                problem(k, "the service did not end at the implausible reading");
                first.stop();
                return false;
            }
            if (!WIFEXITED(first.status()) || WEXITSTATUS(first.status()) != 1) {
                problem(k, "the service ended with " + StatusText(first.status()) + " at the implausible reading");
            }
            for (const char* suffix : {"_in", "_out"}) {
                if (!QueueExists(m_prefix + suffix)) {
                    problem(k, std::string("the queue name went with the service: ") + m_prefix + suffix);
                }
            }
            const std::string folder = m_dir + "/out";
            const Files afterFirst = FolderFiles(folder);
            std::vector<std::string> problems;
            LifeCheck check{true, problems, folder};
            check.earlierKept(before, afterFirst);
            check.files(before, afterFirst);
            for (const std::string& text : problems) {
                problem(k, "the service that ended at the implausible reading: " + text);
            }
            before = afterFirst;

            // systemd starts it again on the same queues. A service that took
            // up the state of the one before computes the next record as that
            // one would have: the second implausible reading ends it again.
            // Each reading ends one life, never more: a third start is heard.
            const int64_t glitched = slice.times.at(static_cast<std::size_t>(life.glitchAt));
            const auto heard = [&] {
                std::istringstream lines(ResultsText(results));
                for (std::string line; std::getline(lines, line);) {
                    if (std::strtoll(line.c_str(), nullptr, 10) > glitched) {
                        return true;
                    }
                }
                return false;
            };
            std::unique_ptr<Process> second;
            for (int start = 1;; ++start) {
                second.reset(new Process(program("steamgen_service"), {m_dir + "/out"}, serviceEnvironment, m_dir,
                                         tag + "_restarted" + (start > 1 ? std::to_string(start) : "") + ".log"));
                if (!notify.ready(kStopLimitSeconds)) {
                    problem(k, "the restarted service never said it was ready");
                    second->stop();
                    return false;
                }
                bool ended = false;
                const bool wasHeard = WaitFor(kRunLimitSeconds, [&] { return heard() || (ended = second->wait(0)); });
                if (wasHeard && !ended) {
                    break;
                }
                if (!ended || start == 2 || !WIFEXITED(second->status()) || WEXITSTATUS(second->status()) != 1) {
                    problem(k, "the restarted service is not heard by the same player and recorder");
                    break;
                }
                // Ended at the second reading: its files are a finished life's.
                const Files afterRestart = FolderFiles(folder);
                LifeCheck restartCheck{true, problems, folder};
                restartCheck.earlierKept(before, afterRestart);
                restartCheck.files(before, afterRestart);
                for (const std::string& text : problems) {
                    problem(k, "the restarted service that ended at the second implausible reading: " + text);
                }
                problems.clear();
                before = afterRestart;
            }
            if (!player.wait(kRunLimitSeconds) || player.status() != 0) {
                problem(k, "the player did not replay its slice to the end through the restarted service");
                player.stop();
            }
            second->signal(SIGTERM);
            if (!second->wait(kStopLimitSeconds)) {
                problem(k, "the restarted service hangs after SIGTERM");
                second->stop();
                finished = false;
            } else if (!WIFEXITED(second->status()) || WEXITSTATUS(second->status()) != 1) {
                problem(k, "the restarted service ended with " + StatusText(second->status()) + " after SIGTERM");
            }
        }
        recorder->signal(SIGTERM);
        if (!recorder->wait(kStopLimitSeconds)) {
            problem(k, "output_recorder hangs after SIGTERM");
        }
        recorder->stop();
        Process remove(program("steamgen_queues"), {"remove"}, environment, m_dir, tag + "_queues.log");
        remove.wait(kStopLimitSeconds);
        return finished;
    }

    // After SIGKILL with output_recorder: the report of the last result's day
    // holds that day at most an hour before the last result.
    void snapshotAge(const Slices::Slice& slice, const Files& after, const std::string& folder,
                     const std::string& results, std::vector<std::string>& problems)
    {
        // A life stays within one plant day: its results are the day in
        // progress, a plain file (in UTC, as the service's day).
        std::istringstream lines(ResultsText(results));
        std::string line;
        std::vector<int64_t> resultTimes;
        while (std::getline(lines, line)) {
            if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
                resultTimes.push_back(std::strtoll(line.c_str(), nullptr, 10));
            }
        }
        if (resultTimes.empty()) {
            return;
        }
        const int64_t last = resultTimes.back();
        const std::string day = FileDay(last);
        const std::string report = folder + "/qrm2_" + day.substr(0, 7) + "/qrm2_" + day + "_KelvoM.kel";
        const auto found = after.find(report);
        if (found == after.end()) {
            problems.push_back("no report for the day of the last result: " + report);
            return;
        }
        // The hour in which the life's module began this day: it has no
        // snapshot yet. The module begins with its first completed step, the
        // preparation, which sends nothing: the record before the day's first
        // result, or that result itself at a day switch. Records whose
        // preparation failed (NaN readings) begin nothing.
        int64_t firstResult = -1;
        for (int64_t time : resultTimes) {
            if (FileDay(time) == day) {
                firstResult = time;
                break;
            }
        }
        int64_t begun = firstResult;
        const auto at = std::find(slice.times.begin(), slice.times.end(), firstResult);
        if (at != slice.times.begin() && at != slice.times.end() && FileDay(*(at - 1)) == day) {
            begun = *(at - 1);
        }
        const int64_t hourStart = last - last % 3600;
        if (begun >= hourStart) {
            return;
        }
        std::string interim;
        if (!WholeReport(found->second, interim)) {
            problems.push_back("the report of the last result's day is not whole: " + report);
        } else if (!interim.empty() && interim < ReportDay(hourStart)) {
            problems.push_back("the report " + report + " is a snapshot of " + interim +
                               ", more than an hour before the last result at " + ReportDay(last));
        }
    }

    // The records a life computed before its own: those of the lives since
    // the last cold start, as far as their state went.
    struct Chain {
        const Slices::Slice* slice = nullptr;
        std::vector<CKelvoInput> before;
        bool known = false;  // the life computed records (cold or resumed)
        // before is known: the life said how it began, or it left no RUN
        // line but the folder showed what it went on from. A later life may
        // take up the records such a life received (the first one is kept
        // before anything is read, the rest are logged).
        bool traced = false;
    };

    // The records up to the one of time held, as the latest traced life
    // that received it had them. False when no traced life received it.
    bool recordsUpTo(int64_t held, std::vector<CKelvoInput>& before) const
    {
        for (auto earlier = m_chains.rbegin(); earlier != m_chains.rend(); ++earlier) {
            if (!earlier->traced) {
                continue;
            }
            const std::vector<CKelvoInput>& records = earlier->slice->records;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (records[i].m_TimeStamp.tv_sec == held) {
                    before = earlier->before;
                    before.insert(before.end(), records.begin(), records.begin() + static_cast<long>(i) + 1);
                    return true;
                }
            }
        }
        return false;
    }

    // The life's results and, after an orderly end, its day's files against
    // one module fed the whole chain.
    void continuation(int k, const Life& life, const Slices::Slice& slice, const Files& before, const Files& after,
                      const std::string& results, bool finished, int64_t heldBefore, int64_t heldAfter)
    {
        const LifeStart start = StartOf(before, after);
        Chain chain;
        chain.slice = &slice;
        if (start.resumed) {
            // The state went up to a record of an earlier life's slice.
            int64_t last = 0;
            for (const Chain& earlier : m_chains) {
                for (const CKelvoInput& record : earlier.slice->records) {
                    if (ReportDay(record.m_TimeStamp.tv_sec) == start.lastRecord) {
                        last = record.m_TimeStamp.tv_sec;
                    }
                }
            }
            if (last == 0 || !recordsUpTo(last, chain.before)) {
                problem(k, "the life resumed from a state of " + start.lastRecord + ", no record an earlier life got");
                m_chains.push_back(chain);
                return;
            }
        }
        chain.known = start.cold || start.resumed;
        if (chain.known) {
            chain.traced = true;
        } else {
            // No RUN line: the life died in its start. If it kept a record,
            // what it received went on from what the folder held, or from
            // nothing when its start would have begun cold.
            const int64_t first = slice.records.front().m_TimeStamp.tv_sec;
            const bool cold = heldBefore == 0 || first <= heldBefore ||
                              first - heldBefore > static_cast<int64_t>(CSteamgenModule::kResumeReach);
            chain.traced = heldAfter != heldBefore && (cold || recordsUpTo(heldBefore, chain.before));
        }
        m_chains.push_back(chain);
        if (!chain.known) {
            return;
        }
        const bool recorded = life.consumer == Consumer::kRecorder;
        if (!recorded && !finished) {
            return;
        }
        // A life that ended in order computed its records up to the last
        // one the folder holds (a killed one's results show how far it
        // came).
        std::size_t computed = slice.records.size();
        if (finished && !lastComputed(slice, heldAfter, computed)) {
            problem(k, "the state the life left names no record of its slice");
            return;
        }
        ReferenceModule reference(m_dir + "/reference");
        // The result of the last record taken up may come again: the life
        // cannot know that the one before sent it.
        std::map<int64_t, std::string> taken;
        reference.feed(chain.before, &taken);
        std::map<int64_t, std::string> expected;
        if (!taken.empty() && !chain.before.empty() &&
            taken.rbegin()->first == chain.before.back().m_TimeStamp.tv_sec) {
            expected.insert(*taken.rbegin());
        }
        reference.feed(std::vector<CKelvoInput>(slice.records.begin(), slice.records.begin() + static_cast<long>(computed)),
                       &expected);
        reference.finish();
        if (recorded) {
            std::istringstream lines(ResultsText(results));
            for (std::string line; std::getline(lines, line);) {
                if (line.empty() || line[0] < '0' || line[0] > '9') {
                    continue;
                }
                const auto found = expected.find(std::strtoll(line.c_str(), nullptr, 10));
                if (found == expected.end() || found->second != line) {
                    problem(k, "a result differs from the uninterrupted one's: " + line.substr(0, 40));
                    break;
                }
            }
        }
        if (finished) {
            sameDayFiles(k, reference.out());
        }
    }

    // How many records of the slice the life computed: up to the last record
    // the folder holds after its orderly end (the state, or its log when the
    // stop could not send its last result and so wrote no state).
    static bool lastComputed(const Slices::Slice& slice, int64_t held, std::size_t& computed)
    {
        for (std::size_t i = 0; i < slice.records.size(); ++i) {
            if (slice.records[i].m_TimeStamp.tv_sec == held) {
                computed = i + 1;
                return true;
            }
        }
        return false;
    }

    // The current day's files of the folder are the reference's, but for the
    // folder its plot trailers name.
    void sameDayFiles(int k, const std::string& referenceFolder)
    {
        const std::string folder = m_dir + "/out";
        for (const auto& entry : FolderFiles(referenceFolder)) {
            const Kind kind = KindOf(entry.first);
            if (kind != Kind::kPlot && kind != Kind::kReport && kind != Kind::kData) {
                continue;
            }
            const std::string path = folder + entry.first.substr(referenceFolder.size());
            std::string expected = entry.second;
            for (std::size_t at = 0; (at = expected.find(referenceFolder + "/", at)) != std::string::npos;) {
                expected.replace(at, referenceFolder.size(), folder);
                at += folder.size();
            }
            if (ReadAll(path) != expected) {
                problem(k, "a day's file differs from the uninterrupted one's: " + path);
            }
        }
    }

    const Settings& m_settings;
    Slices& m_slices;
    std::mt19937_64 m_random;
    uint64_t m_seed;
    std::string m_dir;
    std::string m_prefix;
    std::vector<std::string> m_problems;
    std::vector<Chain> m_chains;
};

// ---------------------------------------------------------------------------

int Usage()
{
    std::fprintf(stderr, "usage: soak_runner --bin DIR [--runs N] [--seed S] [--jobs J] [--work DIR] [--keep]\n");
    return 2;
}

// Runs the runs of one job (every jobs-th from first), reporting one line a
// run on out: "ok SEED" or "problem SEED <text>" per problem.
void Job(const Settings& settings, int first, FILE* out)
{
    Slices slices(settings.work + "/slices_" + std::to_string(getpid()));
    for (long i = first; i < settings.runs; i += settings.jobs) {
        const uint64_t seed = settings.seed + static_cast<uint64_t>(i);
        const std::string dir = settings.work + "/run_" + std::to_string(seed);
        std::vector<std::string> problems;
        {
            Run run(settings, slices, seed, dir);
            problems = run.go();
        }
        if (problems.empty()) {
            if (!settings.keep) {
                fs::remove_all(dir);
            }
            std::fprintf(out, "ok %llu\n", static_cast<unsigned long long>(seed));
        }
        for (const std::string& text : problems) {
            std::fprintf(out, "problem %llu %s\n", static_cast<unsigned long long>(seed), text.c_str());
        }
        std::fflush(out);
    }
    fs::remove_all(settings.work + "/slices_" + std::to_string(getpid()));
}

}  // namespace

int main(int argc, char** argv)
{
    // The module that stands for the uninterrupted service counts the day as
    // the service does (TZ=UTC).
    setenv("TZ", "UTC", 1);
    tzset();
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--keep") {
            settings.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[++i];
        if (option == "--bin") {
            settings.bin = value;
        } else if (option == "--runs") {
            settings.runs = std::atol(value.c_str());
        } else if (option == "--seed") {
            settings.seed = std::strtoull(value.c_str(), nullptr, 10);
        } else if (option == "--jobs") {
            settings.jobs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--work") {
            settings.work = value;
        } else {
            return Usage();
        }
    }
    if (settings.bin.empty()) {
        return Usage();
    }
    // The programs run in their run's folder.
    settings.bin = fs::absolute(settings.bin).string();
    if (settings.work.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/steamgen_soak_XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("soak_runner: mkdtemp");
            return 1;
        }
        settings.work = pattern;
    }
    fs::create_directories(settings.work);
    signal(SIGPIPE, SIG_IGN);

    const double start = Now();
    std::vector<pid_t> jobs;
    std::vector<FILE*> reports;
    for (int j = 0; j < settings.jobs; ++j) {
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            std::perror("soak_runner: pipe");
            return 1;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(pipeEnds[0]);
            FILE* out = fdopen(pipeEnds[1], "w");
            Job(settings, j, out);
            std::fclose(out);
            _exit(0);
        }
        close(pipeEnds[1]);
        jobs.push_back(pid);
        reports.push_back(fdopen(pipeEnds[0], "r"));
    }

    // Lines from every job as they come.
    long done = 0;
    long problems = 0;
    std::map<unsigned long long, std::vector<std::string>> failing;
    std::vector<struct pollfd> entries;
    for (FILE* report : reports) {
        entries.push_back({fileno(report), POLLIN, 0});
    }
    std::size_t open = reports.size();
    std::vector<std::string> pending(reports.size());
    while (open > 0) {
        if (poll(entries.data(), entries.size(), -1) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t j = 0; j < entries.size(); ++j) {
            if (entries[j].fd < 0 || (entries[j].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t size = read(entries[j].fd, buffer, sizeof buffer);
            if (size <= 0) {
                entries[j].fd = -1;
                --open;
                continue;
            }
            pending[j].append(buffer, static_cast<std::size_t>(size));
            std::size_t feed;
            while ((feed = pending[j].find('\n')) != std::string::npos) {
                const std::string line = pending[j].substr(0, feed);
                pending[j].erase(0, feed + 1);
                const unsigned long long seed = std::strtoull(line.c_str() + line.find(' ') + 1, nullptr, 10);
                if (line.compare(0, 3, "ok ") == 0) {
                    ++done;
                } else {
                    if (failing[seed].empty()) {
                        ++done;
                    }
                    ++problems;
                    failing[seed].push_back(line.substr(line.find(' ', 8) + 1));
                    std::printf("seed %llu: %s\n", seed, failing[seed].back().c_str());
                    std::fflush(stdout);
                }
                if (done % 500 == 0 && line.compare(0, 3, "ok ") == 0) {
                    std::fprintf(stderr, "soak_runner: %ld runs, %ld problems, %.0f s\n", done, problems, Now() - start);
                }
            }
        }
    }
    for (pid_t pid : jobs) {
        waitpid(pid, nullptr, 0);
    }
    for (const auto& entry : failing) {
        std::printf("failing run: seed %llu (kept in %s/run_%llu)\n", entry.first, settings.work.c_str(), entry.first);
    }
    std::printf("%ld runs, %ld problems (%.0f s)\n", done, problems, Now() - start);
    if (problems == 0 && !settings.keep) {
        fs::remove_all(settings.work);
    } else {
        std::printf("folders of the runs: %s\n", settings.work.c_str());
    }
    return problems == 0 ? 0 : 1;
}
