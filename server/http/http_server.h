// http_server.h: serves a site over HTTP/1.1 and HTTPS on an event loop
// (Boost.Beast on Boost.Asio).
//
// Connections are read and written on event loops (a loop a core, each run
// by one of its two threads at a time), so an idle, slow or kept-alive
// connection holds no worker. A request read whole runs request_pipeline's
// ServeRequest (the module's calls block) on the loop's thread, which gives
// the loop to its standby when the page takes long (event_loops.h), or on a
// bounded pool of workers when the standby is away; either way it holds one
// of `threads` places. A plain static file needs no place: the loop answers
// it itself (ServePlainFile). Every stage has a limit: the whole request head
// (header_timeout_ms), the body's rate (min_body_rate), the idle time
// between requests (keep_alive_timeout_ms), the open connections in all and
// per client address, the bodies held in memory at once (body_memory_limit),
// the page's database calls (page_timeout_ms). With every place taken and
// the queue full a request gets 503 with Retry-After (static files are
// still served). Heads that frame a request ambiguously are refused and
// their connection closed (http_framing.h).
#ifndef QELHOST_HTTP_HTTP_SERVER_H
#define QELHOST_HTTP_HTTP_SERVER_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

class Site;

class HttpServer {
public:
    explicit HttpServer(Site &site);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Starts listening on the site's bind address and port (0: a free one),
    // over HTTPS when the site names a certificate and key.
    bool Start(std::string *error);
    // Stops accepting, lets running requests finish for up to
    // shutdown_grace_ms, then ends their database calls and joins.
    void Stop();
    // Closes the request log and the site's error log; each is opened again
    // at its next line (after a rotation moved them away).
    void ReopenLogs();
    int Port() const;
    int RedirectPort() const; // 0 when plain HTTP is not redirected
    bool Secure() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace qelhost

#endif
