// http_server_impl.h: what the server and its connections share inside the
// connection layer: the server's state (HttpServer::Impl) and the calls that
// make, start and close the Session of one connection.
#ifndef QELHOST_HTTP_HTTP_SERVER_IMPL_H
#define QELHOST_HTTP_HTTP_SERVER_IMPL_H

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/common/request_deadline.h"
#include "server/http/event_loops.h"
#include "server/http/http_server.h"
#include "server/http/worker_pool.h"
#include "server/site/logs.h"
#include "server/site/site.h"

namespace qelhost {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using ErrorCode = boost::system::error_code;
// A connection's objects name their loop's executor itself rather than the
// type-erased one, so that a completion runs without being wrapped first.
using LoopExecutor = net::io_context::executor_type;
using LoopSocket = tcp::socket::rebind_executor<LoopExecutor>::other;

constexpr size_t kTrimAfterBytes = 1u << 20; // memory is handed back after bodies this large

class Session;

class HttpServer::Impl {
public:
    explicit Impl(Site &site);

    bool Start(std::string *error);
    void Stop();

    // The one point where every answered request ends (status, duration).
    void RequestFinished(const std::string &remote, const std::string &method,
                         const std::string &target, int status, uintmax_t bytes,
                         Clock::duration took);

    // Near max_connections (three quarters of it open): heads and idle
    // keep-alive connections get shorter deadlines.
    bool UnderPressure() const
    {
        return openConnections.load(std::memory_order_relaxed) * 4 >=
               static_cast<size_t>(settings.maxConnections) * 3;
    }

    // A connection asked to make room has closed, or had a request by then.
    void EvictionSettled();

    bool ReserveBody(size_t bytes);
    void ReleaseBody(size_t bytes);
    void TrackDeadline(RequestDeadline *deadline, bool running);
    void Forget(Session *session);
    // A connection of the client at address has ended (its session is gone).
    void ClientGone(const std::string &address);

    // What sessions use, even while they are destroyed, comes before the
    // loop; what holds sockets or sessions comes after it, so that it goes
    // first.
    Site &site;
    const SiteSettings &settings;
    std::unique_ptr<LogFile> accessLog;
    std::optional<ssl::context> tls;
    std::atomic<bool> stopping{false};
    std::atomic<size_t> openConnections{0};
    int port = 0;
    int redirectPort = 0;

private:
    std::atomic<size_t> bodyBytes_{0};
    std::mutex clientsMutex_;
    std::unordered_map<std::string, int> perClient_;
    std::mutex sessionsMutex_;
    std::unordered_map<Session *, std::weak_ptr<Session>> sessions_;
    std::mutex deadlinesMutex_;
    std::vector<RequestDeadline *> deadlines_; // of the pages running now
    bool started_ = false;
    bool stopped_ = false;

public:
    // The event loops (event_loops.h): a connection stays on the loop it was
    // given at accept (in turn), and one thread at a time runs a loop, so
    // loops share no queue and no lock and need no strand.
    EventLoops loops;

private:
    net::strand<net::io_context::executor_type> acceptStrand_;
    std::unique_ptr<tcp::acceptor> acceptor_, redirectAcceptor_;
    size_t nextLoop_ = 0; // on acceptStrand_
    // Keep the loops running while no operation is pending (after the
    // acceptors are closed, a request may still be with a worker).
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning_;

public:
    std::unique_ptr<WorkerPool> pool;

private:
    bool Listen(std::unique_ptr<tcp::acceptor> *acceptor, int port, int *bound, std::string *error);
    void Accept(tcp::acceptor &acceptor, bool redirect);
    void Admit(LoopSocket socket, bool redirect);
    bool TakeClientSlot(const std::string &address);
    // At max_connections: closes the connections that have gone longest
    // without a whole request head, so that new ones find room.
    size_t EvictQuietConnections();
    // The open connections, less those being closed to make room.
    size_t CountedConnections() const;
    std::atomic<size_t> evicting_{0}; // asked to close, not yet settled
    void WaitUntil(Clock::time_point until, const std::function<bool()> &done);
};

// The Session of an admitted connection; when the last reference to it is
// gone, the server is told (Impl::ClientGone).
std::shared_ptr<Session> MakeSession(HttpServer::Impl &server, LoopSocket socket, bool secure,
                                     bool redirectOnly, std::string remote, int localPort);
// Starts reading the connection's first request, on its loop.
void StartSession(const std::shared_ptr<Session> &session);
// At shutdown: closes the connection on its loop unless a request runs.
void CloseSessionIfIdle(const std::shared_ptr<Session> &session);
// Since when the connection has held its place without a whole request head
// (steady-clock ticks), 0 while it has a request; safe from any thread.
int64_t SessionQuietSince(const Session &session);
// Closes the connection on its loop if it is still without a request.
void EvictSessionIfQuiet(const std::shared_ptr<Session> &session);

} // namespace qelhost

#endif
