#ifndef STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_SERVER_H
#define STEAMGEN_TOOLS_OUTPUT_RECORDER_LIVE_SERVER_H

// The recorder's HTTP side, served by CivetWeb on threads of its own beside
// the single-threaded receive loop; the two share nothing but CLiveState and
// its one mutex (live_state.h). It serves three built-in pages and nothing
// else: no files, no directory, no upload:
//   /            the live page (live_page.h)
//   /state.json  the state the page shows
//   /metrics     the Prometheus text format (metrics_text.h)
// GET and HEAD only (405 otherwise), 404 for any other path. Bounded: a few
// worker threads, a short queue of waiting connections, small requests, and
// a timeout on every read and write, so a slow or hostile client holds at
// most one worker for a few seconds and never the recorder. CivetWeb's own
// messages (a client that went away, a malformed request) are not printed:
// a client must not be able to fill the journal.

#include <string>

#include "tools/output_recorder/live_state.h"

struct mg_context;
struct mg_connection;

// Reads "ADDR:PORT" (an IPv4 address, or an IPv6 address in brackets) into
// host and port (0: any free port). False with error set.
bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& error);

class CLiveServer {
public:
    static constexpr int kWorkerThreads = 4;
    static constexpr int kRequestTimeoutMs = 3000;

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

private:
    static int handle(mg_connection* connection, void* server);

    const CLiveState& m_state;
    mg_context* m_context = nullptr;
    std::string m_host;
    int m_port = 0;
};

#endif
