/*
 * Helpers for tests that talk HTTP. HttpRequest sends one HTTP/1.0 request through CivetWeb's
 * client and reads the body until the connection ends. UrlEncode percent-encodes text, and
 * FreeLoopbackPort lets the kernel pick an unused loopback port.
 */
#include "http_get.h"

#include <arpa/inet.h>
#include <civetweb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <mutex>

HttpResponse HttpRequest(const std::string& host, int port, const std::string& method, const std::string& target)
{
    static std::once_flag initialised;
    // Initialises the library once per process, even when several threads make requests.
    std::call_once(initialised, [] { mg_init_library(0); });
    HttpResponse response;
    char error[256] = {};
    // The 0 after the port turns TLS off. The request line and Host header are written here, and
    // under HTTP/1.0 the server closes after its response, which ends the body.
    struct mg_connection* connection =
        mg_download(host.c_str(), port, 0, error, sizeof error, "%s %s HTTP/1.0\r\nHost: %s:%d\r\n\r\n",
                    method.c_str(), target.c_str(), host.c_str(), port);
    if (connection == nullptr) {
        response.error = error;
        return response;
    }
    const struct mg_response_info* info = mg_get_response_info(connection);
    response.ok = true;
    response.status = info->status_code;
    for (int i = 0; i < info->num_headers; ++i) {
        // Header names are compared ignoring case; if Content-Type repeats, the last one wins.
        if (strcasecmp(info->http_headers[i].name, "Content-Type") == 0) {
            response.contentType = info->http_headers[i].value;
        }
    }
    char buffer[8192];
    // mg_read returns 0 at the end of the body and a negative value on error; either ends the
    // loop.
    for (int got; (got = mg_read(connection, buffer, sizeof buffer)) > 0;) {
        response.body.append(buffer, static_cast<std::size_t>(got));
    }
    mg_close_connection(connection);
    return response;
}

std::string UrlEncode(const std::string& text)
{
    std::string encoded;
    for (unsigned char c : text) {
        // Keeps the unreserved characters of RFC 3986 as they are; every other byte becomes %XX,
        // so a space gives %20 and '/' gives %2F.
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            encoded += static_cast<char>(c);
        } else {
            // Room for '%', two hex digits and the terminator.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

int FreeLoopbackPort()
{
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    // Leaves sin_port at 0, so bind lets the kernel pick the port and getsockname reads it back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Stays 0 when socket, bind or getsockname fails.
    int port = 0;
    if (bind(probe, reinterpret_cast<struct sockaddr*>(&address), size) == 0 &&
        getsockname(probe, reinterpret_cast<struct sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    close(probe);
    return port;
}
