// http_session.cpp: one client connection of the connection layer, plain or
// TLS (a Session): it reads a request head (the whole head under
// header_timeout_ms), checks its framing on the raw bytes, parses it with
// Beast, reads the body at no less than min_body_rate within the memory
// budget, runs the complete request (on the loop's own thread while the
// loop's standby waits, event_loops.h, else on the worker pool), and writes
// the reply. A plain static file (no page, no password) is answered on the
// loop without a place in the pool.
#include <malloc.h>

#include <array>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>

#include "server/common/forwarded_client.h"
#include "server/common/request_deadline.h"
#include "server/common/text_utilities.h"
#include "server/http/event_loops.h"
#include "server/http/http_framing.h"
#include "server/http/http_server_impl.h"
#include "server/http/response_head.h"
#include "server/requests/request_pipeline.h"
#include "server/site/metrics.h"

namespace qelhost {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr size_t kMaxHeaderFields = 100;
constexpr size_t kReadChunk = 16384;
constexpr size_t kBodyReserveStep = 1u << 20; // chunked bodies reserve budget in these steps
constexpr size_t kFilePiece = 65536;          // a file is sent in pieces this large
constexpr char kTlsHandshakeRecord = 0x16;    // the first byte a TLS client sends
const Milliseconds kBudgetRetry(20);
const Milliseconds kCloseLinger(1000);
const Milliseconds kPressedTimeout(2000); // for a head or a keep-alive wait, near the cap

using Stream = beast::basic_stream<tcp, LoopExecutor>;
using Timer = net::basic_waitable_timer<Clock, net::wait_traits<Clock>, LoopExecutor>;

std::string ToString(beast::string_view text)
{
    return std::string(text.data(), text.size());
}

} // namespace

// One client connection, plain or TLS; every handler runs on its loop's
// one thread.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl &server, LoopSocket socket, bool secure, bool redirectOnly,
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
        // The first byte tells a TLS client (a handshake record, 0x16) from
        // one speaking plain HTTP to this port, which gets an answer saying
        // so instead of a closed connection. Waiting for it and the
        // handshake share the head's deadline.
        Clock::time_point deadline = Clock::now() + Milliseconds(Settings().headerTimeoutMs);
        ArmDeadline(deadline);
        auto onReadable = [self = shared_from_this(), deadline](ErrorCode ec) {
            self->DisarmDeadline();
            if (ec || self->timedOut_)
                return self->Close();
            self->Handshake(deadline);
        };
        Tcp().socket().async_wait(tcp::socket::wait_read, std::move(onReadable));
    }

    void Handshake(Clock::time_point deadline)
    {
        char first = 0;
        ErrorCode ec;
        size_t got = Tcp().socket().receive(net::buffer(&first, 1), tcp::socket::message_peek, ec);
        if (ec || got == 0)
            return Close();
        if (first != kTlsHandshakeRecord)
            return AnswerPlainHttpOnTlsPort();
        Tcp().expires_at(deadline);
        tls_->async_handshake(ssl::stream_base::server, [self = shared_from_this()](ErrorCode ec) {
            if (ec)
                return self->Close();
            self->ReadRequest(true);
        });
    }

    // The executor the session's handlers run on.
    const LoopExecutor &Executor() const { return executor_; }

    // The time since which the connection has held its place without a
    // whole request head (between requests, or with part of one), as
    // steady-clock ticks; 0 while it has a request. Read from any thread.
    int64_t QuietSince() const { return quietSince_.load(std::memory_order_relaxed); }

    // Near max_connections: closes the connection if it is still quiet.
    void EvictIfQuiet()
    {
        if (QuietSince() != 0 && (phase_ == Phase::Waiting || phase_ == Phase::Reading))
            Close();
        server_.EvictionSettled();
    }

    // At shutdown: a connection between requests, or still reading one,
    // is closed; one whose request runs is left to finish.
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

    Stream &Tcp() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }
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
        MarkQuiet(true);
        method_.clear();
        target_.clear();
        if (server_.stopping)
            return Close();
        if (!first && buffer_.empty()) {
            // Idle between two requests: the keep-alive time, then the
            // head's own deadline from its first byte.
            Tcp().expires_after(
                server_.UnderPressure()
                    ? std::min(Milliseconds(Settings().keepAliveTimeoutMs), kPressedTimeout)
                    : Milliseconds(Settings().keepAliveTimeoutMs));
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

    // fresh is false when the head goes on after skipped empty lines: its
    // deadline stays the one from its first byte.
    void ReadHead(bool fresh = true)
    {
        phase_ = Phase::Reading;
        if (fresh)
            started_ = Clock::now();
        // Near max_connections a head must come quicker: the connections
        // that hold a place without a request give it up sooner.
        Milliseconds allowed(Settings().headerTimeoutMs);
        if (server_.UnderPressure())
            allowed = std::min(allowed, kPressedTimeout);
        ArmDeadline(started_ + allowed);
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
        // Empty lines before a request line are skipped, wherever they
        // arrive (old browsers send one after a body, in a packet of its own).
        size_t blank = 0;
        while (blank + 2 <= headSize && buffer_.compare(blank, 2, "\r\n") == 0)
            blank += 2;
        if (blank > 0) {
            buffer_.erase(0, blank);
            return ReadHead(false);
        }
        MarkQuiet(false); // a whole head: this connection is doing something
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
        if (request.version() >= 11 && request.find(http::field::host) == request.end())
            return Refuse(400, "An HTTP/1.1 request must name the site in a Host header.");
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
            HttpReply reply =
                ErrorReply(Settings(), 503,
                           "The server holds as many request bodies as it can; try again shortly.");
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
                    Settings(), 503,
                    "The server holds as many request bodies as it can; try again shortly.");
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
        TakeRequest();
        // The request runs here, on the loop's thread, when a place is free
        // and the loop's standby waits to take the loop over should the
        // page take long (event_loops.h).
        EventLoop *loop = EventLoop::Current();
        if (loop && server_.pool->TryEnter()) {
            if (loop->BeginPage(Clock::now())) {
                HttpReply reply = Run(request_);
                server_.pool->Leave();
                if (loop->EndPage())
                    return Answer(std::move(reply));
                return AnswerOnLoop(std::move(reply));
            }
            server_.pool->Leave();
        }
        // Otherwise a plain static file is still answered here, without a
        // place, and anything else goes to a worker.
        if (!server_.stopping) {
            HttpReply reply;
            bool served = false;
            try {
                served = ServePlainFile(server_.site, request_, &reply);
            } catch (const std::exception &) {
                served = false; // the worker tries again and answers
            }
            if (served) {
                ReleaseBudget();
                return Write(std::move(reply));
            }
        }
        bool queued = server_.pool->Submit(
            [self = shared_from_this()] { self->AnswerOnLoop(self->Run(self->request_)); });
        if (!queued) {
            HttpReply reply =
                ErrorReply(Settings(), 503,
                           server_.stopping ? "The server is stopping."
                                            : "The server is busy; try again shortly.");
            reply.headers.emplace_back("Retry-After", "1");
            Write(std::move(reply));
        }
    }

    // The parsed request into request_, whose strings keep their room from
    // one request of the connection to the next.
    void TakeRequest()
    {
        http::request<http::string_body> message = parser_->release();
        parser_.reset();
        request_.method = method_;
        request_.target = target_;
        request_.where.read = false; // this request's target is read afresh
        size_t count = 0;
        for (const auto &field : message) {
            if (count == request_.headers.size())
                request_.headers.emplace_back();
            auto &[name, value] = request_.headers[count++];
            name.assign(field.name_string().data(), field.name_string().size());
            value.assign(field.value().data(), field.value().size());
        }
        request_.headers.resize(count);
        request_.body = std::move(message.body());
        // Behind a trusted proxy the visitor's address, scheme and host are
        // the proxy's headers'. A request that carries such headers from a
        // peer not trusted is never taken as coming from this machine: it
        // came through a proxy this host does not know.
        ForwardedClient client =
            ResolveForwardedClient(remote_, secure_, request_.headers, Settings().trustedProxies);
        request_.remoteIsLoopback =
            IsLoopbackAddress(client.address) && (client.forwarded || !client.proxied);
        request_.remoteAddress = std::move(client.address);
        request_.localPort = localPort_;
        request_.secure = client.secure;
        request_.forwardedHost = std::move(client.host);
    }

    // The page under its deadline, on the thread that runs it.
    HttpReply Run(HttpRequest &request)
    {
        HttpReply reply;
        if (server_.stopping) {
            reply = ErrorReply(Settings(), 503, "The server is stopping.");
            reply.headers.emplace_back("Retry-After", "1");
            reply.closeConnection = true;
        } else {
            RequestDeadline deadline(Clock::now() + Milliseconds(Settings().pageTimeoutMs));
            server_.TrackDeadline(&deadline, true);
            try {
                RequestDeadlineScope scope(&deadline);
                reply = ServeRequest(server_.site, request);
            } catch (...) {
                reply = FailureReply(server_.site, request, std::current_exception());
            }
            server_.TrackDeadline(&deadline, false);
        }
        std::string().swap(request.body);
        return reply;
    }

    // On the loop: the body's budget is given back and the reply written.
    void Answer(HttpReply reply)
    {
        ReleaseBudget();
        Write(std::move(reply));
    }

    // From a thread that does not run the loop (a worker, or a loop's
    // thread whose loop was handed over during the page).
    void AnswerOnLoop(HttpReply reply)
    {
        net::post(executor_, [self = shared_from_this(), reply = std::move(reply)]() mutable {
            self->Answer(std::move(reply));
        });
    }

    // ---- Writing ----------------------------------------------------------

    // A client spoke plain HTTP to the HTTPS port: a plain 400 saying to use
    // https, written on the bare socket, then the connection is closed. What
    // the client sent is never read as a request.
    void AnswerPlainHttpOnTlsPort()
    {
        HttpReply reply = ErrorReply(
            Settings(), 400,
            "This port serves HTTPS only: use https:// in the address to reach this site.");
        secure_ = false; // no Strict-Transport-Security over plain HTTP
        method_ = "-";
        status_ = reply.status;
        length_ = reply.body.size();
        head_.clear();
        AppendResponseHead(&head_, reply, secure_, true, length_);
        body_ = std::move(reply.body);
        phase_ = Phase::Writing;
        Tcp().expires_after(Milliseconds(Settings().requestTimeoutMs));
        net::async_write(Tcp(),
                         std::array<net::const_buffer, 2>{net::buffer(head_), net::buffer(body_)},
                         [self = shared_from_this()](ErrorCode ec, size_t) {
                             self->server_.RequestFinished(
                                 self->remote_, self->method_, self->target_, self->status_,
                                 self->length_, Clock::now() - self->started_);
                             self->ReleaseAnswer();
                             if (ec)
                                 return self->Close();
                             self->phase_ = Phase::Closing;
                             ErrorCode ignored;
                             self->Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
                             self->Tcp().expires_after(kCloseLinger);
                             self->Drain();
                         });
    }

    void Refuse(int status, std::string_view detail)
    {
        HttpReply reply = ErrorReply(Settings(), status, detail);
        reply.closeConnection = true;
        Write(std::move(reply));
    }

    void RedirectToHttps()
    {
        const auto &request = parser_->get();
        auto host = request.find(http::field::host);
        std::string name =
            host != request.end() ? HostNameOf(ToString(host->value())) : Settings().bindAddress;
        HttpReply reply = ErrorReply(Settings(), 301);
        reply.headers.emplace_back("Location",
                                   "https://" + name + ":" + std::to_string(server_.port) +
                                       (target_.empty() || target_[0] != '/' ? "/" : target_));
        reply.closeConnection = true;
        Write(std::move(reply));
    }

    // The head and the body go out from their own buffers in one write; a
    // file's body follows its head in pieces read into a buffer of its own.
    void Write(HttpReply reply)
    {
        phase_ = Phase::Writing;
        parser_.reset();
        closeAfter_ = reply.closeConnection || !keepAlive_ || server_.stopping;
        status_ = reply.status;
        const bool head = method_ == "HEAD";
        if (!reply.file.empty() && !head) {
            beast::error_code ec;
            file_.open(reply.file.c_str(), beast::file_mode::scan, ec);
            uintmax_t size = ec ? 0 : file_.size(ec);
            if (ec) {
                file_.close(ec);
                reply = ErrorReply(Settings(), 500, "The file cannot be read.");
            } else {
                length_ = size;
                fileLeft_ = size;
                head_.clear();
                AppendResponseHead(&head_, reply, secure_, closeAfter_, length_);
                return WriteFilePiece(true);
            }
        }
        length_ = reply.file.empty() ? reply.body.size() : reply.fileSize;
        head_.clear();
        AppendResponseHead(&head_, reply, secure_, closeAfter_, length_);
        if (!head)
            body_ = std::move(reply.body);
        ArmWriteDeadline();
        WithStream([this](auto &stream) {
            net::async_write(
                stream, std::array<net::const_buffer, 2>{net::buffer(head_), net::buffer(body_)},
                [self = shared_from_this()](ErrorCode ec, size_t) { self->OnWritten(ec); });
        });
    }

    // The time to send the answer: request_timeout_ms, and more for a large
    // one at the pace of the slowest reader taken.
    void ArmWriteDeadline()
    {
        const uintmax_t slowest = 65536; // bytes a second a reader must take
        Tcp().expires_after(Milliseconds(Settings().requestTimeoutMs) +
                            Milliseconds(static_cast<long long>(length_ * 1000 / slowest)));
    }

    // The next piece of the file (after the head, with the first); a file
    // that ends before its length, or cannot be read, ends the connection,
    // as the answer cannot be whole.
    void WriteFilePiece(bool first)
    {
        if (!filePiece_)
            filePiece_ = std::make_unique<char[]>(kFilePiece);
        size_t want = static_cast<size_t>(std::min<uintmax_t>(kFilePiece, fileLeft_));
        size_t got = 0;
        if (want > 0) {
            beast::error_code ec;
            got = file_.read(filePiece_.get(), want, ec);
            if (ec || got == 0)
                return OnWritten(ec ? ec : net::error::eof);
        }
        fileLeft_ -= got;
        if (first)
            ArmWriteDeadline();
        std::array<net::const_buffer, 2> buffers{net::buffer(first ? head_ : std::string_view()),
                                                 net::buffer(filePiece_.get(), got)};
        WithStream([this, buffers](auto &stream) {
            net::async_write(stream, buffers, [self = shared_from_this()](ErrorCode ec, size_t) {
                if (ec || self->fileLeft_ == 0)
                    return self->OnWritten(ec);
                self->WriteFilePiece(false);
            });
        });
    }

    // What the answer held is let go: an idle connection keeps no body.
    void ReleaseAnswer()
    {
        beast::error_code ignored;
        file_.close(ignored);
        filePiece_.reset();
        std::string().swap(body_);
    }

    void OnWritten(ErrorCode ec)
    {
        server_.RequestFinished(remote_, method_, target_, status_, length_,
                                Clock::now() - started_);
        ReleaseAnswer();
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

    void MarkQuiet(bool quiet)
    {
        if (!quiet)
            quietSince_.store(0, std::memory_order_relaxed);
        else if (quietSince_.load(std::memory_order_relaxed) == 0)
            quietSince_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
    }

    void Close()
    {
        if (phase_ == Phase::Closed)
            return;
        phase_ = Phase::Closed;
        MarkQuiet(false);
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
    LoopExecutor executor_;
    bool secure_;
    bool redirectOnly_;
    std::string remote_;
    int localPort_;
    Timer timer_;         // waiting for the body budget
    Timer deadlineTimer_; // the deadline of a read
    unsigned deadlineGeneration_ = 0;
    bool timedOut_ = false;
    std::optional<Stream> plain_;
    std::optional<beast::ssl_stream<Stream>> tls_;

    Phase phase_ = Phase::Waiting;
    // see QuietSince(); a new connection is quiet from its first moment
    std::atomic<int64_t> quietSince_{Clock::now().time_since_epoch().count()};
    std::string buffer_;            // received, not yet parsed
    std::array<char, 512> small_{}; // between requests and while closing
    std::unique_ptr<char[]> chunk_; // body reads, made for the first body
    std::optional<http::request_parser<http::string_body>> parser_;
    std::string head_, body_;           // the answer being written
    beast::file file_;                  // a file being sent
    std::unique_ptr<char[]> filePiece_; // its pieces, made for each file
    uintmax_t fileLeft_ = 0;            // its bytes not yet read
    std::string method_, target_;
    HttpRequest request_; // the one being served; with a worker while Working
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

std::shared_ptr<Session> MakeSession(HttpServer::Impl &server, LoopSocket socket, bool secure,
                                     bool redirectOnly, std::string remote, int localPort)
{
    std::string address = remote;
    return std::shared_ptr<Session>(
        new Session(server, std::move(socket), secure, redirectOnly, std::move(remote), localPort),
        [&server, address](Session *gone) {
            delete gone;
            server.ClientGone(address);
        });
}

void StartSession(const std::shared_ptr<Session> &session)
{
    net::post(session->Executor(), [session] { session->Start(); });
}

void CloseSessionIfIdle(const std::shared_ptr<Session> &session)
{
    net::post(session->Executor(), [session] { session->CloseIfIdle(); });
}

int64_t SessionQuietSince(const Session &session)
{
    return session.QuietSince();
}

void EvictSessionIfQuiet(const std::shared_ptr<Session> &session)
{
    net::post(session->Executor(), [session] { session->EvictIfQuiet(); });
}

} // namespace qelhost
