// http_server.cpp: the connection layer of qelhost, on Boost.Beast and
// Boost.Asio (TLS through OpenSSL): the listening sockets, the event loops,
// the admission of connections (the caps on connections and on one client's
// connections), the body memory budget and the orderly stop.
//
// One Session per connection (http_session.cpp) lives on one of the event
// loops (event_loops.h, given in turn at accept). A page runs on the loop's
// thread while the loop's standby waits to take the loop over should the
// page take long, and on the workers otherwise.
#include "server/http/http_server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "server/common/text_utilities.h"
#include "server/http/http_server_impl.h"
#include "server/site/metrics.h"

namespace qelhost {

// ---- The server -------------------------------------------------------------

namespace {

// Lets this process keep as many sockets open as the settings allow.
void RaiseOpenFileLimit(size_t wanted)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    rlim_t target = static_cast<rlim_t>(wanted);
    if (limit.rlim_max != RLIM_INFINITY && target > limit.rlim_max)
        target = limit.rlim_max;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < target) {
        limit.rlim_cur = target;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// The TLS 1.2 cipher suites, strongest first: ECDHE and DHE key exchange
// with AES-GCM or ChaCha20-Poly1305 only (the common "intermediate" profile).
constexpr const char kTls12Ciphers[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305";

// Pages run on the loops' threads: a loop for each core.
size_t LoopCount()
{
    return std::max(1u, std::min(64u, std::thread::hardware_concurrency()));
}

} // namespace

HttpServer::Impl::Impl(Site &s)
    : site(s), settings(s.Settings()), loops(LoopCount()),
      acceptStrand_(net::make_strand(loops[0].Context()))
{
    std::string path = settings.accessLog;
    if (path.empty())
        path = (settings.LogFolder() / "access.log").string();
    accessLog = std::make_unique<LogFile>(path);
}

void HttpServer::Impl::RequestFinished(const std::string &remote, const std::string &method,
                                       const std::string &target, int status, uintmax_t bytes,
                                       Clock::duration took)
{
    std::string_view path = target, query;
    if (size_t question = target.find('?'); question != std::string::npos) {
        path = path.substr(0, question);
        query = std::string_view(target).substr(question + 1);
    }
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    // Each thread builds its lines in buffers of its own, kept for the next
    // unless a long target made them large.
    thread_local std::string line, redacted;
    constexpr size_t kKeptBytes = 4096;
    if (line.capacity() > kKeptBytes)
        std::string().swap(line);
    if (redacted.capacity() > kKeptBytes)
        std::string().swap(redacted);
    line.clear();
    AppendIsoTimeNow(&line);
    line += '\t';
    line += remote;
    line += '\t';
    AppendOneLine(&line, method.empty() ? "-" : method);
    line += '\t';
    AppendOneLine(&line, path.empty() ? "-" : path);
    if (!query.empty()) {
        line += '?';
        redacted.clear();
        AppendRedactedQuery(&redacted, query);
        AppendOneLine(&line, redacted);
    }
    line += '\t';
    line += std::to_string(status);
    line += '\t';
    line += std::to_string(bytes);
    line += '\t';
    line += std::to_string(micros);
    line += "us";
    accessLog->WriteLine(line);
    site.Counters().RequestEnded(status, double(micros) / 1e6);
}

bool HttpServer::Impl::ReserveBody(size_t bytes)
{
    size_t held = bodyBytes_.load();
    do {
        if (held + bytes > settings.bodyMemoryLimit)
            return false;
    } while (!bodyBytes_.compare_exchange_weak(held, held + bytes));
    return true;
}

void HttpServer::Impl::ReleaseBody(size_t bytes)
{
    bodyBytes_.fetch_sub(bytes);
    // Large bodies are freed by now; their pages go back to the system
    // instead of staying in the allocator's free lists.
    if (bytes >= kTrimAfterBytes)
        malloc_trim(0);
}

void HttpServer::Impl::TrackDeadline(RequestDeadline *deadline, bool running)
{
    std::lock_guard<std::mutex> guard(deadlinesMutex_);
    if (running) {
        deadlines_.push_back(deadline);
        if (stopping)
            deadline->EndNow();
    } else {
        // A few run at once: found from the end, the gap filled by the last.
        auto found = std::find(deadlines_.rbegin(), deadlines_.rend(), deadline);
        if (found != deadlines_.rend()) {
            *found = deadlines_.back();
            deadlines_.pop_back();
        }
    }
}

void HttpServer::Impl::Forget(Session *session)
{
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        sessions_.erase(session);
    }
}

bool HttpServer::Impl::TakeClientSlot(const std::string &address)
{
    std::lock_guard<std::mutex> guard(clientsMutex_);
    int &count = perClient_[address];
    if (count >= settings.maxConnectionsPerClient)
        return false;
    ++count;
    return true;
}

bool HttpServer::Impl::Listen(std::unique_ptr<tcp::acceptor> *acceptor, int wantedPort, int *bound,
                              std::string *error)
{
    ErrorCode ec;
    net::ip::address address = net::ip::make_address(settings.bindAddress, ec);
    tcp::endpoint endpoint(address, static_cast<unsigned short>(wantedPort));
    auto made = std::make_unique<tcp::acceptor>(acceptStrand_);
    if (!ec)
        made->open(endpoint.protocol(), ec);
    if (!ec)
        made->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        made->bind(endpoint, ec);
    if (!ec)
        made->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = "cannot listen on " + settings.bindAddress + ":" + std::to_string(wantedPort) +
                 " (in use, or not an address of this machine)";
        return false;
    }
    *bound = made->local_endpoint().port();
    *acceptor = std::move(made);
    return true;
}

void HttpServer::Impl::Accept(tcp::acceptor &acceptor, bool redirect)
{
    net::io_context &next = loops[nextLoop_++ % loops.size()].Context();
    acceptor.async_accept(next, [this, &acceptor, redirect](ErrorCode ec, LoopSocket socket) {
        if (ec == net::error::operation_aborted || stopping)
            return;
        if (ec) {
            // Out of file descriptors or memory: try again in a moment
            // rather than spinning.
            auto pause = std::make_shared<net::steady_timer>(acceptStrand_, Milliseconds(50));
            pause->async_wait([this, &acceptor, redirect, pause](ErrorCode) {
                if (!stopping)
                    Accept(acceptor, redirect);
            });
            return;
        }
        Admit(std::move(socket), redirect);
        Accept(acceptor, redirect);
    });
}

void HttpServer::Impl::Admit(LoopSocket socket, bool redirect)
{
    ErrorCode ec;
    tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    tcp::endpoint local = socket.local_endpoint(ec);
    std::string address = remote.address().to_string();
    // At the cap, the connections that hold a place without a request are
    // closed, the longest-quiet first, and the new one is let in: a flood of
    // silent sockets cannot lock out clients that send requests. Only when
    // every connection has a request does a newcomer get 503.
    const size_t cap = static_cast<size_t>(settings.maxConnections);
    bool room = CountedConnections() < cap;
    if (!room)
        room = EvictQuietConnections() > 0; // room is being made
    // A trusted proxy carries many visitors' requests: its connections are
    // not held to the cap of one client.
    bool admitted =
        room && (InAddressRanges(address, settings.trustedProxies) || TakeClientSlot(address));
    if (!admitted) {
        // Too many connections: a short answer without waiting, then close.
        static const char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket.non_blocking(true, ec);
        socket.write_some(net::buffer(kBusy, sizeof kBusy - 1), ec);
        socket.close(ec);
        return;
    }
    openConnections.fetch_add(1);
    site.Counters().ConnectionOpened();
    socket.set_option(tcp::no_delay(true), ec);
    std::shared_ptr<Session> session = MakeSession(
        *this, std::move(socket), tls.has_value() && !redirect, redirect, address, local.port());
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        sessions_.emplace(session.get(), session);
    }
    StartSession(session);
}

size_t HttpServer::Impl::CountedConnections() const
{
    size_t open = openConnections.load(), leaving = evicting_.load();
    return open > leaving ? open - leaving : 0;
}

void HttpServer::Impl::EvictionSettled()
{
    evicting_.fetch_sub(1);
}

size_t HttpServer::Impl::EvictQuietConnections()
{
    // One pass closes a batch (a hundredth of the cap), so that a flood does
    // not make every accept scan every connection; until they have gone,
    // they count as gone.
    const size_t batch = std::max<size_t>(8, static_cast<size_t>(settings.maxConnections) / 100);
    std::vector<std::pair<int64_t, std::shared_ptr<Session>>> quiet;
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        quiet.reserve(sessions_.size());
        for (auto &[raw, weak] : sessions_) {
            int64_t since = SessionQuietSince(*raw);
            if (since == 0)
                continue;
            if (std::shared_ptr<Session> session = weak.lock())
                quiet.emplace_back(since, std::move(session));
        }
    }
    size_t count = std::min(batch, quiet.size());
    std::partial_sort(quiet.begin(), quiet.begin() + static_cast<std::ptrdiff_t>(count),
                      quiet.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    evicting_.fetch_add(count);
    for (size_t i = 0; i < count; ++i)
        EvictSessionIfQuiet(quiet[i].second);
    if (count > 0)
        site.Counters().ConnectionsEvicted(count);
    return count;
}

void HttpServer::Impl::ClientGone(const std::string &address)
{
    {
        std::lock_guard<std::mutex> guard(clientsMutex_);
        auto found = perClient_.find(address);
        if (found != perClient_.end() && --found->second <= 0)
            perClient_.erase(found);
    }
    openConnections.fetch_sub(1);
    site.Counters().ConnectionClosed();
}

bool HttpServer::Impl::Start(std::string *error)
{
    if (settings.tlsCertificate.empty() != settings.tlsKey.empty()) {
        *error = "tls_certificate and tls_key go together: set both to serve HTTPS, or neither";
        return false;
    }
    if (!settings.tlsCertificate.empty()) {
        tls.emplace(ssl::context::tls_server);
        tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                         ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                         ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        SSL_CTX *context = tls->native_handle();
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        // TLS 1.2 offers only forward-secret AEAD suites, in the server's
        // order (a client listing a weaker suite first still gets ECDHE);
        // TLS 1.3 keeps OpenSSL's suites, which are all of that kind.
        SSL_CTX_set_options(context, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
        if (SSL_CTX_set_cipher_list(context, kTls12Ciphers) != 1) {
            *error = "the TLS library offers none of the TLS 1.2 cipher suites this server uses";
            return false;
        }
        SSL_CTX_set_dh_auto(context, 1);
        ErrorCode ec;
        tls->use_certificate_chain_file(settings.tlsCertificate.string(), ec);
        if (ec) {
            *error = "cannot use the TLS certificate " + settings.tlsCertificate.string() + ": " +
                     ec.message();
            return false;
        }
        tls->use_private_key_file(settings.tlsKey.string(), ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(tls->native_handle()) != 1) {
            *error = "cannot use the TLS key " + settings.tlsKey.string() + ": " +
                     (ec ? ec.message() : std::string("it does not match the certificate"));
            return false;
        }
    } else if (settings.tlsRedirectPort != 0) {
        *error = "tls_redirect_port needs tls_certificate and tls_key";
        return false;
    }

    RaiseOpenFileLimit(static_cast<size_t>(settings.maxConnections) + 256);
    // Bodies above a megabyte get pages of their own, which go back to the
    // system as soon as they are freed.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kTrimAfterBytes));
    // Pages run on the loops' threads and the workers, some sixty threads:
    // an allocator arena for each of them would hold a resident size of its
    // own. One a core is as many as run at once.
    mallopt(M_ARENA_MAX, static_cast<int>(std::max(2u, std::thread::hardware_concurrency())));

    if (!Listen(&acceptor_, settings.port, &port, error))
        return false;
    if (settings.tlsRedirectPort != 0 &&
        !Listen(&redirectAcceptor_, settings.tlsRedirectPort, &redirectPort, error))
        return false;
    try {
        pool = std::make_unique<WorkerPool>(
            settings.threads, static_cast<size_t>(settings.queueSize), &site.Counters());
    } catch (const std::system_error &e) {
        *error = e.what();
        return false;
    }
    for (size_t i = 0; i < loops.size(); ++i)
        keepRunning_.push_back(net::make_work_guard(loops[i].Context()));
    try {
        loops.Start();
    } catch (const std::system_error &e) {
        *error = std::string("cannot start the event loops' threads: ") + e.what();
        pool->Join();
        return false;
    }
    Accept(*acceptor_, false);
    if (redirectAcceptor_)
        Accept(*redirectAcceptor_, true);
    started_ = true;
    return true;
}

void HttpServer::Impl::WaitUntil(Clock::time_point until, const std::function<bool()> &done)
{
    while (!done() && Clock::now() < until)
        std::this_thread::sleep_for(Milliseconds(10));
}

void HttpServer::Impl::Stop()
{
    if (!started_ || stopped_)
        return;
    stopped_ = true;
    stopping = true;
    // No new connections; connections between requests close now.
    net::post(acceptStrand_, [this] {
        ErrorCode ignored;
        if (acceptor_)
            acceptor_->close(ignored);
        if (redirectAcceptor_)
            redirectAcceptor_->close(ignored);
    });
    // The sessions are collected first: the last reference to one may be
    // dropped here, and its destructor takes the registry's lock.
    std::vector<std::shared_ptr<Session>> open;
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        for (auto &[raw, weak] : sessions_)
            if (std::shared_ptr<Session> session = weak.lock())
                open.push_back(std::move(session));
    }
    for (std::shared_ptr<Session> &session : open)
        CloseSessionIfIdle(session);
    open.clear();
    // Running requests may finish within the grace period; past it their
    // database calls are ended (a running statement interrupted, its
    // transaction rolled back) and they unwind.
    auto idle = [this] { return pool->Busy() == 0 && pool->Queued() == 0; };
    WaitUntil(Clock::now() + Milliseconds(settings.shutdownGraceMs), idle);
    if (!idle()) {
        std::lock_guard<std::mutex> guard(deadlinesMutex_);
        for (RequestDeadline *deadline : deadlines_)
            deadline->EndNow();
    }
    WaitUntil(Clock::now() + std::chrono::seconds(5), idle);
    if (!idle()) {
        // A call that cannot be interrupted: the database itself undoes an
        // unfinished transaction, so leaving now loses nothing committed.
        std::fprintf(
            stderr,
            "qelhost: a request did not end after its database calls were stopped; exiting\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    // The last answers are written, then the loop ends.
    WaitUntil(Clock::now() + std::chrono::seconds(2),
              [this] { return openConnections.load() == 0; });
    for (auto &guard : keepRunning_)
        guard.reset();
    loops.Stop();
    pool->Join();
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        sessions_.clear();
    }
}

// ---- HttpServer ---------------------------------------------------------------

HttpServer::HttpServer(Site &site) : impl_(std::make_unique<Impl>(site)) {}

HttpServer::~HttpServer()
{
    Stop();
}

bool HttpServer::Start(std::string *error)
{
    return impl_->Start(error);
}

void HttpServer::Stop()
{
    impl_->Stop();
}

void HttpServer::ReopenLogs()
{
    impl_->accessLog->Reopen();
    impl_->site.Errors().Reopen();
}

int HttpServer::Port() const
{
    return impl_->port;
}

int HttpServer::RedirectPort() const
{
    return impl_->redirectPort;
}

bool HttpServer::Secure() const
{
    return impl_->tls.has_value();
}

} // namespace qelhost
