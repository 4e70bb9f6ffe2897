/*
 * Serves the live page, its two JSON documents, a metrics text and the charting library over HTTP
 * through CivetWeb. start parses the listen address and reads the charting library from disk once.
 * It then starts the server with a bounded number of workers, a request timeout and no keep-alive,
 * and routes every URI to handle. handle admits only GET and HEAD and maps the path through
 * BuiltInPage. Respond sends the same security and caching headers with every answer and writes
 * the body only for GET. The JSON and metrics bodies are built at request time from the shared
 * CLiveState, so each poll gets what that state holds at that moment.
 */
#include "tools/output_recorder/live_server.h"

#include <arpa/inet.h>
#include <civetweb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "tools/output_recorder/live_page.h"
#include "tools/output_recorder/metrics_text.h"

namespace {

// type always points to a string literal, so a Page can be copied and returned without owning its
// content type.
struct Page {
    const char* type;
    std::string body;
};

// A page of the server, or false when the path is none of them.
bool BuiltInPage(const std::string& path, const CLiveState& state, const std::string& plotLibrary, Page& page)
{
    if (path == "/history.json") {
        page = {"application/json", LiveStoryJson(*state.story())};
        return true;
    }
    // The library is served only when it was read at start; otherwise the path falls through to
    // the 404 that explains why.
    if (path == "/dygraph.min.js" && !plotLibrary.empty()) {
        page = {"text/javascript; charset=utf-8", plotLibrary};
        return true;
    }
    if (path == "/") {
        page = {"text/html; charset=utf-8", LivePageHtml()};
        return true;
    }
    if (path == "/state.json") {
        page = {"application/json", LiveStateJson(state.snapshot(), WallClockNow())};
        return true;
    }
    if (path == "/metrics") {
        // This content type is the Prometheus text exposition format, version 0.0.4.
        page = {"text/plain; version=0.0.4; charset=utf-8", MetricsText(state.snapshot())};
        return true;
    }
    return false;
}

void Respond(mg_connection* connection, int status, const Page& page, bool body)
{
    mg_response_header_start(connection, status);
    mg_response_header_add(connection, "Content-Type", page.type, -1);
    // The length is set from the body even for HEAD, so a HEAD answer reports the size a GET would
    // send.
    mg_response_header_add(connection, "Content-Length", std::to_string(page.body.size()).c_str(), -1);
    // no-store here matches the page's fetch option, so a poll never gets a cached, older state.
    mg_response_header_add(connection, "Cache-Control", "no-store", -1);
    mg_response_header_add(connection, "X-Content-Type-Options", "nosniff", -1);
    // The page may talk to its own origin only and load nothing but its
    // charting library from there.
    mg_response_header_add(connection, "Content-Security-Policy",
                           "default-src 'none'; style-src 'unsafe-inline'; script-src 'self' 'unsafe-inline'; "
                           "connect-src 'self'; frame-ancestors 'none'",
                           -1);
    // HTTP requires a 405 answer to list the methods that are allowed.
    if (status == 405) {
        mg_response_header_add(connection, "Allow", "GET, HEAD", -1);
    }
    mg_response_header_send(connection);
    // For HEAD, only the headers go out; an empty body is skipped either way.
    if (body && !page.body.empty()) {
        mg_write(connection, page.body.data(), page.body.size());
    }
}

int SuppressLog(const mg_connection*, const char*)
{
    // A nonzero return tells CivetWeb the message has been handled, so it logs nothing of its own.
    return 1;
}

bool ReadPlotLibrary(std::string& script, std::string& error)
{
    std::ifstream file(CLiveServer::kPlotLibraryPath, std::ios::binary);
    if (!file) {
        error = std::string("the trend charts are not drawn: ") + CLiveServer::kPlotLibraryPath +
                " missing (Debian package libjs-dygraphs)";
        return false;
    }
    // Reading one byte past the cap detects an oversized file without reading it all. A file of
    // the cap size or smaller fits; anything larger fills the buffer to cap + 1 and is refused.
    std::vector<char> buffer(CLiveServer::kLargestPlotLibrary + 1);
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto size = static_cast<std::size_t>(file.gcount());
    if (size == 0 || size > CLiveServer::kLargestPlotLibrary) {
        error = std::string("the trend charts are not drawn: ") + CLiveServer::kPlotLibraryPath +
                (size == 0 ? " is empty" : " is larger than any charting library");
        return false;
    }
    script.assign(buffer.data(), size);
    return true;
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& host, int& port, std::string& error)
{
    // Splitting at the last colon keeps the colons of an IPv6 address on the address side:
    // "[::1]:9471" gives "[::1]" and "9471". A text ending in a colon has no port and is refused.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        error = "--listen wants ADDR:PORT, e.g. 127.0.0.1:9471, not '" + text + "'";
        return false;
    }
    std::string address = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    // An IPv6 address is accepted only in brackets; without brackets, only IPv4 is tried, so a
    // bare "::1" is refused.
    bool bracketed = address.size() >= 2 && address.front() == '[' && address.back() == ']';
    if (bracketed) {
        address = address.substr(1, address.size() - 2);
    }
    unsigned char bytes[16];
    const bool valid = bracketed ? inet_pton(AF_INET6, address.c_str(), bytes) == 1
                                 : inet_pton(AF_INET, address.c_str(), bytes) == 1;
    if (!valid) {
        error = "--listen: '" + text.substr(0, colon) + "' is no IPv4 address nor an IPv6 address in brackets";
        return false;
    }
    char* end = nullptr;
    const long number = std::strtol(portText.c_str(), &end, 10);
    // strtol alone would take a sign or leading spaces, so the digit check refuses them. Port 0
    // passes and lets the system pick a free port, which start reads back.
    if (*end != '\0' || portText.find_first_not_of("0123456789") != std::string::npos || number > 65535) {
        error = "--listen: '" + portText + "' is no port number (0 to 65535)";
        return false;
    }
    // The brackets are put back because CivetWeb's listening_ports and address() both need the
    // [v6]:port form.
    host = bracketed ? "[" + address + "]" : address;
    port = static_cast<int>(number);
    return true;
}

CLiveServer::CLiveServer(const CLiveState& state) : m_state(state) {}

CLiveServer::~CLiveServer()
{
    if (m_context != nullptr) {
        mg_stop(m_context);
    }
}

bool CLiveServer::start(const std::string& listen, std::string& error)
{
    int port = 0;
    if (!ParseListenAddress(listen, m_host, port, error)) {
        return false;
    }
    // A missing or unusable library does not stop the server. The page still works without charts,
    // and the reason is kept for the 404 of /dygraph.min.js.
    if (!ReadPlotLibrary(m_plotLibrary, m_plotLibraryError)) {
        m_plotLibrary.clear();
    }
    static std::once_flag initialised;
    // call_once runs the library's process-wide initialisation only once, even if several servers
    // are started.
    std::call_once(initialised, [] { mg_init_library(0); });

    const std::string ports = m_host + ":" + std::to_string(port);
    const std::string threads = std::to_string(kWorkerThreads);
    const std::string timeout = std::to_string(kRequestTimeoutMs);
    const std::string waiting = std::to_string(kWaitingConnections);
    const std::string backlog = std::to_string(kListenBacklog);
    const char* options[] = {
        "listening_ports", ports.c_str(),
        "num_threads", threads.c_str(),
        "connection_queue", waiting.c_str(),
        "listen_backlog", backlog.c_str(),
        // The whole request must have come within this time, however slowly
        // its bytes trickle in; the response is written under the same bound.
        "request_timeout_ms", timeout.c_str(),
        "max_request_size", "8192",
        // One request per connection: an idle kept-alive connection would
        // hold its worker between scrapes.
        "enable_keep_alive", "no",
        nullptr,
    };
    struct mg_callbacks callbacks {};
    callbacks.log_message = SuppressLog;
    struct mg_init_data init {};
    init.callbacks = &callbacks;
    // this reaches handle as its callback data, registered below.
    init.user_data = this;
    init.configuration_options = options;
    char text[256] = {};
    unsigned code = 0;
    struct mg_error_data failure {};
    failure.code = &code;
    failure.text = text;
    failure.text_buffer_size = sizeof text;
    m_context = mg_start2(&init, &failure);
    if (m_context == nullptr) {
        error = "cannot serve on " + listen + ": " + (text[0] != '\0' ? text : "the HTTP server did not start");
        return false;
    }
    // The pattern "**" matches every URI, so handle answers every request, unknown paths included.
    mg_set_request_handler(m_context, "**", &CLiveServer::handle, this);
    struct mg_server_port bound {};
    // This reads back the port actually bound, which matters after port 0. When the query fails,
    // m_port is left as it was.
    if (mg_get_server_ports(m_context, 1, &bound) == 1) {
        m_port = bound.port;
    }
    return true;
}

std::string CLiveServer::address() const
{
    return m_host + ":" + std::to_string(m_port);
}

int CLiveServer::handle(mg_connection* connection, void* server)
{
    // Handlers run on several worker threads at once; they only read the server's members, which
    // start set before the first request could arrive.
    const CLiveServer& self = *static_cast<CLiveServer*>(server);
    const struct mg_request_info* request = mg_get_request_info(connection);
    // A missing method or URI becomes empty text, which then falls into the 405 or 404 answer.
    const std::string method = request->request_method != nullptr ? request->request_method : "";
    const std::string path = request->local_uri != nullptr ? request->local_uri : "";
    Page page{"text/plain; charset=utf-8", ""};
    int status = 200;
    if (method != "GET" && method != "HEAD") {
        status = 405;
        page.body = "only GET and HEAD\n";
    } else if (!BuiltInPage(path, self.m_state, self.m_plotLibrary, page)) {
        status = 404;
        page.body = path == "/dygraph.min.js" ? self.m_plotLibraryError + "\n"
                                              : "not found: the pages are /, /state.json, /history.json and /metrics\n";
    }
    Respond(connection, status, page, method != "HEAD");
    // Returning the nonzero status marks the request as handled, so CivetWeb sends nothing further
    // of its own.
    return status;
}
