// The operator hears of an alarm while it stands. The monitor and the
// recorder run as the package's units start them (their command lines,
// environment file, zone and umask) while the test plays the compact plant
// story into the input queue at its own pace: fast up to the SG 2 lateral
// excursion, then holding inside it, then on past its end. Meanwhile:
// - the journal (a stand-in for journald's two sockets) has the warning entry
//   of the onset, stamped with the onset record's time, while the replay
//   holds at the record that confirms it (the on-delay later), and filtered by
//   priority keeps it and the monitor's fault lines and drops the routine;
// - the live page in headless Chromium shows SG 2 in alarm, and not after,
//   when its alarm list keeps each row's excursion with onset, peak and return;
// - a real Prometheus server scrapes the recorder, evaluates the shipped
//   rules and answers through its query API with the alert (pending for
//   the rule's minute), and not after.

#include <fcntl.h>
#include <mqueue.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "records/alarm_episode.h"
#include "records/kelvo_input.h"
#include "records/queue_definition.h"
#include "support/http_get.h"
#include "support/plant_units.h"
#include "support/test_support.h"
#include "tools/archive_synth/archive_synthesizer.h"

namespace {

constexpr double kTimeout = 120.0;
constexpr double kBrowserTimeout = 180.0;

// The compact story as the player would send it, with the records where the
// SG 2 lateral excursion stands past the limit (truth above 10.5 mm, on both
// rows, once the alarm's on-delay has held) and where it has ended (below
// 9.5 mm again for the off-delay).
struct Story {
    std::vector<CKelvoInput> records;
    std::size_t onset = 0;      // the first record beyond the limit
    std::size_t onsetTold = 0;  // the record that confirms it: the on-delay after the onset
    std::size_t inside = 0;     // well inside the alarm
    std::size_t ended = 0;      // well back within the limit
    std::size_t coldLegLossEnd = 0;
    int coldLegLossRecords = 0;  // records of SG 2 without cold-leg temperatures before coldLegLossEnd
};

const Story& CompactStory()
{
    static const Story story = [] {
        Story s;
        CArchiveSynthesizer synthesizer(*find_plant_story("compact"), CSynthSettings{});
        bool lost = false;
        const CAlarmEpisodeSettings& alarms = kDefaultAlarmEpisodeSettings;
        long onsetTime = 0;
        long backSince = -1;
        for (CSynthStep step; synthesizer.next(step);) {
            CKelvoInput record{};
            record.m_TimeStamp.tv_sec = step.timeStamp;
            std::memcpy(record.m_values, step.values, sizeof record.m_values);
            record.m_readInitValueFromFile = s.records.empty() ? 1 : 0;
            const std::size_t index = s.records.size();
            s.records.push_back(record);
            const CSteamgenTruth& sg2 = step.steamgens[1];
            const double lateral = std::min(sg2.rows[0].displacement.lateral, sg2.rows[1].displacement.lateral);
            const long now = static_cast<long>(step.timeStamp);
            if (s.onset == 0 && sg2.rows[0].displacement.lateral > 10.0) {
                s.onset = index;
                onsetTime = now;
            }
            const bool delayHeld = s.onset != 0 && now - onsetTime >= alarms.onDelay;
            if (s.onsetTold == 0 && delayHeld) {
                s.onsetTold = index;
            }
            if (s.inside == 0 && lateral > 10.5 && delayHeld) {
                s.inside = index;
            }
            const bool back = sg2.rows[0].displacement.lateral < 9.5 && sg2.rows[1].displacement.lateral < 9.5;
            if (s.inside != 0 && s.ended == 0 && back) {
                backSince = backSince < 0 ? now : backSince;
                if (now - backSince >= alarms.offDelay) {
                    s.ended = index;
                }
            } else if (!back) {
                backSince = -1;
            }
            if (step.output && !sg2.computed) {
                lost = true;
                ++s.coldLegLossRecords;
            } else if (lost && s.coldLegLossEnd == 0) {
                s.coldLegLossEnd = index;
            }
        }
        return s;
    }();
    return story;
}

// The far end of a stream systemd connects to the journal: what the program
// writes, read as it comes, and the JOURNAL_STREAM that names it.
class JournalStreamStandIn {
public:
    JournalStreamStandIn()
    {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        m_reader = ends[0];
        m_writer = ends[1];
        struct stat info {};
        fstat(m_writer, &info);
        m_name = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    ~JournalStreamStandIn()
    {
        closeWriter();
        close(m_reader);
    }
    int writer() const { return m_writer; }
    const std::string& name() const { return m_name; }
    // Once the program has it: only the program's end keeps the stream open.
    void closeWriter()
    {
        if (m_writer >= 0) {
            close(m_writer);
            m_writer = -1;
        }
    }
    // Reads what has come; until the end when wait.
    const std::string& read(bool toEnd = false)
    {
        for (;;) {
            struct pollfd entry {m_reader, POLLIN, 0};
            if (poll(&entry, 1, toEnd ? 60000 : 0) <= 0) {
                return m_text;
            }
            char buffer[4096];
            const ssize_t got = recv(m_reader, buffer, sizeof buffer, 0);
            if (got <= 0) {
                return m_text;
            }
            m_text.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int m_reader = -1;
    int m_writer = -1;
    std::string m_name;
    std::string m_text;
};

using JournalEntry = std::map<std::string, std::string>;

// The far end of /run/systemd/journal/socket, where sd_journal_send writes.
// The path is fixed in libsystemd, so the program runs in a mount namespace
// of its own in which a private /run holds this socket (root only).
class NativeJournalStandIn {
public:
    explicit NativeJournalStandIn(const TempDir& dir) : m_folder(dir.file("journal"))
    {
        ::mkdir(m_folder.c_str(), 0755);
        m_socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = m_folder + "/socket";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(bind(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        const int size = 4 << 20;
        setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    ~NativeJournalStandIn() { close(m_socket); }

    // The command run in the namespace that sees this socket as the journal's.
    void wrap(UnitCommand& command) const
    {
        const std::vector<std::string> wrapper = {
            "/usr/bin/unshare", "-m", "/bin/sh", "-c",
            "mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/journal && "
            "mount --bind \"$0\" /run/systemd/journal && exec \"$@\"",
            m_folder};
        command.argv.insert(command.argv.begin(), wrapper.begin(), wrapper.end());
    }

    // The entries that have come, parsed ("NAME=value" lines).
    const std::vector<JournalEntry>& entries()
    {
        for (;;) {
            char buffer[65536];
            const ssize_t got = recv(m_socket, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) {
                return m_entries;
            }
            JournalEntry entry;
            for (const std::string& field : SplitLines(std::string(buffer, static_cast<std::size_t>(got)))) {
                const std::size_t equals = field.find('=');
                if (equals != std::string::npos) {
                    entry[field.substr(0, equals)] = field.substr(equals + 1);
                }
            }
            m_entries.push_back(entry);
        }
    }

private:
    std::string m_folder;
    int m_socket = -1;
    std::vector<JournalEntry> m_entries;
};

// What journalctl -p would show: a priority and the text.
struct Line {
    int priority;
    std::string text;
};

std::vector<Line> StreamLines(const std::string& stream)
{
    std::vector<Line> lines;
    for (const std::string& line : SplitLines(stream)) {
        const bool prefixed = line.size() >= 3 && line[0] == '<' && line[2] == '>';
        lines.push_back({prefixed ? line[1] - '0' : 6, prefixed ? line.substr(3) : line});
    }
    return lines;
}

// The monitor and the recorder as the units start them, in a state folder
// laid out as the package lays it out, with the test feeding the input queue.
class OperatorAlarm : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const PackagedFolder& folder : PackagedFolders(m_state.path())) {
            ::mkdir(folder.path.c_str(), folder.mode);
        }
        ASSERT_GT(CompactStory().inside, CompactStory().onset);
        ASSERT_GT(CompactStory().ended, CompactStory().inside);
    }
    void TearDown() override
    {
        if (m_input != static_cast<mqd_t>(-1)) {
            mq_close(m_input);
        }
    }

    UnitCommand unit(const std::string& name) const
    {
        return CommandOfUnit(name, m_state.path(), {{"TZ", "MSK-3"}, {"STEAMGEN_LISTEN", "127.0.0.1:0"}});
    }
    void start(const UnitCommand& service, const UnitCommand& recorder, int serviceOut = -1, int recorderOut = -1)
    {
        m_service = StartUnit(service, {}, serviceOut);
        ASSERT_TRUE(WaitUntil([&] { return QueueExists(InputQueueName()); }, kTimeout));
        m_recorder = StartUnit(recorder, {}, recorderOut);
        m_input = OpenInputQueue(O_WRONLY);
        ASSERT_NE(m_input, static_cast<mqd_t>(-1)) << std::strerror(errno);
    }
    // The recorder's HTTP port, from its line "output_recorder: serving ...".
    int port(const std::function<std::string()>& console)
    {
        const std::regex serving("output_recorder: serving http://127\\.0\\.0\\.1:(\\d+)/");
        std::smatch match;
        std::string text;
        EXPECT_TRUE(WaitUntil([&] {
            text = console();
            return std::regex_search(text, match, serving);
        }, kTimeout)) << text;
        return match.empty() ? 0 : std::stoi(match[1]);
    }
    // Sends the story's records [from, to).
    void feed(std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const CKelvoInput& record = CompactStory().records[i];
            const struct timespec deadline = DeadlineIn(kTimeout);
            ASSERT_EQ(mq_timedsend(m_input, reinterpret_cast<const char*>(&record), sizeof record, 0, &deadline), 0)
                << std::strerror(errno);
        }
    }
    // Waits until the recorder's state says SG 2 is in the state given.
    bool steamgen2Is(int port, const std::string& state)
    {
        return WaitUntil([&] {
            return HttpGet(port, "/state.json").body.find("{\"sg\":2,\"state\":\"" + state + "\"") !=
                   std::string::npos;
        }, kTimeout);
    }
    void stop()
    {
        for (ChildProcess* program : {m_service.get(), m_recorder.get()}) {
            program->signal(SIGTERM);
            EXPECT_TRUE(program->wait(kTimeout));
        }
    }

    ScopedQueueNames m_queues;
    TempDir m_state;
    mqd_t m_input = static_cast<mqd_t>(-1);
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_recorder;
};

TEST_F(OperatorAlarm, TheJournalHasTheOnsetOnceItsDelayHeldAndPriorityFilteringKeepsOnlyWhatMatters)
{
    if (geteuid() != 0 || InstalledProgram("unshare").empty()) {
        GTEST_SKIP() << "the journal's socket path is fixed: its stand-in needs root for a mount namespace";
    }
    const Story& story = CompactStory();
    TempDir journalDir;
    NativeJournalStandIn native(journalDir);
    JournalStreamStandIn serviceStream;
    JournalStreamStandIn recorderStream;
    UnitCommand service = unit("steamgen.service");
    service.environment.emplace_back("JOURNAL_STREAM", serviceStream.name());
    UnitCommand recorder = unit("steamgen-recorder.service");
    recorder.environment.emplace_back("JOURNAL_STREAM", recorderStream.name());
    native.wrap(recorder);
    start(service, recorder, serviceStream.writer(), recorderStream.writer());
    serviceStream.closeWriter();
    recorderStream.closeWriter();
    port([&] { return recorderStream.read(); });

    // Up to the record that confirms the onset (the on-delay after it), then
    // the replay holds: the entry cannot have been pushed out by a later
    // record.
    feed(0, story.onsetTold + 1);
    const auto sent = std::chrono::steady_clock::now();
    auto isOnset = [](const JournalEntry& entry) {
        return entry.count("STEAMGEN_EVENT") && entry.at("STEAMGEN_EVENT") == "limit_exceeded" &&
               entry.at("STEAMGEN_SG") == "2" && entry.at("STEAMGEN_QUANTITY") == "lateral";
    };
    JournalEntry onset;
    ASSERT_TRUE(WaitUntil([&] {
        for (const JournalEntry& entry : native.entries()) {
            if (isOnset(entry)) {
                onset = entry;
                return true;
            }
        }
        return false;
    }, kTimeout)) << m_recorder->output() << recorderStream.read();
    const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    RecordProperty("onset_entry_after_record_ms", std::to_string(static_cast<int>(latency * 1000)));
    std::cout << "journal entry of the onset " << static_cast<int>(latency * 1000) << " ms after its record"
              << std::endl;
    EXPECT_EQ(onset["PRIORITY"], "4");
    EXPECT_EQ(onset["SYSLOG_IDENTIFIER"], "output_recorder");
    EXPECT_EQ(onset["STEAMGEN_TIME_SEC"], std::to_string(story.records[story.onset].m_TimeStamp.tv_sec));
    EXPECT_EQ(onset["STEAMGEN_LIMIT"], "10");
    EXPECT_EQ(onset["STEAMGEN_UNIT"], "mm");
    EXPECT_TRUE(std::regex_match(onset["MESSAGE"],
                                 std::regex("2024-03-15T02:\\d\\d:\\d\\d\\+03:00 SG 2 row [01] lateral displacement "
                                            "10\\.\\d+ mm beyond its limit 10 mm")))
        << onset["MESSAGE"];

    // On past the excursion's end and the lost cold-leg temperatures.
    feed(story.onsetTold + 1, story.coldLegLossEnd + 10);
    ASSERT_TRUE(WaitUntil([&] {
        int ends = 0;
        for (const JournalEntry& entry : native.entries()) {
            ends += entry.count("STEAMGEN_EVENT") && entry.at("STEAMGEN_EVENT") == "result_back";
        }
        return ends == 1;
    }, kTimeout));
    stop();

    // journalctl -p warning: priorities 0 to 4 from both streams and the
    // native entries.
    std::vector<Line> journal = StreamLines(serviceStream.read(true));
    const std::string recorderText = recorderStream.read(true);
    const std::vector<Line> recorderLines = StreamLines(recorderText);
    journal.insert(journal.end(), recorderLines.begin(), recorderLines.end());
    for (const JournalEntry& entry : native.entries()) {
        journal.push_back({std::stoi(entry.at("PRIORITY")), entry.at("MESSAGE")});
    }
    std::string warnings;
    std::string all;
    for (const Line& line : journal) {
        all += "<" + std::to_string(line.priority) + ">" + line.text + "\n";
        if (line.priority <= 4) {
            warnings += line.text + "\n";
        }
    }
    EXPECT_NE(warnings.find(onset["MESSAGE"] + "\n"), std::string::npos) << all;
    EXPECT_NE(warnings.find("Error open file steamgen_init.dat\n"), std::string::npos) << all;
    EXPECT_NE(warnings.find(" SG 2 has no result\n"), std::string::npos) << all;
    for (const char* routine : {"mq_open success", "Prepare steamgen_selection module", "output_recorder: recording",
                                "back within its limit", "has a result again"}) {
        EXPECT_EQ(warnings.find(routine), std::string::npos) << routine << " in\n" << warnings;
        EXPECT_NE(all.find(routine), std::string::npos) << routine << " is in the journal all the same";
    }
    // The lost temperatures, once per record in the monitor's text, once in
    // full in the journal and then as a count that adds up.
    const std::string lost = "All values in input_sg.temperature_cold for sg #1 are NaN, skipping";
    int printed = CountOf(all, "<4>" + lost + "\n");
    EXPECT_GE(printed, 1) << all;
    const std::regex count("<4>" + lost + " \\(repeated (\\d+) more times in \\d+ s\\)\n");
    for (std::sregex_iterator it(all.begin(), all.end(), count), end; it != end; ++it) {
        printed += std::stoi((*it)[1]);
    }
    EXPECT_EQ(printed, story.coldLegLossRecords) << all;
    EXPECT_LE(CountOf(all, lost), 3) << "a count once a minute, the replay takes less";
    // The events went to the journal as entries, not again as lines; the
    // recorder's own lines are on its stream.
    EXPECT_EQ(recorderText.find(" SG "), std::string::npos) << recorderText;
    EXPECT_NE(recorderText.find("<6>output_recorder: recording "), std::string::npos) << recorderText;
}

// A page dumped by headless Chromium after its script has run a few seconds
// of its own time; the network is off but for this host.
std::string RenderedPage(const std::string& url, const std::string& profile, const std::string& png = "")
{
    std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>/dev/null", InstalledProgram("chromium-headless-shell"),
                                     "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                     "--disable-background-networking",
                                     "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
                                     "--user-data-dir=" + profile, "--virtual-time-budget=5000",
                                     "--window-size=1920,1080"};
    args.push_back(png.empty() ? "--dump-dom" : "--screenshot=" + png);
    args.push_back(url);
    ChildProcess browser("/bin/sh", args);
    if (!browser.wait(kBrowserTimeout) || browser.exitStatus() != 0) {
        return "";
    }
    return png.empty() ? browser.output() : ReadFile(png);
}

bool Shows(const std::string& dom, const std::string& id, const std::string& attribute, const std::string& value)
{
    return std::regex_search(dom, std::regex("id=\"" + id + "\"[^>]*" + attribute + "=\"" + value + "\""));
}

TEST_F(OperatorAlarm, ThePageShowsTheAlarmWhileItStandsAndNotAfter)
{
    if (InstalledProgram("chromium-headless-shell").empty()) {
        GTEST_SKIP() << "chromium-headless-shell missing: scripts/setup.sh installs it";
    }
    const Story& story = CompactStory();
    start(unit("steamgen.service"), unit("steamgen-recorder.service"));
    const int http = port([&] { return m_recorder->output(); });
    const std::string page = "http://127.0.0.1:" + std::to_string(http) + "/";
    TempDir profile;

    feed(0, story.inside + 1);
    ASSERT_TRUE(steamgen2Is(http, "alarm"));
    const std::string during = RenderedPage(page, profile.file("during"));
    ASSERT_FALSE(during.empty()) << "the browser did not render the page";
    EXPECT_TRUE(Shows(during, "sg2", "data-state", "alarm")) << during;
    EXPECT_TRUE(Shows(during, "sg2-row0-lateral", "data-alarm", "1")) << during;
    EXPECT_TRUE(Shows(during, "sg2-row1-lateral", "data-alarm", "1")) << during;
    EXPECT_TRUE(Shows(during, "sg2-row0-squeezing", "data-alarm", "0")) << during;
    EXPECT_TRUE(Shows(during, "sg1", "data-state", "normal")) << during;
    EXPECT_TRUE(Shows(during, "link", "data-state", "live")) << during;
    EXPECT_NE(during.find(">ALARM</span>"), std::string::npos);
    const std::string png = RenderedPage(page, profile.file("shot"), profile.file("alarm.png"));
    EXPECT_GT(png.size(), 10000u) << "a screenshot with something on it";

    feed(story.inside + 1, story.ended + 1);
    ASSERT_TRUE(steamgen2Is(http, "normal"));
    const std::string after = RenderedPage(page, profile.file("after"));
    ASSERT_FALSE(after.empty());
    EXPECT_TRUE(Shows(after, "sg2", "data-state", "normal")) << after;
    EXPECT_TRUE(Shows(after, "sg2-row0-lateral", "data-alarm", "0")) << after;
    EXPECT_EQ(after.find(">ALARM</span>"), std::string::npos);
    // The alarm list keeps the excursion of each row with its story.
    for (const char* row : {"0", "1"}) {
        std::smatch line;
        ASSERT_TRUE(std::regex_search(after, line,
                                      std::regex(std::string("<tr data-sg=\"2\" data-row=\"") + row +
                                                 "\" data-quantity=\"lateral\" data-state=\"returned\" "
                                                 "data-onset=\"([^\"]+)\" data-peak=\"([^\"]+)\" "
                                                 "data-peak-time=\"([^\"]+)\" data-return=\"([^\"]+)\">")))
            << after;
        EXPECT_GT(std::stod(line[2].str()), 10.5) << "the peak stood beyond the limit";
        EXPECT_LE(line[1].str(), line[3].str());
        EXPECT_LT(line[3].str(), line[4].str()) << "peak before the return";
    }
    stop();
}

// A demonstration as an operator would give it: the compact story written
// by archive_synth and replayed by input_player at 600 times the plant's
// pace (its 70 minutes in about 7 s). Once the SG 2 lateral excursion has
// come and gone, the page lists it for each row with onset, peak and return.
TEST_F(OperatorAlarm, APacedReplayLeavesTheExcursionInTheAlarmList)
{
    if (InstalledProgram("chromium-headless-shell").empty()) {
        GTEST_SKIP() << "chromium-headless-shell missing: scripts/setup.sh installs it";
    }
    TempDir archive;
    ChildProcess synth(ProgramPath("archive_synth"), {"--scenario", "compact", "--output", archive.path()});
    ASSERT_TRUE(synth.wait(kTimeout));
    ASSERT_EQ(synth.exitStatus(), 0) << synth.output();
    start(unit("steamgen.service"), unit("steamgen-recorder.service"));
    const int http = port([&] { return m_recorder->output(); });

    const double pace = 600.0;
    const auto begun = std::chrono::steady_clock::now();
    ChildProcess player(ProgramPath("input_player"), {"--pace", "600", archive.path()});
    ASSERT_TRUE(player.wait(kTimeout));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    ASSERT_EQ(player.exitStatus(), 0) << player.output();
    const std::vector<CKelvoInput>& records = CompactStory().records;
    const double span = static_cast<double>(records.back().m_TimeStamp.tv_sec - records.front().m_TimeStamp.tv_sec);
    EXPECT_GE(took, span / pace) << "no record is sent before it is due";

    // Every result is in once the last one is (the units run at MSK-3): the
    // list then holds both rows.
    const time_t shifted = records.back().m_TimeStamp.tv_sec + 3 * 3600;
    struct tm moscow {};
    gmtime_r(&shifted, &moscow);
    char last[64];
    std::strftime(last, sizeof last, "\"plantTime\":\"%Y-%m-%dT%H:%M:%S+03:00\"", &moscow);
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(http, "/state.json").body.find(last) != std::string::npos; },
                          kTimeout))
        << last << " never came: " << HttpGet(http, "/state.json").body.substr(0, 200);
    TempDir profile;
    const std::string page = RenderedPage("http://127.0.0.1:" + std::to_string(http) + "/", profile.file("after"));
    ASSERT_FALSE(page.empty()) << "the browser did not render the page";
    for (const char* row : {"0", "1"}) {
        std::smatch line;
        ASSERT_TRUE(std::regex_search(page, line,
                                      std::regex(std::string("<tr data-sg=\"2\" data-row=\"") + row +
                                                 "\" data-quantity=\"lateral\" data-state=\"returned\" "
                                                 "data-onset=\"([^\"]+)\" data-peak=\"([^\"]+)\" "
                                                 "data-peak-time=\"([^\"]+)\" data-return=\"([^\"]+)\">")))
            << page;
        EXPECT_GT(std::stod(line[2].str()), 10.0) << "the peak stood beyond the limit";
        EXPECT_LT(line[1].str(), line[4].str()) << "onset before the return";
    }
    stop();
}

// Prometheus's instant query, as the text of its JSON answer.
std::string Query(int port, const std::string& promql)
{
    return HttpGet(port, "/api/v1/query?query=" + UrlEncode(promql)).body;
}

TEST_F(OperatorAlarm, PrometheusScrapesTheRecorderAndItsRulesFindTheAlarm)
{
    const std::string prometheus = InstalledProgram("prometheus");
    const std::string promtool = InstalledProgram("promtool");
    if (prometheus.empty() || promtool.empty()) {
        GTEST_SKIP() << "prometheus missing: scripts/setup.sh installs Debian's prometheus";
    }
    const Story& story = CompactStory();
    start(unit("steamgen.service"), unit("steamgen-recorder.service"));
    const int recorderPort = port([&] { return m_recorder->output(); });

    TempDir server;
    const int serverPort = FreeLoopbackPort();
    WriteFile(server.file("prometheus.yml"),
              "global:\n"
              "  scrape_interval: 1s\n"
              "  evaluation_interval: 1s\n"
              "rule_files:\n"
              "  - " + std::string(STEAMGEN_SOURCE_DIR) + "/packaging/prometheus/steamgen.rules.yml\n"
              "scrape_configs:\n"
              "  - job_name: steamgen\n"
              "    static_configs:\n"
              "      - targets: ['127.0.0.1:" + std::to_string(recorderPort) + "']\n");
    ChildProcess prometheusServer(prometheus, {"--config.file=" + server.file("prometheus.yml"),
                                               "--storage.tsdb.path=" + server.file("data"),
                                               "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)});
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(serverPort, "/-/ready").status == 200; }, kTimeout))
        << prometheusServer.output();
    ASSERT_TRUE(WaitUntil([&] {
        return Query(serverPort, "up{job=\"steamgen\"} == 1").find("\"value\":[") != std::string::npos;
    }, kTimeout)) << prometheusServer.output();

    // Pending: the rule wants a minute beyond the limit before it fires
    // (promtool's tests hold that); the alert stands from the first scrape.
    const std::string firing =
        "ALERTS{alertname=\"SteamgenLimitExceeded\",alertstate=\"pending\",sg=\"2\",quantity=\"lateral\"}";
    feed(0, story.inside + 1);
    std::string answer;
    ASSERT_TRUE(WaitUntil([&] {
        answer = Query(serverPort, firing);
        return answer.find("\"row\":\"0\"") != std::string::npos && answer.find("\"row\":\"1\"") != std::string::npos;
    }, kTimeout)) << answer;
    EXPECT_NE(answer.find("\"severity\":\"critical\""), std::string::npos) << answer;
    EXPECT_NE(Query(serverPort, "steamgen_lateral_displacement_meters{sg=\"2\",row=\"0\"} > 0.0105")
                  .find("\"value\":["),
              std::string::npos);
    // The live text as promtool sees it, during the alarm.
    WriteFile(server.file("metrics"), HttpGet(recorderPort, "/metrics").body);
    ChildProcess check("/bin/sh", {"-c", "exec \"$0\" check metrics < \"$1\"", promtool, server.file("metrics")});
    ASSERT_TRUE(check.wait(kTimeout));
    EXPECT_EQ(check.exitStatus(), 0) << check.output();

    feed(story.inside + 1, story.ended + 1);
    EXPECT_TRUE(WaitUntil([&] {
        answer = Query(serverPort, firing);
        return answer.find("\"result\":[]") != std::string::npos;
    }, kTimeout)) << answer;
    prometheusServer.signal(SIGTERM);
    EXPECT_TRUE(prometheusServer.wait(kTimeout));
    stop();
}

}  // namespace
