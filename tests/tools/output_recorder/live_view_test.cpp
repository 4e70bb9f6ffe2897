// The recorder's live side: the Prometheus text in base units that promtool
// accepts, the state the page reads, and the HTTP server that serves these
// and nothing else, GET and HEAD only.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/http_get.h"
#include "support/test_support.h"
#include "tools/output_recorder/live_page.h"
#include "tools/output_recorder/live_server.h"
#include "tools/output_recorder/metrics_text.h"

namespace {

// Two records through the tracker: SG 2 row 0 lateral 12.5 mm (in alarm),
// SG 3 without result, SG 4 row 1 flagged incorrect.
CLiveSnapshot AlarmSnapshot()
{
    // Both records pass through this one tracker, so the lateral alarm of SG 2 row 0 starts a
    // single episode across them; the metrics test expects its limit_exceeded count to be 1, not
    // 2.
    CAlarmTracker tracker(kRawAlarmEpisodeSettings);  // in alarm from its first record
    CLiveSnapshot snapshot;
    snapshot.startedAt = 1710460000.5;
    for (int i = 0; i < 2; ++i) {
        CKelvoOutput record{};
        // Time stamps 1710460800.5 and 1710460801.5; the second is what
        // steamgen_last_result_timestamp_seconds and plantTime report.
        record.m_TimeStamp = {1710460800 + i, 500000000};
        for (int row = 0; row < kRowCount; ++row) {
            record.m_CorrectnessFlag[row] = 1;
            // At -0.0015 rad against the lower limit -0.002 rad, rotation stands at a limit ratio
            // of 0.75, the value expected for SG 1 row 0.
            record.m_AngleOfRotation[row] = -0.0015;
        }
        // Row index 2 is SG 2 row 0 (two rows per SG, as index 7 is SG 4 row 1): 12.5 mm against
        // the 10 mm limit gives 0.0125 m and a ratio of 1.25.
        record.m_LateralDisplacement[2] = 12.5;
        record.m_AlarmsFlag[1] = 1;
        // Index 7 is SG 4 row 1, expected as steamgen_row_correct 0 and as "correct":false in the
        // state JSON.
        record.m_CorrectnessFlag[7] = 0;
        // Rows 4 and 5 are both rows of SG 3; with every quantity missing, SG 3 counts as without
        // result: result_present 0, state noresult, values Nan or null.
        for (int row : {4, 5}) {
            record.m_LongitudinalDisplacement[row] = record.m_LateralDisplacement[row] =
                record.m_LongitudinalSqueezing[row] = record.m_AngleOfRotation[row] = g_MissingValue;
        }
        // Index 0 is SG 1, so its hot leg reads 281.5 while the others stay at the zero of the
        // empty record.
        record.m_AbsTemperatureHot[0] = 281.5;
        std::vector<CAlarmEvent> events;
        tracker.take(record, events);
        // The receive times are 1710460900 and 1710460901; the state JSON measures age from these,
        // not from the record time stamps.
        snapshot.take(record, tracker, events, 1710460900.0 + i);
    }
    // Set directly, not counted by take: the metrics must echo them as lines_written_total 2 and
    // duplicate_results_total 1.
    snapshot.linesWritten = 2;
    snapshot.duplicates = 1;
    return snapshot;
}

// Whole lines only: "x 1" must not match "x 10". Prefixing a newline lets the first line match;
// each line needs the newline after it, so the text's last line must end in one.
bool HasLine(const std::string& text, const std::string& line)
{
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

TEST(LiveMetrics, ValuesInBaseUnitsWithTheirAlarmAndLimits)
{
    // Each expected line carries the value converted to base units: millimetres become metres, and
    // limits come with their bound and quantity.
    const std::string text = MetricsText(AlarmSnapshot());
    for (const char* line : {
             "steamgen_results_received_total 2",
             "steamgen_last_result_timestamp_seconds 1710460801.5",
             "steamgen_lateral_displacement_meters{row=\"0\",sg=\"2\"} 0.0125",
             "steamgen_alarm{quantity=\"lateral\",row=\"0\",sg=\"2\"} 1",
             "steamgen_alarm{quantity=\"lateral\",row=\"1\",sg=\"2\"} 0",
             "steamgen_limit_ratio{quantity=\"lateral\",row=\"0\",sg=\"2\"} 1.25",
             "steamgen_limit_ratio{quantity=\"rotation\",row=\"0\",sg=\"1\"} 0.75",
             "steamgen_monitored_value{quantity=\"lateral\",row=\"0\",sg=\"2\"} 0.0125",
             "steamgen_monitored_limit{quantity=\"lateral\",row=\"0\",sg=\"2\"} 0.01",
             "steamgen_monitored_value{quantity=\"rotation\",row=\"0\",sg=\"1\"} -0.0015",
             "steamgen_monitored_limit{quantity=\"rotation\",row=\"0\",sg=\"1\"} -0.002",
             "steamgen_rotation_radians{row=\"0\",sg=\"1\"} -0.0015",
             "steamgen_hot_leg_temperature_celsius{sg=\"1\"} 281.5",
             "steamgen_result_present{sg=\"3\"} 0",
             "steamgen_result_present{sg=\"2\"} 1",
             "steamgen_alarm_flag{sg=\"2\"} 1",
             "steamgen_row_correct{row=\"1\",sg=\"4\"} 0",
             "steamgen_events_total{event=\"limit_exceeded\",sg=\"2\"} 1",
             "steamgen_events_total{event=\"result_missing\",sg=\"3\"} 1",
             "steamgen_limit_meters{bound=\"upper\",quantity=\"lateral\"} 0.01",
             "steamgen_limit_meters{bound=\"lower\",quantity=\"squeezing\"} -0.003",
             "steamgen_limit_radians{bound=\"upper\",quantity=\"rotation\"} 0.002",
             "steamgen_recorder_lines_written_total 2",
             "steamgen_recorder_duplicate_results_total 1",
         }) {
        // The text is printed with the failing line so a changed label order shows at once.
        EXPECT_TRUE(HasLine(text, line)) << line << "\nin\n" << text;
    }
    // No value is no number, never a zero.
    EXPECT_TRUE(HasLine(text, "steamgen_lateral_displacement_meters{row=\"0\",sg=\"3\"} Nan")) << text;
}

// One Prometheus for a fleet: with a unit named, every series says which
// unit it is of; without, none carries a unit label, not even an empty one.
TEST(LiveMetrics, AUnitNamedLabelsEverySeriesAndNoneWithout)
{
    CLiveSnapshot snapshot = AlarmSnapshot();
    // Without a unit, no series carries a unit label, not even unit="".
    EXPECT_EQ(MetricsText(snapshot).find("unit="), std::string::npos);
    snapshot.unit = "kola-3";
    const std::string text = MetricsText(snapshot);
    int series = 0;
    // Comment lines (# HELP, # TYPE) and blank lines are skipped; every other line is one series.
    for (const std::string& line : SplitLines(text)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++series;
        const std::size_t brace = line.find('{');
        // With a unit named, even a series that has no labels otherwise must get braces, as
        // results_received_total{unit="kola-3"} shows below.
        ASSERT_NE(brace, std::string::npos) << line;
        const std::string first = "{unit=\"kola-3\"";
        // The unit label must come first in each label set, ahead of quantity, row and sg.
        EXPECT_EQ(line.compare(brace, first.size(), first), 0) << line;
    }
    // More than 100 series checked, so the loop cannot pass on a nearly empty text.
    EXPECT_GT(series, 100);
    EXPECT_TRUE(HasLine(text, "steamgen_alarm{unit=\"kola-3\",quantity=\"lateral\",row=\"0\",sg=\"2\"} 1")) << text;
    EXPECT_TRUE(HasLine(text, "steamgen_results_received_total{unit=\"kola-3\"} 2")) << text;
}

TEST(LiveMetrics, PromtoolAcceptsTheText)
{
    const std::string promtool = InstalledProgram("promtool");
    if (promtool.empty()) {
        GTEST_SKIP() << "promtool missing: scripts/setup.sh installs Debian's prometheus";
    }
    TempDir dir;
    CLiveSnapshot ofAUnit = AlarmSnapshot();
    ofAUnit.unit = "unit2";
    // Three texts are checked: an empty snapshot, one with alarms, and the same with a unit label.
    for (const CLiveSnapshot& snapshot : {CLiveSnapshot{}, AlarmSnapshot(), ofAUnit}) {
        WriteFile(dir.file("metrics"), MetricsText(snapshot));
        // The path and the file go in as $0 and $1, so neither is pasted into the shell text;
        // promtool reads the metrics on standard input.
        ChildProcess check("/bin/sh", {"-c", "exec \"$0\" check metrics < \"$1\"", promtool, dir.file("metrics")});
        ASSERT_TRUE(check.wait(60));
        EXPECT_EQ(check.exitStatus(), 0) << check.output();
        // promtool prints lint warnings even when it exits 0, so empty output is a stricter check
        // than the status.
        EXPECT_EQ(check.output(), "") << "promtool's lint has nothing to say";
    }
}

TEST(LiveStateJson, TellsThePageEachSteamGeneratorsState)
{
    // Plant time is rendered in this zone: record time 1710460801.5 UTC reads 03:00:01+03:00.
    ScopedTimeZone zone("MSK-3");
    // Age 2 is 1710460903 minus the second record's receive time 1710460901; from its time stamp
    // it would be about 101.
    const std::string json = LiveStateJson(AlarmSnapshot(), 1710460903.0);
    for (const char* part : {
             "\"results\":2,\"plantTime\":\"2024-03-15T03:00:01+03:00\",\"age\":2,",
             "{\"sg\":2,\"state\":\"alarm\",\"alarmFlag\":true,\"hot\":0,",
             "\"lateral\":{\"value\":12.5,\"alarm\":true}",
             "{\"sg\":3,\"state\":\"noresult\",",
             "{\"row\":0,\"correct\":true,\"lateral\":{\"value\":null,\"alarm\":false}",
             "{\"row\":1,\"correct\":false,",
             "\"rotation\":{\"upper\":0.002,\"lower\":-0.002,\"unit\":\"rad\"}",
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin\n" << json;
    }
    // With no result yet, plantTime and age are null rather than zero.
    const std::string empty = LiveStateJson(CLiveSnapshot{}, 0.0);
    EXPECT_NE(empty.find("\"results\":0,\"plantTime\":null,\"age\":null,"), std::string::npos);
    // The last 13 characters are exactly ,"unit":null}, so the unit is the final key.
    EXPECT_EQ(empty.substr(empty.size() - 13), ",\"unit\":null}");
    CLiveSnapshot ofAUnit;
    ofAUnit.unit = "unit2";
    const std::string named = LiveStateJson(ofAUnit, 0.0);
    // 16 characters: the named unit is the last key, as a JSON string.
    EXPECT_EQ(named.substr(named.size() - 16), ",\"unit\":\"unit2\"}");
}

class LiveServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Published before start, so the very first request already sees both records.
        m_state.publish(AlarmSnapshot());
        std::string error;
        // Port 0 lets the kernel choose a free port; port() reports the one bound.
        ASSERT_TRUE(m_server.start("127.0.0.1:0", error)) << error;
        ASSERT_GT(m_server.port(), 0);
    }
    // Declared before m_server, so the state is built before the server that keeps it and outlives
    // it.
    CLiveState m_state;
    CLiveServer m_server{m_state};
};

TEST_F(LiveServerTest, ServesItsPagesAndNothingElse)
{
    struct Expected {
        const char* method;
        const char* target;
        int status;
        const char* type;
        // A test of an empty body only makes sense for HEAD, which must send headers without a
        // body.
        const char* body;  // part of it; "" for none at all
    };
    const Expected cases[] = {
        {"GET", "/", 200, "text/html; charset=utf-8", "<title>Steam generators: live</title>"},
        {"GET", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", "steamgen_results_received_total 2\n"},
        {"GET", "/metrics?name[]=x", 200, "text/plain; version=0.0.4; charset=utf-8", "steamgen_alarm{"},
        {"GET", "/state.json", 200, "application/json", "\"results\":2,"},
        {"GET", "/history.json", 200, "application/json", "\"alarms\":["},
        {"HEAD", "/metrics", 200, "text/plain; version=0.0.4; charset=utf-8", ""},
        {"GET", "/index.html", 404, "text/plain; charset=utf-8", "not found"},
        {"GET", "/../../etc/passwd", 404, "text/plain; charset=utf-8", "not found"},
        {"GET", "/metrics/", 404, "text/plain; charset=utf-8", "not found"},
        {"POST", "/metrics", 405, "text/plain; charset=utf-8", "only GET and HEAD"},
        {"PUT", "/state.json", 405, "text/plain; charset=utf-8", "only GET and HEAD"},
        {"DELETE", "/", 405, "text/plain; charset=utf-8", "only GET and HEAD"},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        // HttpRequest takes any method, so POST, PUT and DELETE reach the server too.
        const HttpResponse response = HttpRequest("127.0.0.1", m_server.port(), c.method, c.target);
        ASSERT_TRUE(response.ok) << response.error;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.contentType, c.type);
        // An empty expectation means the body must be empty, not merely contain "".
        if (c.body[0] == '\0') {
            EXPECT_EQ(response.body, "");
        } else {
            EXPECT_NE(response.body.find(c.body), std::string::npos) << response.body;
        }
    }
}

TEST_F(LiveServerTest, ThePageLoadsNothingFromAnywhere)
{
    const HttpResponse page = HttpGet(m_server.port(), "/");
    ASSERT_EQ(page.status, 200);
    // None of these forms may appear, so the page can neither link nor import from any origin,
    // this one included.
    for (const char* reference : {"http:", "https:", "://", "href=", "@import", "url("}) {
        EXPECT_EQ(page.body.find(reference), std::string::npos) << reference;
    }
    // The one file it loads is the charting library, from the recorder.
    EXPECT_EQ(CountOf(page.body, "src="), 1);
    // The library is loaded by a relative path, from the recorder that served the page.
    EXPECT_NE(page.body.find("<script src=\"dygraph.min.js\"></script>"), std::string::npos);
    EXPECT_NE(page.body.find("fetch(\"state.json\""), std::string::npos) << "it asks its own origin";
    EXPECT_NE(page.body.find("fetch(\"history.json\""), std::string::npos) << "it asks its own origin";
    const HttpResponse library = HttpGet(m_server.port(), "/dygraph.min.js");
    // Without the installed library the server answers 404 with a body naming the package, then
    // the rest is skipped.
    if (!FileExists(CLiveServer::kPlotLibraryPath)) {
        EXPECT_EQ(library.status, 404);
        EXPECT_NE(library.body.find("libjs-dygraphs"), std::string::npos) << library.body;
        GTEST_SKIP() << "libjs-dygraphs missing: scripts/setup.sh installs it";
    }
    EXPECT_EQ(library.status, 200);
    EXPECT_EQ(library.contentType, "text/javascript; charset=utf-8");
    // The file is served byte for byte as installed.
    EXPECT_EQ(library.body, ReadFile(CLiveServer::kPlotLibraryPath));
}

TEST_F(LiveServerTest, ASecondServerOnTheSamePortSaysWhy)
{
    CLiveServer second(m_state);
    std::string error;
    const std::string address = "127.0.0.1:" + std::to_string(m_server.port());
    EXPECT_FALSE(second.start(address, error));
    // rfind at position 0 is a prefix test: the message begins with the address, then the system's
    // reason.
    EXPECT_EQ(error.rfind("cannot serve on " + address + ": ", 0), 0u) << error;
}

// A connection to the server that is opened without waiting: with every
// worker and the backlog taken, a blocking connect would hang the test.
int OpenWithoutWaiting(int port)
{
    // Non-blocking, so connect returns at once (usually EINPROGRESS); its result is left unchecked
    // and later polls or sends reveal any failure.
    const int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(connection, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    return connection;
}

// One GET over a plain socket, the whole exchange within timeoutSeconds: the
// response as read ("" when the time ran out or the server closed early).
std::string TimedGet(int port, const std::string& target, double timeoutSeconds)
{
    // One deadline covers connect, send and receive together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    auto left = [&] {
        // Remaining milliseconds, floored at 0; below one millisecond left counts as run out.
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<long long>(rest.count(), 0));
    };
    const int connection = OpenWithoutWaiting(port);
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    std::string response;
    std::size_t sent = 0;
    for (;;) {
        // POLLOUT until the whole request is sent, then POLLIN for the response.
        struct pollfd wanted {connection, static_cast<short>(sent < request.size() ? POLLOUT : POLLIN), 0};
        // On a timeout or poll error any partial response is dropped, so callers see "".
        if (left() == 0 || poll(&wanted, 1, left()) <= 0) {
            response.clear();
            break;
        }
        if (sent < request.size()) {
            const ssize_t put = send(connection, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            // EAGAIN and ENOTCONN leave sent as it was and the loop polls again; any other error
            // ends the exchange.
            if (put < 0 && errno != EAGAIN && errno != ENOTCONN) {
                break;
            }
            sent += put > 0 ? static_cast<std::size_t>(put) : 0;
            continue;
        }
        char buffer[8192];
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got > 0) {
            response.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EAGAIN) {
            break;
        }
    }
    close(connection);
    return response;
}

// Clients that hold connections open and never finish a request: idle ones
// send nothing, slow ones a byte of a request line now and then. A connection
// the server closes is opened again at once, so the server never gets rid of
// them for long.
class HoldingClients {
public:
    // The first idle connections are idle; those after them are slow, told apart by their index.
    HoldingClients(int port, int idle, int slow) : m_port(port), m_idle(idle)
    {
        for (int i = 0; i < idle + slow; ++i) {
            m_connections.push_back(OpenWithoutWaiting(port));
        }
        // Started only after every connection is open, so the thread never sees a growing vector.
        m_thread = std::thread([this] { hold(); });
    }
    ~HoldingClients()
    {
        // The thread is joined before the sockets close, so it never uses a closed descriptor.
        m_stop = true;
        m_thread.join();
        for (int connection : m_connections) {
            close(connection);
        }
    }
    HoldingClients(const HoldingClients&) = delete;
    HoldingClients& operator=(const HoldingClients&) = delete;
    int reopened() const { return m_reopened; }

private:
    void hold()
    {
        // The header line never ends in a blank line, so no slow request is ever complete; at one
        // byte per 100 ms its 31 bytes take 3.1 s, then repeat.
        const std::string line = "GET /metrics HTTP/1.1\r\nX-Slow: ";
        std::size_t step = 0;
        while (!m_stop) {
            for (std::size_t i = 0; i < m_connections.size(); ++i) {
                int& connection = m_connections[i];
                bool closed = false;
                if (static_cast<int>(i) >= m_idle) {
                    const char byte = line[step % line.size()];
                    // A failed send other than EAGAIN or ENOTCONN counts as the server having
                    // closed it.
                    closed = send(connection, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
                             errno != ENOTCONN;
                }
                struct pollfd state {connection, POLLIN, 0};
                char buffer[512];
                // Readable means the server spoke: a hang-up, an error, or recv of 0 or less (a
                // close or a refusal) counts as closed.
                if (!closed && poll(&state, 1, 0) == 1) {
                    closed = (state.revents & (POLLHUP | POLLERR)) != 0 ||
                             recv(connection, buffer, sizeof buffer, MSG_DONTWAIT) <= 0;
                }
                if (closed) {
                    close(connection);
                    // Replaced in place through the reference, so the slot keeps its idle or slow
                    // role.
                    connection = OpenWithoutWaiting(m_port);
                    ++m_reopened;
                }
            }
            ++step;
            // One sweep of all connections every 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    const int m_port;
    const int m_idle;
    std::vector<int> m_connections;
    std::atomic<bool> m_stop{false};
    // Atomic because the test thread reads it while the holding thread counts.
    std::atomic<int> m_reopened{0};
    std::thread m_thread;
};

// 200 idle and 40 slow clients that keep their connections, for longer than
// the server's request timeout: every scrape meanwhile is answered within
// a second. The bound asserted is looser, for a loaded test machine; the
// slowest scrape is printed.
TEST_F(LiveServerTest, IdleAndSlowClientsNeverStarveTheScrapes)
{
    // 240 held connections, 200 idle and 40 slow.
    HoldingClients clients(m_server.port(), 200, 40);
    double slowest = 0.0;
    // Twice the request timeout, so held connections are closed by the server and reopened at
    // least once during the scrapes.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * CLiveServer::kRequestTimeoutMs);
    int scrapes = 0;
    while (std::chrono::steady_clock::now() < end) {
        const auto start = std::chrono::steady_clock::now();
        const std::string response = TimedGet(m_server.port(), "/metrics", 5.0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // " 200 OK\r\n" must sit at offset 8, right after "HTTP/1.x", so the status line comes
        // first; an empty, timed-out response fails here.
        ASSERT_EQ(response.find(" 200 OK\r\n"), std::string("HTTP/1.x").size())
            << "scrape " << scrapes << " after " << took << " s: " << response.substr(0, 80);
        EXPECT_NE(response.find("\nsteamgen_results_received_total 2\n"), std::string::npos);
        slowest = std::max(slowest, took);
        ++scrapes;
        // 200 ms between scrapes, each begun afresh on a new connection.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::cout << scrapes << " scrapes, the slowest in " << slowest << " s; " << clients.reopened()
              << " held connections closed by the server and opened again\n";
    // 3 s allows a loaded machine; the aim stated above is under one second.
    EXPECT_LT(slowest, 3.0);
}

TEST(ListenAddress, TakesAnAddressAndAPortOnly)
{
    struct Case {
        const char* text;
        bool valid;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"127.0.0.1:9471", true, "127.0.0.1", 9471}, {"[::1]:0", true, "[::1]", 0},
        {"0.0.0.0:65535", true, "0.0.0.0", 65535},    {"9471", false, "", 0},
        {"localhost:9471", false, "", 0},             {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},            {"::1:9471", false, "", 0},
        {"127.0.0.1:-1", false, "", 0},               {"127.0.0.1:94x1", false, "", 0},
        {"127.0.0.1:+80", false, "", 0},              {"", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        // -1 before the call, so a valid case must set the port, 0 included.
        int port = -1;
        std::string error;
        EXPECT_EQ(ParseListenAddress(c.text, host, port, error), c.valid) << c.text;
        if (c.valid) {
            // An IPv6 host keeps its brackets, as in "[::1]".
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            // Every refusal names the option, so the user knows which argument was wrong.
            EXPECT_NE(error.find("--listen"), std::string::npos) << c.text << ": " << error;
        }
    }
}

}  // namespace
