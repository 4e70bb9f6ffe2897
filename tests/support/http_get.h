#ifndef STEAMGEN_TESTS_SUPPORT_HTTP_GET_H
#define STEAMGEN_TESTS_SUPPORT_HTTP_GET_H

#include <string>

// One HTTP/1.0 request to a server on this host, through CivetWeb's client.
struct HttpResponse {
    bool ok = false;      // a response came (whatever its status)
    std::string error;    // why not
    int status = 0;
    std::string contentType;
    std::string body;
};

HttpResponse HttpRequest(const std::string& host, int port, const std::string& method, const std::string& target);
inline HttpResponse HttpGet(int port, const std::string& target)
{
    return HttpRequest("127.0.0.1", port, "GET", target);
}

// Percent-encodes a query parameter's value.
std::string UrlEncode(const std::string& text);

// A TCP port on 127.0.0.1 that was free a moment ago (bound to port 0 and
// released), for a server that must be told its port beforehand.
int FreeLoopbackPort();

#endif
