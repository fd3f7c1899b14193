// http_server.h: serves a site over HTTP/1.1 (civetweb: a pool of worker
// threads, keep-alive, request limits and time-outs).
//
// Pages ending in .html or .htm are processed; other files are sent as they
// are with their content type. Dot-folders (above all .qel/) and anything
// outside the site are never served. /qel-admin/preferences is the preference
// page, behind the administrator password.
#ifndef QELHOST_HTTP_SERVER_H
#define QELHOST_HTTP_SERVER_H

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct mg_context;
struct mg_connection;

namespace qelhost {

class Site;
class LogFile;

class HttpServer {
public:
    explicit HttpServer(Site &site);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Starts listening on the site's bind address and port (0: a free one).
    bool Start(std::string *error);
    // Stops accepting, lets running requests finish, and joins the workers.
    void Stop();
    int Port() const { return port_; }

    int HandleRequest(mg_connection *connection);
    void LogLibraryMessage(std::string_view message);

private:
    Site &site_;
    std::unique_ptr<LogFile> accessLog_;
    mg_context *context_ = nullptr;
    int port_ = 0;
};

// The content type of a static file, by its extension.
std::string ContentTypeFor(std::string_view fileName);

// Whether a URL path needs the administrator password: /qel-admin/ and the
// site's protected prefixes (repeated "/" in the path count as one).
bool IsProtectedPath(std::string_view path, const std::vector<std::string> &prefixes);

// Whether a POST comes from the page's own origin: its Origin header, else its
// Referer, names the scheme, host and port of the request. A request that
// carries neither (not sent by a browser form) passes.
bool IsSameOriginPost(const char *origin, const char *referer, const char *host);

}  // namespace qelhost

#endif
