// http_server.cpp: the connection layer of qelhost, on Boost.Beast and
// Boost.Asio (TLS through OpenSSL).
//
// One Session per connection lives on one of the event loops (one a loop
// thread, given in turn at accept): it reads a request head (the whole head
// under header_timeout_ms), checks its framing on the raw bytes, parses it
// with Beast, reads the body at no less than min_body_rate within the memory
// budget, hands the complete request to the worker pool, and writes the
// reply the worker produced. Nothing on the loop
// blocks; the page and its database calls run on the workers. Only a plain
// static file (no page, no password) is answered on the loop itself.
#include "server/http_server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "server/engine/request_deadline.h"
#include "server/http_framing.h"
#include "server/logs.h"
#include "server/metrics.h"
#include "server/request_pipeline.h"
#include "server/site.h"
#include "server/text_utilities.h"
#include "server/worker_pool.h"

namespace qelhost {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
using ErrorCode = boost::system::error_code;

namespace {

constexpr size_t kMaxHeaderFields = 100;
constexpr size_t kReadChunk = 16384;
constexpr size_t kBodyReserveStep = 1u << 20; // chunked bodies reserve budget in these steps
constexpr size_t kTrimAfterBytes = 1u << 20;  // memory is handed back after bodies this large
constexpr const char *kHsts = "max-age=31536000";
const Milliseconds kBudgetRetry(20);
const Milliseconds kCloseLinger(1000);

std::string ToString(beast::string_view text)
{
    return std::string(text.data(), text.size());
}

// The name part of a Host header, for a redirect to HTTPS.
std::string HostNameOf(std::string_view host)
{
    if (!host.empty() && host[0] == '[')
        return std::string(host.substr(0, host.find(']') + 1));
    return std::string(host.substr(0, host.find(':')));
}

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

} // namespace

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

    bool ReserveBody(size_t bytes);
    void ReleaseBody(size_t bytes);
    void TrackDeadline(RequestDeadline *deadline, bool running);
    void Forget(Session *session);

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
    std::unordered_set<RequestDeadline *> deadlines_;
    bool started_ = false;
    bool stopped_ = false;

public:
    // One event loop per loop thread: a connection stays on the loop it was
    // given at accept (in turn), so loop threads share no queue and no lock
    // and need no strand.
    std::vector<std::unique_ptr<net::io_context>> loops;

private:
    net::strand<net::io_context::executor_type> acceptStrand_;
    std::unique_ptr<tcp::acceptor> acceptor_, redirectAcceptor_;
    std::vector<std::thread> loopThreads_;
    size_t nextLoop_ = 0; // on acceptStrand_
    // Keep the loops running while no operation is pending (after the
    // acceptors are closed, a request may still be with a worker).
    std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning_;

public:
    std::unique_ptr<WorkerPool> pool;

private:
    bool Listen(std::unique_ptr<tcp::acceptor> *acceptor, int port, int *bound, std::string *error);
    void Accept(tcp::acceptor &acceptor, bool redirect);
    void Admit(tcp::socket socket, bool redirect);
    bool TakeClientSlot(const std::string &address);
    void WaitUntil(Clock::time_point until, const std::function<bool()> &done);
};

// One client connection, plain or TLS; every handler runs on its loop's
// one thread.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl &server, tcp::socket socket, bool secure, bool redirectOnly,
            std::string remote, int localPort)
        : server_(server), executor_(socket.get_executor()), secure_(secure),
          redirectOnly_(redirectOnly), remote_(std::move(remote)), localPort_(localPort),
          timer_(socket.get_executor()), deadlineTimer_(socket.get_executor())
    {
        if (secure_)
            tls_.emplace(std::move(socket), *server_.tls);
        else
            plain_.emplace(std::move(socket));
    }

    ~Session()
    {
        ReleaseBudget();
        server_.Forget(this);
    }

    void Start()
    {
        if (!tls_)
            return ReadRequest(true);
        Tcp().expires_after(Milliseconds(server_.settings.headerTimeoutMs));
        tls_->async_handshake(ssl::stream_base::server, [self = shared_from_this()](ErrorCode ec) {
            if (ec)
                return self->Close();
            self->ReadRequest(true);
        });
    }

    // At shutdown: a connection between requests, or still reading one,
    // is closed; one whose request runs is left to finish.
    const net::any_io_executor &Executor() const { return executor_; }

    void CloseIfIdle()
    {
        if (phase_ == Phase::Waiting || phase_ == Phase::Reading)
            Close();
    }

private:
    enum class Phase {
        Waiting,
        Reading,
        Working,
        Writing,
        Closing,
        Closed
    };

    beast::tcp_stream &Tcp() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
    template <class Operation>
    void WithStream(Operation &&operation)
    {
        if (tls_)
            operation(*tls_);
        else
            operation(*plain_);
    }

    const SiteSettings &Settings() const { return server_.settings; }

    // Reading has a deadline of its own rather than the stream's: the
    // stream closes the socket when its time is up, but a late request
    // still gets its 408. Past the deadline the pending read is cancelled
    // and timedOut_ says why.
    void ArmDeadline(Clock::time_point at)
    {
        Tcp().expires_never();
        timedOut_ = false;
        unsigned generation = ++deadlineGeneration_;
        deadlineTimer_.expires_at(at);
        deadlineTimer_.async_wait([self = shared_from_this(), generation](ErrorCode ec) {
            if (ec || generation != self->deadlineGeneration_)
                return;
            self->timedOut_ = true;
            ErrorCode ignored;
            self->Tcp().socket().cancel(ignored);
        });
    }

    void DisarmDeadline()
    {
        ++deadlineGeneration_;
        deadlineTimer_.cancel();
    }

    // ---- Reading the head ----------------------------------------------

    void ReadRequest(bool first)
    {
        phase_ = Phase::Waiting;
        method_.clear();
        target_.clear();
        if (server_.stopping)
            return Close();
        // Empty lines before a request line are skipped.
        while (buffer_.size() >= 2 && buffer_[0] == '\r' && buffer_[1] == '\n')
            buffer_.erase(0, 2);
        if (!first && buffer_.empty()) {
            // Idle between two requests: the keep-alive time, then the
            // head's own deadline from its first byte.
            Tcp().expires_after(Milliseconds(Settings().keepAliveTimeoutMs));
            WithStream([this](auto &stream) {
                stream.async_read_some(net::buffer(small_),
                                       [self = shared_from_this()](ErrorCode ec, size_t n) {
                                           if (ec)
                                               return self->Close();
                                           self->buffer_.append(self->small_.data(), n);
                                           self->ReadHead();
                                       });
            });
            return;
        }
        ReadHead();
    }

    void ReadHead()
    {
        phase_ = Phase::Reading;
        started_ = Clock::now();
        ArmDeadline(started_ + Milliseconds(Settings().headerTimeoutMs));
        WithStream([this](auto &stream) {
            net::async_read_until(
                stream, net::dynamic_buffer(buffer_, Settings().maxHeaderBytes + kReadChunk),
                "\r\n\r\n",
                [self = shared_from_this()](ErrorCode ec, size_t n) { self->OnHead(ec, n); });
        });
    }

    void OnHead(ErrorCode ec, size_t headSize)
    {
        DisarmDeadline();
        if (timedOut_) {
            if (buffer_.empty())
                return Close();
            return Refuse(408, "The request head did not arrive in time.");
        }
        if (ec == net::error::not_found || (!ec && headSize > Settings().maxHeaderBytes))
            return Refuse(431, "The request head is larger than this site accepts.");
        if (ec)
            return Close();
        std::string_view head(buffer_.data(), headSize);
        FramingVerdict verdict = CheckRequestFraming(head, kMaxHeaderFields);
        if (verdict.status != 0)
            return Refuse(verdict.status, verdict.reason);

        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(headSize + 1));
        parser_->body_limit(static_cast<std::uint64_t>(Settings().maxBodyBytes));
        ErrorCode parseError;
        size_t used = parser_->put(net::buffer(buffer_.data(), headSize), parseError);
        if (parseError == http::error::body_limit)
            return Refuse(413, "The request body is larger than this site accepts.");
        if (parseError || !parser_->is_header_done())
            return Refuse(400, "The request line or a header line is malformed.");
        buffer_.erase(0, used);
        const auto &request = parser_->get();
        method_ = ToString(request.method_string());
        target_ = ToString(request.target());
        keepAlive_ = request.keep_alive();
        if (redirectOnly_)
            return RedirectToHttps();
        if (parser_->is_done())
            return Dispatch();

        const boost::optional<std::uint64_t> length = parser_->content_length();
        // A body is held twice while its request runs: as received and
        // decoded into form fields.
        if (length && *length * 2 > Settings().bodyMemoryLimit)
            return Refuse(413, "The request body is larger than this site accepts.");
        bodyNeed_ = length ? static_cast<size_t>(*length) * 2 : 0;
        WaitForBudget();
    }

    // ---- Reading the body ------------------------------------------------

    // A body is read only once the memory it needs is reserved; it waits
    // for others to finish up to the head's deadline, then gets 503.
    void WaitForBudget()
    {
        if (server_.ReserveBody(bodyNeed_)) {
            reserved_ += bodyNeed_;
            return ContinueBody();
        }
        if (Clock::now() - started_ >= Milliseconds(Settings().headerTimeoutMs)) {
            HttpReply reply = ErrorReply(
                503, "The server holds as many request bodies as it can; try again shortly.");
            reply.headers.emplace_back("Retry-After", "1");
            reply.closeConnection = true;
            return Write(std::move(reply));
        }
        timer_.expires_after(kBudgetRetry);
        timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
            if (ec || self->server_.stopping)
                return self->Close();
            self->WaitForBudget();
        });
    }

    void ContinueBody()
    {
        bodyStarted_ = Clock::now();
        bodyRead_ = 0;
        parser_->eager(true);
        const auto &request = parser_->get();
        auto expect = request.find(http::field::expect);
        if (expect != request.end() &&
            EqualsIgnoreCase(ToString(expect->value()), "100-continue") && buffer_.empty()) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            Tcp().expires_after(Milliseconds(Settings().headerTimeoutMs));
            WithStream([this](auto &stream) {
                net::async_write(stream, net::buffer(kContinue, sizeof kContinue - 1),
                                 [self = shared_from_this()](ErrorCode ec, size_t) {
                                     if (ec)
                                         return self->Close();
                                     self->FeedBody();
                                 });
            });
            return;
        }
        FeedBody();
    }

    void FeedBody()
    {
        while (!buffer_.empty() && !parser_->is_done()) {
            ErrorCode ec;
            size_t used = parser_->put(net::buffer(buffer_), ec);
            if (ec == http::error::need_more)
                ec = {};
            if (ec == http::error::body_limit)
                return Refuse(413, "The request body is larger than this site accepts.");
            if (ec)
                return Refuse(400, "The request body is malformed.");
            buffer_.erase(0, used);
            bodyRead_ += used;
            if (used == 0)
                break;
        }
        // A chunked body reserves its memory as it grows.
        size_t held = parser_->get().body().size() * 2;
        if (held > reserved_) {
            size_t more = held - reserved_ + kBodyReserveStep;
            if (!server_.ReserveBody(more)) {
                HttpReply reply = ErrorReply(
                    503, "The server holds as many request bodies as it can; try again shortly.");
                reply.headers.emplace_back("Retry-After", "1");
                reply.closeConnection = true;
                return Write(std::move(reply));
            }
            reserved_ += more;
        }
        if (parser_->is_done())
            return Dispatch();

        // The body must keep up the minimum rate: its deadline moves on
        // with every byte received.
        Clock::time_point deadline = bodyStarted_ + Milliseconds(Settings().headerTimeoutMs);
        if (Settings().minBodyRate > 0)
            deadline +=
                Milliseconds(static_cast<long long>(bodyRead_ * 1000 / Settings().minBodyRate));
        else
            deadline = Clock::now() + Milliseconds(Settings().requestTimeoutMs);
        ArmDeadline(deadline);
        WithStream([this](auto &stream) {
            if (!chunk_)
                chunk_ = std::make_unique<char[]>(kReadChunk);
            stream.async_read_some(
                net::buffer(chunk_.get(), kReadChunk),
                [self = shared_from_this()](ErrorCode ec, size_t n) {
                    self->DisarmDeadline();
                    if (self->timedOut_)
                        return self->Refuse(408, "The request body came too slowly.");
                    if (ec == net::error::eof || ec == ssl::error::stream_truncated)
                        return self->Refuse(400,
                                            "The request body is shorter than its Content-Length.");
                    if (ec)
                        return self->Close();
                    self->buffer_.append(self->chunk_.get(), n);
                    self->FeedBody();
                });
        });
    }

    // ---- Handing the request to a worker --------------------------------

    void Dispatch()
    {
        phase_ = Phase::Working;
        Tcp().expires_never();
        auto request = std::make_shared<HttpRequest>();
        http::request<http::string_body> message = parser_->release();
        parser_.reset();
        request->method = method_;
        request->target = target_;
        for (const auto &field : message)
            request->headers.emplace_back(ToString(field.name_string()), ToString(field.value()));
        request->body = std::move(message.body());
        request->remoteAddress = remote_;
        request->remoteIsLoopback = IsLoopbackAddress(remote_);
        request->localPort = localPort_;
        request->secure = secure_;
        // A plain static file is answered here on the loop: the hop to a
        // worker and back would cost more than its few stat calls.
        if (!server_.stopping) {
            HttpReply reply;
            bool served = false;
            try {
                served = ServePlainFile(server_.site, *request, &reply);
            } catch (const std::exception &) {
                served = false; // the worker tries again and answers
            }
            if (served) {
                ReleaseBudget();
                return Write(std::move(reply));
            }
        }
        bool queued =
            server_.pool->Submit([self = shared_from_this(), request] { self->Work(*request); });
        if (!queued) {
            HttpReply reply =
                ErrorReply(503, server_.stopping ? "The server is stopping."
                                                 : "The server is busy; try again shortly.");
            reply.headers.emplace_back("Retry-After", "1");
            Write(std::move(reply));
        }
    }

    // On a worker thread: the page runs under its deadline.
    void Work(HttpRequest &request)
    {
        HttpReply reply;
        if (server_.stopping) {
            reply = ErrorReply(503, "The server is stopping.");
            reply.headers.emplace_back("Retry-After", "1");
            reply.closeConnection = true;
        } else {
            RequestDeadline deadline(Clock::now() + Milliseconds(Settings().pageTimeoutMs));
            server_.TrackDeadline(&deadline, true);
            try {
                RequestDeadlineScope scope(&deadline);
                reply = ServeRequest(server_.site, request);
            } catch (const std::exception &) {
                reply = ErrorReply(500, "The request could not be served (out of memory).");
            }
            server_.TrackDeadline(&deadline, false);
        }
        std::string().swap(request.body);
        net::post(executor_, [self = shared_from_this(), reply = std::move(reply)]() mutable {
            self->ReleaseBudget();
            self->Write(std::move(reply));
        });
    }

    // ---- Writing ----------------------------------------------------------

    void Refuse(int status, std::string_view detail)
    {
        HttpReply reply = ErrorReply(status, detail);
        reply.closeConnection = true;
        Write(std::move(reply));
    }

    void RedirectToHttps()
    {
        const auto &request = parser_->get();
        auto host = request.find(http::field::host);
        std::string name =
            host != request.end() ? HostNameOf(ToString(host->value())) : Settings().bindAddress;
        HttpReply reply = ErrorReply(301);
        reply.headers.emplace_back("Location",
                                   "https://" + name + ":" + std::to_string(server_.port) +
                                       (target_.empty() || target_[0] != '/' ? "/" : target_));
        reply.closeConnection = true;
        Write(std::move(reply));
    }

    template <class Body>
    void Prepare(http::response<Body> &response, const HttpReply &reply, bool close)
    {
        response.version(11);
        response.result(static_cast<unsigned>(reply.status));
        response.set(http::field::content_type, reply.contentType);
        response.set("X-Content-Type-Options", "nosniff");
        if (secure_)
            response.set(http::field::strict_transport_security, kHsts);
        for (const auto &[name, value] : reply.headers)
            response.insert(name, value);
        response.keep_alive(!close);
    }

    void Write(HttpReply reply)
    {
        phase_ = Phase::Writing;
        parser_.reset();
        closeAfter_ = reply.closeConnection || !keepAlive_ || server_.stopping;
        status_ = reply.status;
        const bool head = method_ == "HEAD";
        const size_t slowest = 65536; // bytes a second a reader must take
        if (!reply.file.empty() && !head) {
            beast::error_code ec;
            http::file_body::value_type file;
            file.open(reply.file.c_str(), beast::file_mode::scan, ec);
            if (ec) {
                reply = ErrorReply(500, "The file cannot be read.");
            } else {
                fileResponse_.emplace();
                Prepare(*fileResponse_, reply, closeAfter_);
                length_ = file.size();
                fileResponse_->body() = std::move(file);
                fileResponse_->prepare_payload();
                Tcp().expires_after(Milliseconds(Settings().requestTimeoutMs) +
                                    Milliseconds(static_cast<long long>(length_ * 1000 / slowest)));
                WithStream([this](auto &stream) {
                    http::async_write(
                        stream, *fileResponse_,
                        [self = shared_from_this()](ErrorCode ec, size_t) { self->OnWritten(ec); });
                });
                return;
            }
        }
        stringResponse_.emplace();
        Prepare(*stringResponse_, reply, closeAfter_);
        length_ = reply.file.empty() ? reply.body.size() : reply.fileSize;
        if (head) {
            stringResponse_->content_length(length_);
        } else {
            stringResponse_->body() = std::move(reply.body);
            stringResponse_->prepare_payload();
        }
        Tcp().expires_after(Milliseconds(Settings().requestTimeoutMs) +
                            Milliseconds(static_cast<long long>(length_ * 1000 / slowest)));
        WithStream([this](auto &stream) {
            http::async_write(
                stream, *stringResponse_,
                [self = shared_from_this()](ErrorCode ec, size_t) { self->OnWritten(ec); });
        });
    }

    void OnWritten(ErrorCode ec)
    {
        server_.RequestFinished(remote_, method_, target_, status_, length_,
                                Clock::now() - started_);
        stringResponse_.reset();
        fileResponse_.reset();
        if (ec)
            return Close();
        if (closeAfter_)
            return CloseGracefully();
        ReadRequest(false);
    }

    // ---- Closing ------------------------------------------------------------

    // The answer is out; the sending side is shut and what the client still
    // sends is read and dropped for a moment, so that a reset does not
    // destroy the answer before the client has read it. Nothing read now is
    // ever served.
    void CloseGracefully()
    {
        phase_ = Phase::Closing;
        Tcp().expires_after(kCloseLinger);
        if (tls_) {
            tls_->async_shutdown([self = shared_from_this()](ErrorCode) { self->Close(); });
            return;
        }
        ErrorCode ignored;
        Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
        // The server is stopping and the client has sent nothing more.
        if (server_.stopping && Tcp().socket().available(ignored) == 0)
            return Close();
        Drain();
    }

    void Drain()
    {
        Tcp().async_read_some(net::buffer(small_),
                              [self = shared_from_this()](ErrorCode ec, size_t n) {
                                  self->drained_ += n;
                                  if (ec || self->drained_ > (1u << 20))
                                      return self->Close();
                                  self->Drain();
                              });
    }

    void Close()
    {
        if (phase_ == Phase::Closed)
            return;
        phase_ = Phase::Closed;
        timer_.cancel();
        DisarmDeadline();
        ErrorCode ignored;
        Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Tcp().close();
    }

    void ReleaseBudget()
    {
        if (reserved_ == 0)
            return;
        server_.ReleaseBody(reserved_);
        reserved_ = 0;
    }

    HttpServer::Impl &server_;
    net::any_io_executor executor_;
    bool secure_;
    bool redirectOnly_;
    std::string remote_;
    int localPort_;
    net::steady_timer timer_;         // waiting for the body budget
    net::steady_timer deadlineTimer_; // the deadline of a read
    unsigned deadlineGeneration_ = 0;
    bool timedOut_ = false;
    std::optional<beast::tcp_stream> plain_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;

    Phase phase_ = Phase::Waiting;
    std::string buffer_;            // received, not yet parsed
    std::array<char, 512> small_{}; // between requests and while closing
    std::unique_ptr<char[]> chunk_; // body reads, made for the first body
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::string_body>> stringResponse_;
    std::optional<http::response<http::file_body>> fileResponse_;
    std::string method_, target_;
    bool keepAlive_ = false;
    bool closeAfter_ = false;
    int status_ = 0;
    uintmax_t length_ = 0;
    Clock::time_point started_ = Clock::now();
    Clock::time_point bodyStarted_;
    size_t bodyRead_ = 0;
    size_t bodyNeed_ = 0;
    size_t reserved_ = 0; // bytes of the body budget this request holds
    size_t drained_ = 0;
};

// ---- The server -------------------------------------------------------------

namespace {

std::vector<std::unique_ptr<net::io_context>> MakeLoops()
{
    unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency() / 2));
    std::vector<std::unique_ptr<net::io_context>> loops;
    for (unsigned i = 0; i < count; ++i)
        loops.push_back(std::make_unique<net::io_context>(1));
    return loops;
}

} // namespace

HttpServer::Impl::Impl(Site &s)
    : site(s), settings(s.Settings()), loops(MakeLoops()),
      acceptStrand_(net::make_strand(*loops[0]))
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
    size_t question = target.find('?');
    std::string path = target.substr(0, question);
    std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    accessLog->WriteLine(
        IsoTimeNow() + "\t" + remote + "\t" + OneLine(method.empty() ? "-" : method) + "\t" +
        OneLine(path.empty() ? "-" : path) +
        (query.empty() ? "" : "?" + OneLine(RedactQuery(query))) + "\t" + std::to_string(status) +
        "\t" + std::to_string(bytes) + "\t" + std::to_string(micros) + "us");
    Metrics::Global().RequestEnded(status, double(micros) / 1e6);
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
        deadlines_.insert(deadline);
        if (stopping)
            deadline->EndNow();
    } else {
        deadlines_.erase(deadline);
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
    net::io_context &next = *loops[nextLoop_++ % loops.size()];
    acceptor.async_accept(next, [this, &acceptor, redirect](ErrorCode ec, tcp::socket socket) {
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

void HttpServer::Impl::Admit(tcp::socket socket, bool redirect)
{
    ErrorCode ec;
    tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return;
    tcp::endpoint local = socket.local_endpoint(ec);
    std::string address = remote.address().to_string();
    bool admitted = openConnections.load() < static_cast<size_t>(settings.maxConnections) &&
                    TakeClientSlot(address);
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
    Metrics::Global().ConnectionOpened();
    socket.set_option(tcp::no_delay(true), ec);
    auto session =
        std::shared_ptr<Session>(new Session(*this, std::move(socket), tls.has_value() && !redirect,
                                             redirect, address, local.port()),
                                 [this, address](Session *gone) {
                                     delete gone;
                                     {
                                         std::lock_guard<std::mutex> guard(clientsMutex_);
                                         auto found = perClient_.find(address);
                                         if (found != perClient_.end() && --found->second <= 0)
                                             perClient_.erase(found);
                                     }
                                     openConnections.fetch_sub(1);
                                     Metrics::Global().ConnectionClosed();
                                 });
    {
        std::lock_guard<std::mutex> guard(sessionsMutex_);
        sessions_.emplace(session.get(), session);
    }
    net::post(session->Executor(), [session] { session->Start(); });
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
        SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION);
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

    if (!Listen(&acceptor_, settings.port, &port, error))
        return false;
    if (settings.tlsRedirectPort != 0 &&
        !Listen(&redirectAcceptor_, settings.tlsRedirectPort, &redirectPort, error))
        return false;
    pool = std::make_unique<WorkerPool>(settings.threads, static_cast<size_t>(settings.queueSize));
    Accept(*acceptor_, false);
    if (redirectAcceptor_)
        Accept(*redirectAcceptor_, true);
    for (auto &loop : loops) {
        keepRunning_.push_back(net::make_work_guard(*loop));
        loopThreads_.emplace_back([context = loop.get()] { context->run(); });
    }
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
        net::post(session->Executor(), [session] { session->CloseIfIdle(); });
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
    for (auto &loop : loops)
        loop->stop();
    for (std::thread &thread : loopThreads_)
        thread.join();
    loopThreads_.clear();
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
