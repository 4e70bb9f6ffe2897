// The steam-generator module ended and started again on the same folders, as
// the service's lives under a service manager are: an orderly end (SIGTERM,
// the end of the input, a fatal record) or a SIGKILL (a child process that
// dies without finishing anything), then a new module that takes up the
// saved state. Everything after the restart must be what one module that
// never stopped gives, bit for bit: the output records, the saved state
// itself (every field) and the day's files.

#include "service/steamgen/steamgen_module.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "records/channel_map.h"
#include "service/report/crc32c.h"
#include "service/report/state_store.h"
#include "service/steamgen/steamgen_saved_state.h"
#include "support/crash_point_file_system.h"
#include "support/test_support.h"
#include "tools/archive_synth/archive_synthesizer.h"
#include "tools/archive_synth/plant_story.h"
#include "tools/init_values/init_values_file.h"

namespace {

namespace fs = std::filesystem;

// The compact plant story: 23:10 to 00:20 at a record a second, with alarms,
// a failed gauge, lost cold-leg temperatures and a gauge jump; the thermal
// history is full from midnight on. The first record asks for the initial
// values file, as the player's first record does.
const std::vector<CKelvoInput>& CompactRecords()
{
    static const std::vector<CKelvoInput> records = SynthesizedRecords("compact", SIZE_MAX);
    return records;
}

std::size_t FirstRecordAt(const std::vector<CKelvoInput>& records, int secondOfDay)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].m_TimeStamp.tv_sec % 86400 == secondOfDay) {
            return i;
        }
    }
    return records.size();
}

void WriteInitFile(const std::string& path, const CKelvoInput& record)
{
    WriteFile(path, InitValuesText(record.m_TimeStamp.tv_sec, record.m_values));
}

std::string ReportTimeOfRecord(const CKelvoInput& record)
{
    const time_t seconds = record.m_TimeStamp.tv_sec;
    struct tm broken {};
    gmtime_r(&seconds, &broken);
    return GetTime4Report(broken);
}

enum class End { kStop, kKill };

// A killed life's record log without the zero bytes reserved past its last
// append: where the next append would have gone. No entry is all zeros (its
// checksum is not).
std::string WholeLog(const std::string& log)
{
    const std::size_t step = sizeof(CKelvoInput) + 4;  // the record and its CRC-32C
    std::size_t end = 32;                               // the header
    while (end + step <= log.size() && log.find_first_not_of('\0', end) < end + step) {
        end += step;
    }
    return log.substr(0, end);
}

class RestartScenario;

// One life of the module: records [first, last) of the scenario's records.
struct Life {
    using Leftovers = std::function<void(const RestartScenario& scenario)>;
    Life(std::size_t first, std::size_t last, End end, bool initFlag = false, Leftovers afterEnd = nullptr)
        : first(first), last(last), end(end), initFlag(initFlag), afterEnd(std::move(afterEnd))
    {
    }

    std::size_t first;
    std::size_t last;
    End end;
    // The producer started anew too: the life's first record asks for the
    // initial values file.
    bool initFlag;
    // What the life's end leaves besides (a record logged but not
    // computed, a torn append, a life killed in the middle of its start).
    Leftovers afterEnd;
};

// The day's files and run logs of an output folder, by name.
std::map<std::string, std::string> FolderFiles(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path().string());
        }
    }
    return files;
}

bool IsCurrentDayFile(const std::string& name)
{
    return name.find(".run") == std::string::npos && name.find(".sgruns") == std::string::npos;
}

// Lives of the module on one output folder and one working folder (UTC),
// as the service's lives on a plant host.
class RestartScenario {
public:
    // The output folder and working folder in base, made empty unless the
    // scenario goes on with what an earlier one left there.
    RestartScenario(const std::string& base, std::vector<CKelvoInput> records, bool goOn = false)
        : m_records(std::move(records)), m_base(base)
    {
        if (!goOn) {
            fs::remove_all(base);
        }
        fs::create_directories(work());
    }

    std::string out() const { return m_base + "/out"; }
    std::string work() const { return m_base + "/work"; }
    std::string statePath() const { return work() + "/steamgen_state.bin"; }
    std::string logPath() const { return work() + "/steamgen_state.log"; }
    const std::vector<CKelvoInput>& records() const { return m_records; }

    // Runs one life. Returns the outputs the service would send, by record
    // index; console is what the life printed.
    std::map<std::size_t, CKelvoOutput> run(const Life& life, std::string* console = nullptr)
    {
        if (life.end == End::kKill) {
            kill(life);
            if (life.afterEnd) {
                life.afterEnd(*this);
            }
            return {};
        }
        testing::internal::CaptureStdout();
        std::map<std::size_t, CKelvoOutput> outputs = steps(life);
        m_finalState = m_module->saveState();
        m_module->beforeStop(ServiceStop::kInterrupt);
        m_module.reset();
        const std::string printed = testing::internal::GetCapturedStdout();
        if (console != nullptr) {
            *console = printed;
        }
        if (life.afterEnd) {
            life.afterEnd(*this);
        }
        return outputs;
    }

    // The saved state of the last life that ended in order, as it ended.
    const std::string& finalState() const { return m_finalState; }

    // A life in a child process that dies at its crashAt-th file operation
    // (in the middle of it when it is a write), or after its last record.
    // Returns the index of the record it had received when it died
    // (life.last when it came through).
    std::size_t killAtOperation(const Life& life, std::size_t crashAt)
    {
        int channel[2];
        if (pipe(channel) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return life.last;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            std::size_t current = life.first;
            const auto tell = [&channel](std::size_t at) {
                if (write(channel[1], &at, sizeof at) != static_cast<ssize_t>(sizeof at)) {
                    _exit(2);
                }
            };
            CrashPointFileSystem files(crashAt, [&] { tell(current); });
            steps(life, files, &current);
            tell(life.last);
            _exit(0);
        }
        close(channel[1]);
        std::size_t at = life.last;
        const ssize_t got = read(channel[0], &at, sizeof at);
        close(channel[0]);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(got == static_cast<ssize_t>(sizeof at) && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        CSteamgenModule::set_PlotSecond(12345);
        return at;
    }

private:
    std::map<std::size_t, CKelvoOutput> steps(const Life& life, CFileSystem& files = PosixFileSystem(),
                                              std::size_t* current = nullptr)
    {
        // A new process: a fresh clock and a plot rule that knows nothing.
        m_clock.reset(new CReportManager());
        CSteamgenModule::set_PlotSecond(0);
        m_module.reset(new CSteamgenModule({out()}, m_clock.get(), files));
        std::string initFolder = work() + "/";
        m_module->SetInitialFilePath(initFolder);
        m_module->enableRestarts(statePath(), logPath());
        std::map<std::size_t, CKelvoOutput> outputs;
        bool completedStepSeen = false;
        for (std::size_t i = life.first; i < life.last; ++i) {
            if (current != nullptr) {
                *current = i;
            }
            CKelvoInput record = m_records[i];
            if (i == life.first && life.initFlag) {
                record.m_readInitValueFromFile = 1;
            }
            m_clock->updateCurrentTime(record.m_TimeStamp);
            CKelvoOutput output;
            std::memset(&output, 0, sizeof output);
            if (m_module->run(record, &output) != 0) {
                continue;  // a fatal record: the life that follows goes on
            }
            // As the service's loop: a preparation sends nothing.
            if (!completedStepSeen) {
                completedStepSeen = true;
                if (!m_module->hasResumed()) {
                    continue;
                }
            }
            outputs[i] = output;
        }
        return outputs;
    }

    // The life in a child process that ends without destroying anything.
    void kill(const Life& life)
    {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            steps(life);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The parent's module state is not the killed life's.
        CSteamgenModule::set_PlotSecond(12345);
    }

    std::vector<CKelvoInput> m_records;
    std::string m_base;
    std::unique_ptr<CReportManager> m_clock;
    std::unique_ptr<CSteamgenModule> m_module;
    std::string m_finalState;
};

// The scenario run by one module that never stops (records it rejects as
// fatal are only their effect on the state), and the same records in lives.
struct Comparison {
    std::map<std::size_t, CKelvoOutput> uninterrupted;
    std::string uninterruptedState;
    std::map<std::string, std::string> uninterruptedFiles;
};

class SteamgenRestart : public ::testing::Test {
protected:
    SteamgenRestart() { tzset(); }

    // Runs the lives and checks every output of the lives after the first,
    // the final state and the day's files against the uninterrupted module.
    // lost: records the lives lose and say so; the module that never
    // stopped is fed the others.
    void expectAsUninterrupted(const std::vector<CKelvoInput>& records, const std::vector<Life>& lives,
                               bool initFile = false, const std::set<std::size_t>& lost = {})
    {
        // The same folders for both: the plot trailer and the state name them.
        const std::string base = scratch.file("run");
        Comparison reference;
        {
            std::vector<CKelvoInput> fed;
            std::vector<std::size_t> index;
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (lost.count(i) == 0) {
                    fed.push_back(records[i]);
                    index.push_back(i);
                }
            }
            RestartScenario uninterrupted(base, fed);
            if (initFile) {
                WriteInitFile(uninterrupted.work() + "/steamgen_init.dat", records.front());
            }
            for (const auto& [k, output] : uninterrupted.run({0, fed.size(), End::kStop})) {
                reference.uninterrupted[index[k]] = output;
            }
            reference.uninterruptedState = uninterrupted.finalState();
            reference.uninterruptedFiles = FolderFiles(uninterrupted.out());
        }
        RestartScenario scenario(base, records);
        if (initFile) {
            WriteInitFile(scenario.work() + "/steamgen_init.dat", records.front());
        }
        for (std::size_t k = 0; k < lives.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "life " << k + 1 << " from record " << lives[k].first);
            std::string console;
            const std::map<std::size_t, CKelvoOutput> outputs = scenario.run(lives[k], &console);
            if (k > 0 && lives[k].end == End::kStop) {
                EXPECT_NE(console.find("Resumed from the state of "), std::string::npos) << console;
                EXPECT_EQ(console.find("Cold start"), std::string::npos) << console;
                m_lastConsole = console;
            }
            for (std::size_t i = lives[k].first; k > 0 && i < lives[k].last && lives[k].end == End::kStop; ++i) {
                const auto expected = reference.uninterrupted.find(i);
                const auto got = outputs.find(i);
                ASSERT_EQ(got != outputs.end(), expected != reference.uninterrupted.end()) << "record " << i;
                if (got != outputs.end()) {
                    ASSERT_EQ(std::memcmp(&got->second, &expected->second, sizeof(CKelvoOutput)), 0)
                        << "output of record " << i;
                }
            }
        }
        EXPECT_TRUE(scenario.finalState() == reference.uninterruptedState) << "the saved state differs";
        const std::map<std::string, std::string> files = FolderFiles(scenario.out());
        for (const auto& entry : reference.uninterruptedFiles) {
            if (IsCurrentDayFile(entry.first)) {
                ASSERT_EQ(files.count(entry.first), 1u) << entry.first;
                EXPECT_TRUE(files.at(entry.first) == entry.second) << entry.first << " differs";
            }
        }
    }

    TempDir scratch;
    Comparison m_series;  // what a series of lives gave, as Comparison holds it
    std::string m_lastConsole;  // of expectAsUninterrupted's last orderly life after the first
};

TEST_F(SteamgenRestart, GoesOnAsIfNeverStoppedWhateverEndedTheEarlierLife)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t n = records.size();
    const std::size_t midnight = FirstRecordAt(records, 0);
    ASSERT_LT(midnight, n);
    const struct {
        const char* name;
        std::vector<Life> lives;
    } cases[] = {
        {"stopped mid-hour, during the warm-up", {{0, 1500, End::kStop}, {1500, n, End::kStop}}},
        {"killed mid-hour, 2500 records to replay", {{0, 2500, End::kKill}, {2500, n, End::kStop}}},
        {"stopped at the last record of the day", {{0, midnight, End::kStop}, {midnight, n, End::kStop}}},
        {"killed at the last record of the day", {{0, midnight, End::kKill}, {midnight, n, End::kStop}}},
        {"killed right after the preparation", {{0, 1, End::kKill}, {1, n, End::kStop}}},
        {"stopped twice, killed once",
         {{0, 700, End::kStop}, {700, 1300, End::kKill}, {1300, 3500, End::kStop}, {3500, n, End::kStop}}},
        {"killed after logging a record it never computed",
         {{0, 1800, End::kKill, false,
           [&records](const RestartScenario& scenario) {
               const std::string entry = MakeLogEntry(&records[1800], sizeof(CKelvoInput));
               WriteFile(scenario.logPath(), WholeLog(ReadFile(scenario.logPath())) + entry);
           }},
          {1801, n, End::kStop}}},
        {"killed in the middle of an append",
         {{0, 3300, End::kKill, false,
           [&records](const RestartScenario& scenario) {
               const std::string entry = MakeLogEntry(&records[3300], sizeof(CKelvoInput));
               WriteFile(scenario.logPath(), WholeLog(ReadFile(scenario.logPath())) + entry.substr(0, 300));
           }},
          {3300, n, End::kStop}}},
        // Its files of the day opened (the earlier ones kept aside), its
        // state not yet written: the next one finds the earlier plot file
        // kept aside.
        {"killed while taking the state up",
         {{0, 2400, End::kStop, false,
           [](const RestartScenario& scenario) {
               const std::string plot = scenario.out() + "/qrm2_2024_03_14.sgplot";
               fs::rename(plot, plot + ".run1");
               WriteFile(plot, "START\n");
           }},
          {2400, n, End::kStop}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectAsUninterrupted(records, c.lives);
    }
}

// The producer started anew with the service: its first record asks for the
// initial values file again. Re-read while the plant is hot, the same file
// must change nothing.
TEST_F(SteamgenRestart, AProducerStartingAnewWithTheSameInitialValuesFileChangesNothing)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t n = records.size();
    for (End end : {End::kStop, End::kKill}) {
        SCOPED_TRACE(end == End::kStop ? "stopped" : "killed");
        expectAsUninterrupted(records, {{0, 2000, end}, {2000, n, End::kStop, true}}, true);
    }
}

// A record that ended the earlier life by design (an invalid temperature) is
// only its effect on the state when the next life takes it up, be it from
// the state written at that life's orderly end or from the record log.
TEST_F(SteamgenRestart, ARecordThatEndedTheEarlierLifeEndsNothingAgain)
{
    std::vector<CKelvoInput> records = CompactRecords();
    const std::size_t fatal = 2200;
    for (int j = 0; j < kTemperaturesPerLeg; ++j) {
        records[fatal].m_values[kColdLegChannelStart + j] = 401.0;
    }
    const std::size_t n = records.size();
    for (End end : {End::kStop, End::kKill}) {
        SCOPED_TRACE(end == End::kStop ? "ended by the fatal record" : "killed right after it");
        expectAsUninterrupted(records, {{0, fatal + 1, end}, {fatal + 1, n, End::kStop}});
    }
}

// A producer clock that jumps years ahead: its records are kept out of the
// files until three in a row confirm the date. A restart between them
// neither forgets the ones counted nor counts them again.
TEST_F(SteamgenRestart, ADateBeingConfirmedIsConfirmedAsIfNeverStopped)
{
    std::vector<CKelvoInput> records = CompactRecords();
    const std::size_t ahead = 1500;
    const std::size_t n = ahead + 400;
    records.resize(n);
    for (std::size_t i = ahead; i < n; ++i) {
        records[i].m_TimeStamp.tv_sec += 5 * 365 * 86400;
    }
    for (End end : {End::kStop, End::kKill}) {
        SCOPED_TRACE(end == End::kStop ? "stopped" : "killed");
        expectAsUninterrupted(records, {{0, ahead + 2, end}, {ahead + 2, n, End::kStop}});
    }
}

// The last record before a restart stamped ahead (a producer's clock off by
// a day, or by years): the day rule kept it out of the files, and the next
// start judges its record against the last one filed, so it resumes, and
// the record kept out is kept out again in the replay.
TEST_F(SteamgenRestart, ARecordKeptOutOfTheFilesDoesNotMakeTheNextStartRefuseTheState)
{
    const std::size_t stop = 1500;
    const std::size_t n = stop + 200;
    // The last record alone ahead, or the stream going on at a date no
    // plant can send (every record from the last one on, 408 years ahead):
    // the records follow each other, so the start takes the state up.
    const struct {
        int64_t ahead;
        std::size_t until;
    } cases[] = {{86400, stop}, {int64_t(30) * 365 * 86400, stop}, {int64_t(408) * 365 * 86400, n}};
    for (const auto& c : cases) {
        const int64_t ahead = c.ahead;
        std::vector<CKelvoInput> records = CompactRecords();
        records.resize(n);
        for (std::size_t i = stop - 1; i < c.until; ++i) {
            records[i].m_TimeStamp.tv_sec += ahead;
        }
        for (End end : {End::kStop, End::kKill}) {
            SCOPED_TRACE(testing::Message() << (end == End::kStop ? "stopped" : "killed") << ", " << ahead
                                            << " s ahead");
            expectAsUninterrupted(records, {{0, stop, end}, {stop, n, End::kStop}});
        }
    }
}

// ---------------------------------------------------------------------------
// The day's run log

// Every life marks where it began (cold or resumed, with the history it
// holds), the days it went on into, the end of its warm-up and its orderly
// end; a killed life leaves no end, and nothing is marked twice.
// The mark a log leaves when it breaks, as the record log writes it.
std::string BrokenMark(int64_t count, const CKelvoInput& first, const CKelvoInput& last, int32_t error)
{
    std::string mark("SGBROKEN", 8);
    const auto put = [&mark](auto value) { mark.append(reinterpret_cast<const char*>(&value), sizeof value); };
    put(count);
    put(static_cast<int64_t>(first.m_TimeStamp.tv_sec));
    put(static_cast<int64_t>(first.m_TimeStamp.tv_nsec));
    put(static_cast<int64_t>(last.m_TimeStamp.tv_sec));
    put(static_cast<int64_t>(last.m_TimeStamp.tv_nsec));
    put(error);
    mark.resize(sizeof(CKelvoInput), '\0');
    put(~Crc32c(mark.data(), mark.size()));
    return mark;
}

// What the log cannot give back is named, and what follows is computed as if
// those records had never come: a damaged entry, the records after a full
// disk broke the log.
TEST_F(SteamgenRestart, RecordsTheLogLostAreNamedAndTheRestGoesOnWithoutThem)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t n = records.size();
    const auto logged = [&records](const RestartScenario& scenario, std::size_t i) {
        const std::string log = ReadFile(scenario.logPath());
        const std::size_t at = log.find(MakeLogEntry(&records[i], sizeof(CKelvoInput)));
        return std::make_pair(log, at);
    };
    const struct {
        const char* name;
        Life killed;
        std::set<std::size_t> lost;
        std::string line;
    } cases[] = {
        {"a bit flipped in an entry",
         {0, 2600, End::kKill, false,
          [&](const RestartScenario& scenario) {
              auto [log, at] = logged(scenario, 1800);
              ASSERT_NE(at, std::string::npos);
              log[at + 100] ^= 0x04;
              WriteFile(scenario.logPath(), log);
          }},
         {1800},
         ": 1 damaged entry (from entry "},
        {"a full disk broke the log",
         {0, 2600, End::kKill, false,
          [&](const RestartScenario& scenario) {
              auto [log, at] = logged(scenario, 2100);
              ASSERT_NE(at, std::string::npos);
              WriteFile(scenario.logPath(),
                        log.substr(0, at) + BrokenMark(500, records[2100], records[2599], ENOSPC));
          }},
         [] {
             std::set<std::size_t> lost;
             for (std::size_t i = 2100; i < 2600; ++i) {
                 lost.insert(i);
             }
             return lost;
         }(),
         ": it broke (error: No space left on device) and 500 records from "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectAsUninterrupted(records, {c.killed, {c.killed.last, n, End::kStop}}, false, c.lost);
        EXPECT_NE(m_lastConsole.find("Record log "), std::string::npos) << m_lastConsole;
        EXPECT_NE(m_lastConsole.find(c.line), std::string::npos) << m_lastConsole;
        EXPECT_NE(m_lastConsole.find(" lost, the results after them go on without them"), std::string::npos);
    }
}

// Whether a record that a killed life had received outlived it: whole in its
// record log, or computed into the saved state.
bool Outlived(const RestartScenario& scenario, const CKelvoInput& record)
{
    const std::string entry = MakeLogEntry(&record, sizeof record);
    // The log after its header, and the first records of lives kept before
    // their start read anything.
    for (const auto& [path, first] : {std::pair<std::string, std::size_t>{scenario.logPath(), 32},
                                      {scenario.logPath() + ".received", 0}}) {
        const std::string log = FileExists(path) ? ReadFile(path) : std::string();
        for (std::size_t at = first; at + entry.size() <= log.size(); at += entry.size()) {
            if (log.compare(at, entry.size(), entry) == 0) {
                return true;
            }
        }
    }
    uint64_t sequence = 0;
    std::string body;
    std::string problem;
    CSteamgenSavedState saved;
    if (!FileExists(scenario.statePath()) ||
        !ParseStateFile(ReadFile(scenario.statePath()), kSteamgenStateLayout, sequence, body, problem) ||
        !DecodeSteamgenState(body, saved, problem)) {
        return false;
    }
    const struct timespec& last = saved.info.lastRecord;
    return last.tv_sec > record.m_TimeStamp.tv_sec ||
           (last.tv_sec == record.m_TimeStamp.tv_sec && last.tv_nsec >= record.m_TimeStamp.tv_nsec);
}

// Records a start set aside (an entry at which replays died again and
// again) are lost, and said to be: each is kept alone in a refused log.
void MarkSetAside(const RestartScenario& scenario, std::vector<bool>& lost)
{
    const std::vector<CKelvoInput>& records = scenario.records();
    for (int number = 1; FileExists(scenario.logPath() + ".refused" + std::to_string(number)); ++number) {
        const std::string aside = ReadFile(scenario.logPath() + ".refused" + std::to_string(number));
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (aside.size() > 32 && aside.compare(32, std::string::npos,
                                                   MakeLogEntry(&records[i], sizeof(CKelvoInput))) == 0) {
                lost[i] = true;
            }
        }
    }
}

// Kills in every window of a life (reading the state, the replay and its
// progress, the first state write, the files of the day, an append cut in
// half), one after another, then an orderly life: its results, its state and
// the day's files are those of one module that never stopped, fed the same
// records but those a kill took before they reached the log.
TEST_F(SteamgenRestart, AnySeriesOfKillsCostsOnlyTheRecordsItCutShort)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t n = records.size();
    const std::string base = scratch.file("run");
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        const auto uniform = [&random](std::size_t low, std::size_t high) {
            return std::uniform_int_distribution<std::size_t>(low, high)(random);
        };
        std::vector<bool> lost(n, false);
        std::size_t next = 0;
        std::size_t deaths = 0;
        {
            RestartScenario scenario(base, records);
            for (int life = 0; life < 24 && next + 200 < n; ++life) {
                const std::size_t last = std::min(n - 100, next + uniform(1, 500));
                // Most deaths early in the life, where its start is; the
                // first life's in its cold start.
                const std::size_t crashAt =
                    life == 0 ? uniform(1, 12) : uniform(0, 2) != 0 ? uniform(1, 40) : uniform(41, 3000);
                const std::size_t at = scenario.killAtOperation({next, last, End::kKill}, crashAt);
                if (at < last) {
                    ++deaths;
                    lost[at] = !Outlived(scenario, records[at]);
                    next = at + 1;
                } else {
                    next = last;
                }
                MarkSetAside(scenario, lost);
            }
            ASSERT_GT(deaths, 10u);
            std::string console;
            const std::map<std::size_t, CKelvoOutput> outputs = scenario.run({next, n, End::kStop}, &console);
            EXPECT_NE(console.find("Resumed from the "), std::string::npos) << console;
            EXPECT_EQ(console.find("Cold start"), std::string::npos) << console;
            MarkSetAside(scenario, lost);
            m_series = {outputs, scenario.finalState(), FolderFiles(scenario.out())};
        }
        std::vector<CKelvoInput> kept;
        std::vector<std::size_t> index;
        for (std::size_t i = 0; i < n; ++i) {
            if (!lost[i]) {
                kept.push_back(records[i]);
                index.push_back(i);
            }
        }
        RestartScenario uninterrupted(base, kept);
        const std::map<std::size_t, CKelvoOutput> reference = uninterrupted.run({0, kept.size(), End::kStop});
        std::size_t compared = 0;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            if (index[k] < next) {
                continue;
            }
            const auto expected = reference.find(k);
            const auto got = m_series.uninterrupted.find(index[k]);
            ASSERT_EQ(got != m_series.uninterrupted.end(), expected != reference.end()) << "record " << index[k];
            if (got != m_series.uninterrupted.end()) {
                ASSERT_EQ(std::memcmp(&got->second, &expected->second, sizeof(CKelvoOutput)), 0)
                    << "output of record " << index[k];
                ++compared;
            }
        }
        EXPECT_GT(compared, 50u);
        EXPECT_TRUE(m_series.uninterruptedState == uninterrupted.finalState()) << "the saved state differs";
        for (const auto& entry : FolderFiles(uninterrupted.out())) {
            if (IsCurrentDayFile(entry.first)) {
                ASSERT_EQ(m_series.uninterruptedFiles.count(entry.first), 1u) << entry.first;
                EXPECT_TRUE(m_series.uninterruptedFiles.at(entry.first) == entry.second) << entry.first << " differs";
            }
        }
    }
}

TEST_F(SteamgenRestart, EveryLifeMarksTheDaysRunLog)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t n = records.size();
    const std::size_t midnight = FirstRecordAt(records, 0);
    ASSERT_EQ(midnight, 3000u);
    RestartScenario scenario(scratch.file("run"), records);
    scenario.run({0, 1500, End::kStop});
    scenario.run({1500, 2500, End::kKill});
    scenario.run({2500, n, End::kStop});

    const auto time = [&records](std::size_t i) { return ReportTimeOfRecord(records[i]); };
    // The preparation computes nothing: the history holds a sample for every
    // record after it.
    EXPECT_EQ(ReadFile(scenario.out() + "/qrm2_2024_03_14.sgruns"),
              "RUN;" + time(0) + ";cold;0\n" +                                        //
                  "STOP;" + time(1499) + ";interrupt\n" +                            //
                  "RUN;" + time(1500) + ";resumed;1499;" + time(1499) + ";1\n" +      //
                  "RUN;" + time(2500) + ";resumed;2499;" + time(2499) + ";1\n");
    EXPECT_EQ(ReadFile(scenario.out() + "/qrm2_2024_03_15.sgruns"),
              "DAY;" + time(midnight) + ";2999\n" +  //
                  "WARM;" + time(midnight) + "\n" +  //
                  "STOP;" + time(n - 1) + ";interrupt\n");
}

// ---------------------------------------------------------------------------
// States that cannot be taken

// Whatever is wrong with it, a state that cannot be taken is said on one
// line, kept aside byte for byte, and the life starts as the designed start
// does: prepared from its first record, exactly as a module that never had
// a state.
TEST_F(SteamgenRestart, AStateThatCannotBeTakenIsKeptAsideAndTheLifeStartsCold)
{
    const std::vector<CKelvoInput>& records = CompactRecords();
    const std::size_t stop = 1500;
    const std::string last = ReportTimeOfRecord(records[stop - 1]);
    std::vector<CKelvoInput> later(records.begin() + stop, records.end());
    for (CKelvoInput& record : later) {
        record.m_TimeStamp.tv_sec += 40000;
    }
    later.front().m_readInitValueFromFile = 1;
    std::vector<CKelvoInput> earlier(records.begin() + 1000, records.begin() + 2000);
    earlier.front().m_readInitValueFromFile = 1;

    using Damage = std::function<std::string(const std::string& state)>;
    const Damage none = [](const std::string& state) { return state; };
    const auto body = [](const std::string& state) {
        uint64_t sequence = 0;
        std::string text;
        std::string problem;
        EXPECT_TRUE(ParseStateFile(state, kSteamgenStateLayout, sequence, text, problem)) << problem;
        return text;
    };
    const struct {
        const char* name;
        Damage damage;
        const std::vector<CKelvoInput>* next;  // the next life's records
        std::string reason;                    // empty: the state's own size decides
    } cases[] = {
        {"truncated", [](const std::string& state) { return state.substr(0, state.size() / 2); }, &later, ""},
        {"a byte changed",
         [](const std::string& state) {
             std::string damaged = state;
             damaged[damaged.size() / 2] ^= 0x20;
             return damaged;
         },
         &later, "damaged: checksum mismatch"},
        {"another layout",
         [&body](const std::string& state) { return MakeStateFile(body(state), kSteamgenStateLayout + 1, 1); },
         &later, "of layout version 2, this service reads version 1"},
        {"a sound checksum over a short body",
         [&body](const std::string& state) {
             const std::string text = body(state);
             return MakeStateFile(text.substr(0, text.size() - 1), kSteamgenStateLayout, 1);
         },
         &later, "damaged: the body ends early"},
        {"from the future", none, &earlier,
         "its last record " + last + " is not earlier than this record " + ReportTimeOfRecord(earlier.front())},
        {"too old", none, &later,
         "its last record " + last + " is 40001 s before this record, beyond the thermal history's reach of 30000 s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CKelvoInput>& next = *c.next;
        RestartScenario scenario(scratch.file("run"), records);
        scenario.run({0, stop, End::kStop});
        const std::string whole = ReadFile(scenario.statePath());
        const std::string state = c.damage(whole);
        WriteFile(scenario.statePath(), state);
        std::string reason = c.reason;
        if (reason.empty()) {
            reason = "truncated: " + std::to_string(state.size()) + " of " + std::to_string(whole.size()) + " bytes";
        }

        RestartScenario cold(scratch.file("cold"), next);
        std::string coldConsole;
        const std::map<std::size_t, CKelvoOutput> expected = cold.run({0, next.size(), End::kStop}, &coldConsole);
        RestartScenario refused(scratch.file("run"), next, true);
        std::string console;
        const std::map<std::size_t, CKelvoOutput> outputs = refused.run({0, next.size(), End::kStop}, &console);

        EXPECT_EQ(SplitLines(console).at(0), "State file " + scenario.statePath() + " refused: " + reason +
                                                 "; kept as " + scenario.statePath() + ".refused1, its record log as " +
                                                 scenario.logPath() + ".refused1");
        EXPECT_EQ(console.substr(console.find("Prepare steamgen_selection module")),
                  coldConsole.substr(coldConsole.find("Prepare steamgen_selection module")));
        EXPECT_TRUE(ReadFile(scenario.statePath() + ".refused1") == state);
        ASSERT_EQ(outputs.size(), expected.size());
        for (const auto& entry : expected) {
            ASSERT_EQ(outputs.count(entry.first), 1u);
            ASSERT_EQ(std::memcmp(&outputs.at(entry.first), &entry.second, sizeof(CKelvoOutput)), 0)
                << "record " << entry.first;
        }
    }
}

}  // namespace
