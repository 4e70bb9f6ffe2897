#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_SERVER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_SERVER_H

// The recorder's HTTP side, served by CivetWeb on threads of its own beside
// the single-threaded receive loop; the two share nothing but CLiveState and
// its one mutex (live_state.h). It serves its built-in pages and nothing
// else: no files, no directory, no upload:
//   /                the live page (live_page.h)
//   /state.json      the state the page shows
//   /history.json    the alarms of the last day and the last hour's trend
//   /dygraph.min.js  the charting library of the page's trends, read once at
//                    start from Debian's libjs-dygraphs (kPlotLibraryPath),
//                    so that the page needs nothing but the recorder; 404
//                    when the package is missing (the page says so)
//   /metrics         the Prometheus text format (metrics_text.h)
// GET and HEAD only (405 otherwise), 404 for any other path.
//
// CivetWeb serves a connection on one worker thread from its accept to its
// close, whatever the client does meanwhile, so a connection that sends
// nothing or trickles its request holds a worker. What keeps such clients
// from starving Prometheus and the page:
//  - kWorkerThreads workers: up to that many connections are served at
//    once, so a few hundred idle or slow local clients still leave workers
//    free for a scrape (each worker is a thread with a small buffer);
//  - kRequestTimeoutMs for the whole request: a connection that has not
//    sent its request by then is closed, however slowly its bytes come, so
//    beyond kWorkerThreads held connections a scrape waits at most about
//    that long for each round of them;
//  - one request per connection (no keep-alive), so an idle kept-alive
//    connection holds no worker between scrapes;
//  - kWaitingConnections accepted connections waiting for a worker and a
//    listen backlog of kListenBacklog, so a burst of connections is queued
//    rather than refused.
// Small requests only (8 KiB). CivetWeb's own messages (a client that went
// away, a malformed request) are not printed: a client must not be able to
// fill the journal.

#include <cstddef>
#include <string>

#include "tools/output_recorder/live_state.h"

struct mg_context;
struct mg_connection;

// Reads "ADDR:PORT" (an IPv4 address, or an IPv6 address in brackets) into
// host and port (0: any free port). False with error set.
bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& error);

class CLiveServer {
public:
    static constexpr int kWorkerThreads = 256;
    static constexpr int kRequestTimeoutMs = 2000;
    static constexpr int kWaitingConnections = 256;
    static constexpr int kListenBacklog = 1024;
    // Where libjs-dygraphs installs the library (about 130 KiB); a file
    // beyond kLargestPlotLibrary there is not served.
    static constexpr const char* kPlotLibraryPath = "/usr/share/javascript/dygraphs/dygraph.min.js";
    static constexpr std::size_t kLargestPlotLibrary = 4 << 20;

    explicit CLiveServer(const CLiveState& state);
    // Stops serving: waits for the workers, each at most kRequestTimeoutMs
    // (CivetWeb's own threads take up to two seconds to notice the stop).
    ~CLiveServer();
    CLiveServer(const CLiveServer&) = delete;
    CLiveServer& operator=(const CLiveServer&) = delete;

    // Starts listening on listen ("ADDR:PORT"). False with error set (a bad
    // address, a port in use, an address not on this host).
    bool start(const std::string& listen, std::string& error);
    // The address served, with the port actually bound: "127.0.0.1:9471".
    std::string address() const;
    int port() const { return m_port; }
    // Why the trend charts cannot be drawn (the library missing), or empty.
    const std::string& plotLibraryError() const { return m_plotLibraryError; }

private:
    static int handle(mg_connection* connection, void* server);

    const CLiveState& m_state;
    std::string m_plotLibrary;  // set before the workers start, never after
    std::string m_plotLibraryError;
    mg_context* m_context = nullptr;
    std::string m_host;
    int m_port = 0;
};

#endif
