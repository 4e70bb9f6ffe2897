// The recorder's lives: output_recorder on one folder, killed and started
// again as a service manager with Restart=always does, while results come
// day after day. Each run sends three plant days of results (a minute apart,
// TZ=UTC) over several lives; most lives end within ten minutes of a
// midnight, before or after it (by SIGKILL, or SIGTERM), often while the day
// before is still being compressed. Some lives begin with a result stamped
// ten years ahead (a glitch as a restarted recorder's first record), some
// carry one in the middle, and before some lives a stray entry (a FIFO, a
// link, another table) waits at the next day's file name.
//
// A life is killed only once every result sent to it is in a file, so that
// the check is exact: the rows recorded equal the results sent, each result
// once, every one in the file of its plant day (plain or finished), every
// glitch in a held_results_*.csv side file and in no day file, and every
// stray entry set aside untouched as "<name>.aside1". What a kill in the
// middle of a receive costs (at most the record in hand) is the recorder's
// own test.
//
// It prints "N runs, M with problems", and per failing run its seed and its
// problems; the run's folder is kept then. A run's choices follow from its
// seed alone (--seed S --runs 1 does that run again).
//
// Usage: recorder_soak [--bin DIR] [--runs N] [--seed S] [--work DIR]

#include <getopt.h>
#include <mqueue.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "records/kelvo_output.h"
#include "records/queue_definition.h"
#include "support/test_support.h"

namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kStep = 60;
constexpr int64_t kFirst = 1710417600;  // 2024-03-14 12:00 UTC
constexpr int64_t kLast = kFirst + 3 * kDay;
constexpr int64_t kGlitchAhead = 3652 * kDay;  // ten years
constexpr double kTimeout = 60;

std::string DayOf(int64_t second)
{
    const time_t time = static_cast<time_t>(second);
    struct tm parts {};
    gmtime_r(&time, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

std::string ReadWhole(const std::string& path)
{
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
        std::string text;
        gzFile file = gzopen(path.c_str(), "rb");
        if (file == nullptr) {
            return text;
        }
        char buffer[65536];
        int n = 0;
        while ((n = gzread(file, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        gzclose(file);
        return text;
    }
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Where each result of the folder is: its time_sec and the file it is in
// (a day's date, or "held" for a side file). Every row, repeats included.
std::vector<std::pair<int64_t, std::string>> RowsOf(const std::string& folder)
{
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        std::string where;
        if (name.rfind("held_results_", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".csv") == 0) {
            where = "held";
        } else if (name.rfind("results_", 0) == 0 &&
                   (name.size() == 22 || (name.size() == 25 && name.compare(22, 3, ".gz") == 0)) &&
                   name.compare(18, 4, ".csv") == 0 && entry.is_regular_file() && !entry.is_symlink()) {
            where = name.substr(8, 10);
        } else {
            continue;
        }
        const std::string text = ReadWhole(entry.path().string());
        if (text.rfind("time_sec,", 0) != 0) {
            continue;  // a stray table not reached yet
        }
        std::size_t at = text.find('\n');  // after the header
        while (at != std::string::npos && at + 1 < text.size()) {
            rows.emplace_back(std::strtoll(text.c_str() + at + 1, nullptr, 10), where);
            at = text.find('\n', at + 1);
        }
    }
    return rows;
}

// What the runs did, to tell that they did it.
struct Tally {
    long lives = 0;
    long killed = 0;
    long glitches = 0;
    long strays = 0;
    long rows = 0;
};

struct Stray {
    std::string path;
    mode_t kind;
};

class SoakRun {
public:
    SoakRun(const std::string& bin, uint64_t seed, const std::string& folder, Tally& tally)
        : m_bin(bin), m_random(seed), m_folder(folder), m_tally(tally)
    {
    }

    std::vector<std::string> run()
    {
        ScopedQueueNames queues;
        m_queue = OpenOutputQueue(O_WRONLY);
        if (m_queue == static_cast<mqd_t>(-1)) {
            return {std::string("cannot open the queue: ") + std::strerror(errno)};
        }
        ::mkdir(m_folder.c_str(), 0755);
        int64_t next = kFirst;
        for (int life = 0; next < kLast && m_problems.empty(); ++life) {
            live(life, next);
        }
        mq_close(m_queue);
        mq_unlink(queues.output().c_str());
        if (m_problems.empty()) {
            check();
        }
        m_tally.glitches += static_cast<long>(m_glitches.size());
        m_tally.strays += static_cast<long>(m_strays.size());
        m_tally.rows += static_cast<long>(m_results.size() + m_glitches.size());
        return m_problems;
    }

private:
    bool chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(m_random) < percent; }

    void send(int64_t second)
    {
        CKelvoOutput record{};
        record.m_TimeStamp.tv_sec = second;
        record.m_LateralDisplacement[0] = static_cast<double>(second % 997);
        struct timespec deadline {};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += static_cast<time_t>(kTimeout);
        if (mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof record, 0, &deadline) != 0) {
            m_problems.push_back("cannot send the result of " + std::to_string(second) + ": " + std::strerror(errno));
            return;
        }
        (second > kLast ? m_glitches : m_results).push_back(second);
    }

    // Ten years ahead, a time stamp of its own: a result sent again is
    // another story.
    void sendGlitch(int64_t next) { send(next + kGlitchAhead + static_cast<int64_t>(m_glitches.size()) + 1); }

    void plantStray(int64_t next)
    {
        if ((next + kDay) / kDay * kDay >= kLast) {
            return;  // a day the run never reaches
        }
        const std::string path = m_folder + "/results_" + DayOf(next + kDay) + ".csv";
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0) {
            return;
        }
        const int kind = std::uniform_int_distribution<int>(0, 2)(m_random);
        if (kind == 0) {
            ::mkfifo(path.c_str(), 0644);
        } else if (kind == 1) {
            if (::symlink((m_folder + "/../elsewhere.csv").c_str(), path.c_str()) != 0) {
                return;
            }
        } else {
            std::ofstream(path) << "a,b\n1,2\n";
        }
        if (::lstat(path.c_str(), &status) == 0) {
            m_strays.push_back({path, status.st_mode & S_IFMT});
        }
    }

    // One life: results up to within ten minutes of the next midnight (the
    // last life to the end), then, once all are in files, its end.
    void live(int life, int64_t& next)
    {
        if (chance(30)) {
            plantStray(next);
        }
        ChildProcess recorder(m_bin + "/output_recorder", {m_folder}, {{"TZ", "UTC"}});
        // A stop before its handler is in place ends any program by the
        // signal's default: not the recorder's to prove.
        if (!recorder.waitForOutput("output_recorder: recording ", kTimeout)) {
            m_problems.push_back("life " + std::to_string(life) + " did not start: " + recorder.output());
            return;
        }
        if (life > 0 && chance(40)) {
            sendGlitch(next);
        }
        // Most lives end around a midnight, the others anywhere in a day.
        const int64_t midnight = (next / kDay + 1) * kDay;
        int64_t end = chance(60) ? midnight + std::uniform_int_distribution<int64_t>(-600, 600)(m_random)
                                 : next + std::uniform_int_distribution<int64_t>(600, kDay / 2)(m_random);
        if (end + kDay / 4 > kLast) {
            end = kLast;
        }
        while (next < end && m_problems.empty()) {
            // Never the first result of all: with nothing before it, a
            // result's date is the day in progress, whatever it is.
            if (!m_results.empty() && chance(1)) {
                sendGlitch(next);
            }
            send(next);
            next += kStep;
        }
        const std::size_t sent = m_results.size() + m_glitches.size();
        if (!WaitUntil([&] { return RowsOf(m_folder).size() == sent; }, kTimeout)) {
            m_problems.push_back("life " + std::to_string(life) + ": " + std::to_string(RowsOf(m_folder).size()) +
                                 " rows in files of " + std::to_string(sent) + " results sent");
        }
        const bool last = next >= kLast;
        const int signal = last || chance(30) ? SIGTERM : SIGKILL;
        ++m_tally.lives;
        m_tally.killed += signal == SIGKILL ? 1 : 0;
        recorder.signal(signal);
        if (!recorder.wait(kTimeout)) {
            m_problems.push_back("life " + std::to_string(life) + " did not end after signal " +
                                 std::to_string(signal));
        } else if (recorder.exitStatus() != (signal == SIGKILL ? 128 + SIGKILL : 0)) {
            m_problems.push_back("life " + std::to_string(life) + " ended with status " +
                                 std::to_string(recorder.exitStatus()) + ": " + recorder.output());
        }
    }

    void check()
    {
        std::map<int64_t, std::vector<std::string>> where;
        for (const auto& row : RowsOf(m_folder)) {
            where[row.first].push_back(row.second);
        }
        std::size_t rows = 0;
        for (const auto& one : where) {
            rows += one.second.size();
        }
        if (rows != m_results.size() + m_glitches.size()) {
            m_problems.push_back(std::to_string(rows) + " rows recorded of " +
                                 std::to_string(m_results.size() + m_glitches.size()) + " results sent");
        }
        const auto expect = [&](int64_t second, const std::string& file) {
            const auto found = where.find(second);
            if (found == where.end() || found->second != std::vector<std::string>{file}) {
                std::string in;
                for (const std::string& f : found == where.end() ? std::vector<std::string>{} : found->second) {
                    in += " " + f;
                }
                m_problems.push_back("the result of " + std::to_string(second) + " belongs to " + file +
                                     ", found in:" + (in.empty() ? " none" : in));
            }
        };
        for (int64_t second : m_results) {
            expect(second, DayOf(second));
        }
        for (int64_t second : m_glitches) {
            expect(second, "held");
        }
        for (const Stray& stray : m_strays) {
            struct stat status {};
            if (::lstat((stray.path + ".aside1").c_str(), &status) != 0 || (status.st_mode & S_IFMT) != stray.kind) {
                m_problems.push_back(stray.path + " was not set aside as it was");
            }
        }
    }

    std::string m_bin;
    std::mt19937_64 m_random;
    std::string m_folder;
    mqd_t m_queue = static_cast<mqd_t>(-1);
    std::vector<int64_t> m_results;
    std::vector<int64_t> m_glitches;
    std::vector<Stray> m_strays;
    std::vector<std::string> m_problems;
    Tally& m_tally;
};

}  // namespace

int main(int argc, char** argv)
{
    std::string bin = std::filesystem::path(ProgramPath("output_recorder")).parent_path().string();
    std::string work = std::filesystem::temp_directory_path().string();
    long runs = 10;
    uint64_t seed = static_cast<uint64_t>(time(nullptr));
    static const struct option options[] = {{"bin", required_argument, nullptr, 'b'},
                                            {"runs", required_argument, nullptr, 'r'},
                                            {"seed", required_argument, nullptr, 's'},
                                            {"work", required_argument, nullptr, 'w'},
                                            {nullptr, 0, nullptr, 0}};
    for (int option; (option = getopt_long(argc, argv, "", options, nullptr)) != -1;) {
        switch (option) {
        case 'b': bin = optarg; break;
        case 'r': runs = std::strtol(optarg, nullptr, 10); break;
        case 's': seed = std::strtoull(optarg, nullptr, 10); break;
        case 'w': work = optarg; break;
        default:
            std::cerr << "usage: recorder_soak [--bin DIR] [--runs N] [--seed S] [--work DIR]\n";
            return 2;
        }
    }
    int failed = 0;
    Tally tally;
    for (long run = 0; run < runs; ++run) {
        std::string dir = work + "/recorder_soak_XXXXXX";
        if (mkdtemp(&dir[0]) == nullptr) {
            std::cerr << "cannot make a folder in " << work << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        const uint64_t runSeed = seed + static_cast<uint64_t>(run);
        const std::vector<std::string> problems = SoakRun(bin, runSeed, dir + "/results", tally).run();
        if (problems.empty()) {
            std::filesystem::remove_all(dir);
            continue;
        }
        ++failed;
        std::cout << "run with --seed " << runSeed << " (kept in " << dir << "):\n";
        for (const std::string& problem : problems) {
            std::cout << "  " << problem << "\n";
        }
    }
    std::cout << runs << " runs, " << failed << " with problems (" << tally.lives << " lives, " << tally.killed
              << " killed, " << tally.glitches << " glitch results, " << tally.strays << " stray entries, "
              << tally.rows << " results)\n";
    return failed == 0 ? 0 : 1;
}
