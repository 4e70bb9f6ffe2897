// Two plant units, each a monitor and a recorder as the package's units
// start them (own queues, own state folder, STEAMGEN_UNIT naming the unit),
// scraped by one real Prometheus set up as the shipped fleet configuration
// says (packaging/prometheus/prometheus-fleet.yml) with the shipped rules.
// Unit 1 is played into the compact plant story's SG 2 lateral excursion;
// unit 2 the same plant, stopped well inside its limits. The limit alert
// names unit 1, with its value, limit and runbook link; unit 2, scraped all
// along, has no alert about its steam generators.

#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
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

// The compact story as records, with how far each unit is played: into the
// SG 2 lateral excursion (both rows beyond 10.5 mm, the limit is 10 mm, for
// the recorder's on-delay), and
// only while every row of SG 2 stays below 7 mm.
struct FleetStory {
    std::vector<CKelvoInput> records;
    std::size_t intoAlarm = 0;
    std::size_t quiet = 0;
};

const FleetStory& Story()
{
    static const FleetStory story = [] {
        FleetStory s;
        CArchiveSynthesizer synthesizer(*find_plant_story("compact"), CSynthSettings{});
        long beyondSince = -1;  // both rows beyond the limit since
        for (CSynthStep step; synthesizer.next(step) && s.intoAlarm == 0;) {
            CKelvoInput record{};
            record.m_TimeStamp.tv_sec = step.timeStamp;
            std::memcpy(record.m_values, step.values, sizeof record.m_values);
            record.m_readInitValueFromFile = s.records.empty() ? 1 : 0;
            s.records.push_back(record);
            const auto& rows = step.steamgens[1].rows;
            const double low = std::min(rows[0].displacement.lateral, rows[1].displacement.lateral);
            const double high = std::max(rows[0].displacement.lateral, rows[1].displacement.lateral);
            if (s.quiet == 0 && high > 7.0) {
                s.quiet = s.records.size() - 1;
            }
            const long now = static_cast<long>(step.timeStamp);
            beyondSince = low > 10.0 ? (beyondSince < 0 ? now : beyondSince) : -1;
            // The recorder raises the alarm once it held for its on-delay.
            if (low > 10.5 && now - beyondSince >= kDefaultAlarmEpisodeSettings.onDelay) {
                s.intoAlarm = s.records.size();
            }
        }
        return s;
    }();
    return story;
}

// One unit: its state folder, queues of its own, the monitor and the recorder.
class PlantUnit {
public:
    explicit PlantUnit(const std::string& name)
        : m_name(name), m_input(UniqueQueueName(name + "_in")), m_output(UniqueQueueName(name + "_out"))
    {
        for (const PackagedFolder& folder : PackagedFolders(m_state.path())) {
            ::mkdir(folder.path.c_str(), folder.mode);
        }
        m_service = StartUnit(command("steamgen.service"));
        EXPECT_TRUE(WaitUntil([&] { return QueueExists(m_input); }, kTimeout)) << m_service->output();
        m_recorder = StartUnit(command("steamgen-recorder.service"));
        m_queue = mq_open(m_input.c_str(), O_WRONLY);
        EXPECT_NE(m_queue, static_cast<mqd_t>(-1)) << std::strerror(errno);
        const std::regex serving("output_recorder: serving http://127\\.0\\.0\\.1:(\\d+)/");
        std::smatch match;
        std::string text;
        EXPECT_TRUE(WaitUntil([&] {
            text = m_recorder->output();
            return std::regex_search(text, match, serving);
        }, kTimeout)) << text;
        m_port = match.empty() ? 0 : std::stoi(match[1]);
    }
    ~PlantUnit()
    {
        for (ChildProcess* program : {m_service.get(), m_recorder.get()}) {
            program->signal(SIGTERM);
            EXPECT_TRUE(program->wait(kTimeout));
        }
        if (m_queue != static_cast<mqd_t>(-1)) {
            mq_close(m_queue);
        }
        mq_unlink(m_input.c_str());
        mq_unlink(m_output.c_str());
    }
    PlantUnit(const PlantUnit&) = delete;
    PlantUnit& operator=(const PlantUnit&) = delete;

    int port() const { return m_port; }
    void feed(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const CKelvoInput& record = Story().records[i];
            const struct timespec deadline = DeadlineIn(kTimeout);
            ASSERT_EQ(mq_timedsend(m_queue, reinterpret_cast<const char*>(&record), sizeof record, 0, &deadline), 0)
                << std::strerror(errno);
        }
    }

private:
    UnitCommand command(const std::string& unit) const
    {
        UnitCommand command = CommandOfUnit(
            unit, m_state.path(), {{"TZ", "MSK-3"}, {"STEAMGEN_LISTEN", "127.0.0.1:0"}, {"STEAMGEN_UNIT", m_name}});
        for (auto& [name, value] : command.environment) {
            value = name == kInputQueueEnvironment ? m_input : name == kOutputQueueEnvironment ? m_output : value;
        }
        return command;
    }

    std::string m_name;
    std::string m_input;
    std::string m_output;
    TempDir m_state;
    std::unique_ptr<ChildProcess> m_service;
    std::unique_ptr<ChildProcess> m_recorder;
    mqd_t m_queue = static_cast<mqd_t>(-1);
    int m_port = 0;
};

// The shipped fleet configuration with this test's two recorders as its
// targets, its own rules file, second-long intervals and no Alertmanager.
std::string FleetConfiguration(int unit1Port, int unit2Port)
{
    const std::string folder = std::string(STEAMGEN_SOURCE_DIR) + "/packaging/prometheus/";
    std::string text = ReadFile(folder + "prometheus-fleet.yml");
    const std::pair<std::string, std::string> changes[] = {
        {"  scrape_interval: 5s\n  evaluation_interval: 5s\n", "  scrape_interval: 1s\n  evaluation_interval: 1s\n"},
        {"  - steamgen.rules.yml\n", "  - " + folder + "steamgen.rules.yml\n"},
        {"'unit1.plant.example:9471'", "'127.0.0.1:" + std::to_string(unit1Port) + "'"},
        {"'unit2.plant.example:9471'", "'127.0.0.1:" + std::to_string(unit2Port) + "'"},
        {"      - targets: ['unit3.plant.example:9471']\n        labels:\n          unit: unit3\n", ""},
        {"        - targets: ['127.0.0.1:9093']", "        - targets: []"},
    };
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from << " is no longer in prometheus-fleet.yml";
        if (at != std::string::npos) {
            text.replace(at, from.size(), to);
        }
    }
    return text;
}

// The alerts of /api/v1/alerts, pending or firing, one text each.
std::vector<std::string> Alerts(int port)
{
    const std::string body = HttpGet(port, "/api/v1/alerts").body;
    std::vector<std::string> alerts;
    const std::string start = "{\"labels\":";
    for (std::size_t at = body.find(start); at != std::string::npos;) {
        const std::size_t next = body.find(start, at + 1);
        alerts.push_back(body.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return alerts;
}

bool Has(const std::string& alert, const std::string& part)
{
    return alert.find(part) != std::string::npos;
}

TEST(FleetOfUnits, OnePrometheusNamesTheUnitInAlarmAndTheOtherStaysQuiet)
{
    const std::string prometheus = InstalledProgram("prometheus");
    if (prometheus.empty()) {
        GTEST_SKIP() << "prometheus missing: scripts/setup.sh installs Debian's prometheus";
    }
    const FleetStory& story = Story();
    ASSERT_GT(story.quiet, 0u);
    ASSERT_GT(story.intoAlarm, story.quiet);
    PlantUnit unit1("unit1");
    PlantUnit unit2("unit2");
    ASSERT_GT(unit1.port(), 0);
    ASSERT_GT(unit2.port(), 0);

    TempDir server;
    const int serverPort = FreeLoopbackPort();
    WriteFile(server.file("prometheus.yml"), FleetConfiguration(unit1.port(), unit2.port()));
    ChildProcess prometheusServer(prometheus, {"--config.file=" + server.file("prometheus.yml"),
                                               "--storage.tsdb.path=" + server.file("data"),
                                               "--web.listen-address=127.0.0.1:" + std::to_string(serverPort)});
    ASSERT_TRUE(WaitUntil([&] { return HttpGet(serverPort, "/-/ready").status == 200; }, kTimeout))
        << prometheusServer.output();

    unit2.feed(story.quiet);
    unit1.feed(story.intoAlarm);
    std::vector<std::string> limitAlerts;
    ASSERT_TRUE(WaitUntil([&] {
        limitAlerts.clear();
        for (const std::string& alert : Alerts(serverPort)) {
            if (Has(alert, "\"alertname\":\"SteamgenLimitExceeded\"")) {
                limitAlerts.push_back(alert);
            }
        }
        return limitAlerts.size() == 2;
    }, kTimeout)) << (limitAlerts.empty() ? std::string("no limit alert") : limitAlerts.front());
    for (const std::string& alert : limitAlerts) {
        EXPECT_TRUE(Has(alert, "\"unit\":\"unit1\"")) << alert;
        EXPECT_TRUE(Has(alert, "\"sg\":\"2\"")) << alert;
        EXPECT_TRUE(Has(alert, "\"quantity\":\"lateral\"")) << alert;
        EXPECT_TRUE(Has(alert, "\"limit\":\"10mm\"")) << alert;
        EXPECT_TRUE(std::regex_search(alert, std::regex("\"value\":\"1\\d\\.\\d+mm\""))) << alert;
        EXPECT_TRUE(std::regex_search(alert, std::regex("\"summary\":\"SG 2 row [01] of unit1: lateral beyond its "
                                                        "permissible value\"")))
            << alert;
        EXPECT_TRUE(Has(alert, "\"runbook_url\":\"file:///usr/share/doc/steamgen/operations.md#steamgenlimitexceeded\""))
            << alert;
    }
    // Unit 2 was there all along, with its results, and has nothing to say.
    auto query = [&](const std::string& promql) {
        return HttpGet(serverPort, "/api/v1/query?query=" + UrlEncode(promql)).body;
    };
    // Its last result is that of the last record it was given.
    const std::string lastResult = "steamgen_last_result_timestamp_seconds{job=\"steamgen\",unit=\"unit2\"} == " +
                                   std::to_string(story.records[story.quiet - 1].m_TimeStamp.tv_sec);
    for (const std::string& promql : {std::string("up{job=\"steamgen\",unit=\"unit2\"} == 1"), lastResult}) {
        EXPECT_TRUE(WaitUntil([&] { return query(promql).find("\"value\":[") != std::string::npos; }, kTimeout))
            << promql << ": " << query(promql);
    }
    // Nothing of its steam generators, and nothing firing. (Its results
    // stop with the test's feed, so SteamgenResultsStalled may be pending.)
    for (const std::string& alert : Alerts(serverPort)) {
        if (Has(alert, "\"unit\":\"unit2\"")) {
            EXPECT_FALSE(Has(alert, "\"sg\":")) << alert;
            EXPECT_FALSE(Has(alert, "\"state\":\"firing\"")) << alert;
        }
    }
    prometheusServer.signal(SIGTERM);
    EXPECT_TRUE(prometheusServer.wait(kTimeout));
}

}  // namespace
