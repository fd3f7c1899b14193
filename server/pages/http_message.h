// http_message.h: one request and its reply as the host's own code sees
// them, apart from any HTTP library.
//
// The connection layer fills an HttpRequest from the bytes it read and
// writes the HttpReply it gets back; between the two, the request pipeline
// and the host's own pages (admin routes) read the same request by
// reference and fill the same reply. The target is read once per request
// (ReadRequestTarget) and what it says travels with the request, so a
// request answered on a worker after the connection's thread looked at it
// is not read a second time.
#ifndef QELHOST_PAGES_HTTP_MESSAGE_H
#define QELHOST_PAGES_HTTP_MESSAGE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/common/form_decoding.h"

namespace qelhost {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What the target (path and query) of a request says, read once.
struct RequestTarget {
    bool read = false;       // filled by ReadRequestTarget
    std::string pathRefusal; // why path or query bytes cannot be served (a 400), or ""
    std::string path;        // the URL path, percent-decoded
    std::string query;       // as sent, without "?"
    std::string queryError;  // why the query does not decode (a 400), or ""
    ArgumentList arguments;  // the query decoded, in order
};

struct HttpRequest {
    std::string method; // as sent
    std::string target; // as sent: path and query
    HeaderList headers; // names and values as received, in order
    std::string body;   // whole; owned here, read by reference
    // Who sent it: the peer, or behind a trusted proxy the visitor the proxy
    // names (forwarded_client.h), with the scheme and host the visitor used.
    std::string remoteAddress; // the client's address as text
    bool remoteIsLoopback = false;
    int localPort = 0;         // the port the request came in on
    bool secure = false;       // the client spoke HTTPS
    std::string forwardedHost; // the host a trusted proxy reports, else ""
    RequestTarget where;       // the target as read (ReadRequestTarget)

    // The value of the first header of this name (any letter case), or "".
    std::string Header(std::string_view name) const;
    // The host the client asked for: forwardedHost, else the Host header.
    std::string HostAsked() const;
    bool HasHeader(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    HeaderList headers;         // besides Content-Type and Content-Length
    std::string body;           // sent when file is empty
    std::filesystem::path file; // sent as the body when set
    uintmax_t fileSize = 0;     // size of file
    bool closeConnection = false;
};

// Reads the request's target into request->where, once: a second call
// leaves it as the first one made it. Nothing here refuses the request;
// the refusals are noted for the pipeline, which answers them in its order.
void ReadRequestTarget(HttpRequest *request);

} // namespace qelhost

#endif
