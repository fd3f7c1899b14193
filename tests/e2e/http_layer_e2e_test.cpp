// qelhost's connection layer over HTTP: requests framed two ways refused
// with their connection, files sent whole in many pieces, slow and idle
// clients holding no worker, a full pool answering 503, protection decided
// on the file a link leads to,
// HTTPS with a certificate made here, the password refused over plain HTTP
// from another machine, page deadlines, and SIGTERM during a long import.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "server/common/request_deadline.h"
#include "tests/e2e/support/e2e_support.h"
#include "tests/support/eventually.h"

namespace {

using qele2e::BasicAuthorization;
using qele2e::FreePort;
using qele2e::HttpConnection;
using qele2e::HttpResponse;
using qele2e::RunShell;
using qele2e::Server;
using qele2e::ServerOptions;
using qele2e::TestSite;
using Clock = std::chrono::steady_clock;

// The curl commands below put this between single quotes, so it may hold spaces but no single
// quote.
const char kPassword[] = "correct horse battery";
// A complete request for a file that SetUp() makes. Sent right behind a refused request, it would
// be answered with 200 if the server went on reading that connection.
const char kPipelined[] = "GET /docs/style.css HTTP/1.1\r\nHost: x\r\n\r\n";

// Gives each test its own site with an echo page and a plain file. Tests add their settings and
// pages first and call Start() afterwards, so that the server comes up with them in place.
class HttpLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The page writes the method in brackets, then q from the query and a and b from the
        // posted form, parted by bars. A missing value shows as (none), so a GET with q=2 gives
        // "[GET]|2|(none)|(none)".
        site_.WriteFile("echo.html",
                        "<testEcho cgi=REQUEST_METHOD text=| path=q text=| post=a text=| post=b>");
        // Later tests compare this text exactly, and use the file as the answer that needs neither
        // a worker nor a password.
        site_.WriteFile("docs/style.css", "p { color: red }");
    }
    void Start(std::vector<std::string> arguments = {})
    {
        // The echo module supplies the testEcho tag that the test pages are written with. The
        // arguments go to the server's command line, as with --bind in the test from another
        // machine.
        server_ = std::make_unique<Server>(
            site_, ServerOptions{qele2e::EchoModulePath().string(), arguments});
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // Declared before server_, so it is destroyed after it: the server is gone before its site is.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(HttpLayer, RequestsFramedTwoWaysAreRefusedAndTheirConnectionClosed)
{
    Start();
    // The head is left open on purpose: each case that uses it adds its own framing fields and
    // then the blank line that ends the head.
    const std::string post =
        "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    struct Case {
        const char *what;
        std::string request;
    };
    // Several cases would be harmless if the two framings were compared: the last chunk
    // "0\r\n\r\n" is exactly 5 bytes long, as its Content-Length says, and they are refused all
    // the same. With lengths 3 and 40 the readings differ: after 3 bytes the pipelined GET is a
    // request, while a reader of 40 would take 37 of its 41 bytes as body.
    const Case cases[] = {
        {"Content-Length with Transfer-Encoding",
         post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"Transfer-Encoding with Content-Length",
         post + "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n0\r\n\r\n"},
        {"two different Content-Lengths",
         post + "Content-Length: 3\r\nContent-Length: 40\r\n\r\na=1"},
        {"two equal Content-Lengths", post + "Content-Length: 3\r\nContent-Length: 3\r\n\r\na=1"},
        {"a list-valued Content-Length", post + "Content-Length: 3, 40\r\n\r\na=1"},
        {"a list of equal Content-Lengths", post + "Content-Length: 3, 3\r\n\r\na=1"},
        {"a Content-Length with a plus sign", post + "Content-Length: +3\r\n\r\na=1"},
        {"a Content-Length with a minus sign", post + "Content-Length: -3\r\n\r\na=1"},
        {"a Content-Length with a space inside", post + "Content-Length: 1 3\r\n\r\na=1"},
        {"a hexadecimal Content-Length", post + "Content-Length: 0x3\r\n\r\na=1"},
        {"an empty Content-Length", post + "Content-Length:\r\n\r\na=1"},
        {"a space before the colon", post + "Content-Length : 3\r\n\r\na=1"},
        {"obsolete line folding",
         "GET /echo.html HTTP/1.1\r\nHost: x\r\nX-Folded: one\r\n two\r\n\r\n"},
        {"folding with a tab",
         "GET /echo.html HTTP/1.1\r\nHost: x\r\nX-Folded: one\r\n\ttwo\r\n\r\n"},
        {"gzip before chunked", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n"},
        {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n0\r\n\r\n"},
        {"chunked twice",
         post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"identity coding", post + "Transfer-Encoding: identity\r\n\r\n0\r\n\r\n"},
        {"chunked in HTTP/1.0",
         "POST /echo.html HTTP/1.0\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"a bare LF ending a header line", "GET /echo.html HTTP/1.1\r\nHost: x\nX-A: 1\r\n\r\n"},
        {"two Host headers", "GET /echo.html HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n"},
    };
    for (const Case &c : cases) {
        // Every case needs a fresh connection, because the server is expected to close the one it
        // refused.
        HttpConnection connection(server_->Port());
        // Both requests go out in one piece, so the second one is already on its way when the
        // first is refused.
        ASSERT_TRUE(connection.SendRaw(c.request + kPipelined)) << c.what;
        HttpResponse response = connection.Receive();
        EXPECT_EQ(response.status, 400) << c.what;
        EXPECT_EQ(response.Header("Connection"), "close") << c.what;
        EXPECT_TRUE(connection.PeerClosed()) << c.what;
        // Status 0 stands for no response at all: the pipelined request must be dropped with the
        // connection, not answered after the 400.
        EXPECT_EQ(connection.Receive().status, 0)
            << "the request after " << c.what << " was served";
    }
    // The refusals cost only their own connections, and a new client is still served.
    EXPECT_EQ(server_->Get("/docs/style.css").status, 200);
}

TEST_F(HttpLayer, WellFramedBodiesAndPipelinedRequestsAreServed)
{
    Start();
    HttpConnection connection(server_->Port());
    // The chunks of 2, 3 and 2 bytes join to "a=x&b=y" and are cut inside the pairs, so parsing
    // chunk by chunk would give wrong fields. The last request has spaces around its
    // Content-Length, which are allowed, unlike the space inside "1 3" in the test above.
    ASSERT_TRUE(connection.SendRaw(
        "POST /echo.html?q=1 HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Transfer-Encoding: chunked\r\n\r\n2\r\na=\r\n3\r\nx&b\r\n2\r\n=y\r\n0\r\n\r\n"
        "GET /echo.html?q=2 HTTP/1.1\r\nHost: x\r\n\r\n"
        "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length:  3 \r\n\r\na=z"));
    // Answers come in the order of the requests, and each shows its own values only: q=1 and the
    // form of the first must not turn up in the later ones.
    EXPECT_EQ(connection.Receive().body, "[POST]|1|x|y");
    EXPECT_EQ(connection.Receive().body, "[GET]|2|(none)|(none)");
    EXPECT_EQ(connection.Receive().body, "[POST]|(none)|z|(none)");
    EXPECT_FALSE(connection.PeerClosed());
}

TEST_F(HttpLayer, FilesOfManyPiecesAreSentWholeOnAKeptConnection)
{
    std::string big;
    for (int i = 0; big.size() < 300001; ++i)
        big += std::to_string(i) + ",";
    site_.WriteFile("docs/big.txt", big);
    Start();
    HttpConnection connection(server_->Port());
    for (int round = 0; round < 2; ++round) {
        HttpResponse file = connection.Request("GET", "/docs/big.txt");
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.Header("Content-Length"), std::to_string(big.size()));
        EXPECT_TRUE(file.body == big) << "round " << round << ": " << file.body.size() << " bytes";
    }
    EXPECT_EQ(connection.Request("GET", "/echo.html?q=after").body, "[GET]|after|(none)|(none)");
    EXPECT_FALSE(connection.PeerClosed());
}

TEST_F(HttpLayer, IdleAndSlowClientsHoldNoWorkerAndRunOutOfTime)
{
    site_.AddSetting("threads", "2");
    site_.AddSetting("header_timeout_ms", "1000");
    site_.AddSetting("keep_alive_timeout_ms", "500");
    site_.AddSetting("min_body_rate", "1000");
    Start();
    // Far more idle and half-sent requests than workers.
    std::vector<std::unique_ptr<HttpConnection>> idle;
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<HttpConnection>(server_->Port()));
        if (i % 2)
            idle.back()->SendRaw("GET /echo.html HTTP/1.1\r\nHost: x\r\n");
    }
    auto started = Clock::now();
    EXPECT_EQ(server_->Get("/echo.html?q=now").body, "[GET]|now|(none)|(none)");
    EXPECT_LT(Clock::now() - started, std::chrono::milliseconds(500));

    // A head that is not whole within header_timeout_ms gets 408 and is closed.
    HttpResponse late = idle[1]->Receive();
    EXPECT_EQ(late.status, 408);
    EXPECT_TRUE(idle[1]->PeerClosed());
    EXPECT_TRUE(idle[0]->PeerClosed()); // never sent anything: closed without a word

    // A head sent one line at a time still has one deadline for all of it.
    HttpConnection trickle(server_->Port());
    started = Clock::now();
    trickle.SendRaw("GET /echo.html HTTP/1.1\r\n");
    for (int i = 0; i < 8 && !trickle.PeerClosed(); ++i)
        trickle.SendRaw("X-Line: " + std::to_string(i) + "\r\n");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));

    // A body slower than min_body_rate: 408.
    HttpConnection slowBody(server_->Port());
    slowBody.SendRaw(
        "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 100000\r\n\r\na=");
    EXPECT_EQ(slowBody.Receive().status, 408);

    // A kept-alive connection is closed after keep_alive_timeout_ms of silence.
    HttpConnection keptAlive(server_->Port());
    EXPECT_EQ(keptAlive.Request("GET", "/docs/style.css").status, 200);
    EXPECT_TRUE(qeltest::Eventually([&] { return keptAlive.PeerClosed(); }));
}

TEST_F(HttpLayer, OneClientAddressMayHoldOnlySoManyConnections)
{
    site_.AddSetting("max_connections_per_client", "3");
    site_.SetAdminPassword(kPassword);
    Start();
    // The count starts once the start-up probe's connection is gone: the
    // first connection asks the server's gauge until it counts that one alone.
    std::vector<std::unique_ptr<HttpConnection>> held;
    held.push_back(std::make_unique<HttpConnection>(server_->Port()));
    const qele2e::Fields auth = {{"Authorization", BasicAuthorization("admin", kPassword)}};
    ASSERT_TRUE(qeltest::Eventually([&] {
        return held[0]
                   ->Request("GET", "/qel-admin/metrics", auth)
                   .body.find("\nqel_http_open_connections 1\n") != std::string::npos;
    }));
    for (int i = 1; i < 4; ++i)
        held.push_back(std::make_unique<HttpConnection>(server_->Port()));
    // Three are admitted and wait for a request; the one over the cap (the
    // last accepted) gets 503 at once and is closed.
    int refused = 0;
    for (auto &connection : held) {
        if (!connection->Readable(1000))
            continue;
        ++refused;
        HttpResponse response = connection->Receive();
        EXPECT_EQ(response.status, 503);
        EXPECT_EQ(response.Header("Retry-After"), "1");
        EXPECT_TRUE(connection->PeerClosed());
    }
    EXPECT_EQ(refused, 1);
    held.clear(); // the slots come free
    EXPECT_TRUE(qeltest::Eventually([&] { return server_->Get("/docs/style.css").status == 200; }));
}

TEST_F(HttpLayer, AtMaxConnectionsTheLongestQuietConnectionsMakeRoom)
{
    // A flood of silent sockets past the cap: the oldest silent ones are
    // closed and the newcomers let in, so that a client with a request is
    // served, not refused.
    site_.AddSetting("max_connections", "20");
    site_.AddSetting("max_connections_per_client", "1000");
    site_.AddSetting("header_timeout_ms", "60000");
    Start();
    std::vector<std::unique_ptr<HttpConnection>> silent;
    for (int i = 0; i < 40; ++i)
        silent.push_back(std::make_unique<HttpConnection>(server_->Port()));
    HttpResponse served = server_->Get("/docs/style.css");
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, "p { color: red }");
    // The first opened are gone (closed without a word, nothing was asked);
    // the last opened are still there.
    EXPECT_TRUE(silent.front()->PeerClosed());
    EXPECT_FALSE(silent.front()->Readable(0) && silent.front()->Receive().status != 0);
    EXPECT_FALSE(silent.back()->Readable(0));
    // A connection with a request is never closed to make room.
    HttpConnection working(server_->Port());
    ASSERT_TRUE(working.SendRaw("GET /docs/style.css HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(working.Receive().status, 200);
    // Near the cap a head must come within 2 s, not header_timeout_ms (60 s).
    const auto started = Clock::now();
    bool closed = false;
    for (int i = 0; i < 4 && !closed; ++i)
        closed = silent.back()->PeerClosed();
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(6));
}

TEST_F(HttpLayer, AFullPoolAnswers503WithRetryAfter)
{
    // The slow page's tag says when it runs (it then holds the one worker)
    // and keeps running until the test lets it end.
    const std::filesystem::path running = site_.Root() / "slow-running";
    const std::filesystem::path release = site_.Root() / "slow-release";
    site_.WriteFile("slow.html", "<testEcho mark=\"" + running.string() + "\" await=\"" +
                                     release.string() + "\" text=slow>");
    site_.WriteFile("quick.html", "quick");
    site_.AddSetting("threads", "1");
    site_.AddSetting("queue_size", "0");
    Start();
    HttpConnection busy(server_->Port());
    busy.SendRaw("GET /slow.html HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(qeltest::Eventually([&] { return std::filesystem::exists(running); }));
    HttpResponse refused = server_->Get("/quick.html");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Retry-After"), "1");
    // A plain static file needs no worker: it is served meanwhile.
    HttpResponse file = server_->Get("/docs/style.css");
    EXPECT_EQ(file.status, 200);
    EXPECT_FALSE(file.body.empty());
    site_.WriteFile("slow-release", "");
    EXPECT_EQ(busy.Receive().body, "slow");
    EXPECT_EQ(server_->Get("/quick.html").body, "quick");
}

TEST_F(HttpLayer, LinksIntoAProtectedFolderAreProtectedToo)
{
    site_.AddSetting("protected_paths", "/admin/");
    site_.WriteFile("admin/editor.html", "secret page");
    site_.WriteFile("public.html", "open page");
    // The setting names /admin/ alone, so the paths of these two links do not match it. Protection
    // has to follow from where they lead: one to the folder, one to a file in it.
    std::filesystem::create_directory_symlink("admin", site_.Root() / "shortcut");
    std::filesystem::create_symlink("admin/editor.html", site_.Root() / "editor.html");
    site_.SetAdminPassword(kPassword);
    Start();
    // The folder link is tried with a page behind it, bare, with a final slash and with a doubled
    // first slash, so that no spelling gets round the check.
    for (const char *path : {"/shortcut/editor.html", "/editor.html", "/shortcut", "/shortcut/",
                             "//shortcut/editor.html"}) {
        HttpResponse response = server_->Get(path);
        EXPECT_EQ(response.status, 401) << path;
        EXPECT_EQ(response.body.find("secret"), std::string::npos) << path;
    }
    qele2e::Fields auth = {{"Authorization", BasicAuthorization("admin", kPassword)}};
    EXPECT_EQ(server_->Get("/shortcut/editor.html", auth).body, "secret page");
    EXPECT_EQ(server_->Get("/editor.html", auth).body, "secret page");
    EXPECT_EQ(server_->Get("/public.html").body, "open page");
}

TEST_F(HttpLayer, APostFromTheSameHostOverAnotherSchemeIsForeign)
{
    site_.SetAdminPassword(kPassword);
    Start();
    const std::string port = std::to_string(server_->Port());
    // Host and port are the server's own and only the scheme differs, so comparing the host and
    // port alone would let this post through.
    qele2e::Fields fields = {{"Authorization", BasicAuthorization("admin", kPassword)},
                             {"Origin", "https://127.0.0.1:" + port}};
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, fields).status,
              403);
    // Origin must stay the last field for this. Nothing else changes between the two posts, so the
    // step from 403 to 200 is due to the scheme.
    fields.back().second = "http://127.0.0.1:" + port;
    EXPECT_EQ(server_->PostForm("/qel-admin/preferences", {{"testBody", "yes"}}, fields).status,
              200);
}

TEST_F(HttpLayer, HttpsWithASelfSignedCertificate)
{
    const std::string folder = site_.Root().parent_path().string();
    qele2e::CommandResult made =
        RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
                 "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                 folder + "/key.pem' -out '" + folder + "/cert.pem' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.out;
    site_.AddSetting("tls_certificate", folder + "/cert.pem");
    site_.AddSetting("tls_key", folder + "/key.pem");
    const int redirectPort = FreePort();
    site_.AddSetting("tls_redirect_port", std::to_string(redirectPort));
    site_.SetAdminPassword(kPassword);
    Start();
    ASSERT_TRUE(server_->Secure()) << server_->Output();
    const std::string base = "https://127.0.0.1:" + std::to_string(server_->Port());
    const std::string curl = "curl -sS --max-time 20 --cacert '" + folder + "/cert.pem' ";

    qele2e::CommandResult css = RunShell(curl + "-D - " + base + "/docs/style.css");
    EXPECT_EQ(css.exitCode, 0) << css.out;
    EXPECT_NE(css.out.find("HTTP/1.1 200"), std::string::npos) << css.out;
    EXPECT_NE(css.out.find("Strict-Transport-Security: max-age=31536000"), std::string::npos)
        << css.out;
    EXPECT_NE(css.out.find("\r\n\r\np { color: red }"), std::string::npos) << css.out;

    for (const char *version : {"--tlsv1.2 --tls-max 1.2", "--tlsv1.3"}) {
        qele2e::CommandResult page =
            RunShell(curl + version + " --data-urlencode 'a=\xE9t\xE9' " + base + "/echo.html?q=s");
        EXPECT_EQ(page.exitCode, 0) << version << page.out;
        EXPECT_EQ(page.out, "[POST]|s|\xE9t\xE9|(none)") << version;
    }
    // The password may travel over HTTPS.
    qele2e::CommandResult admin =
        RunShell(curl + "-o /dev/null -w '%{http_code}' -u 'admin:" + kPassword + "' " + base +
                 "/qel-admin/preferences");
    EXPECT_EQ(admin.out, "200");
    // A client that does not know the certificate refuses it.
    EXPECT_NE(RunShell("curl -sS --max-time 20 -o /dev/null " + base + "/ 2>&1").exitCode, 0);

    // What a TLS client is offered, as openssl s_client sees it: the server
    // chooses, TLS 1.2 gives only forward-secret AEAD suites, nothing older
    // than TLS 1.2 is spoken.
    auto negotiated = [&](const std::string &options) {
        qele2e::CommandResult hello =
            RunShell("openssl s_client -connect 127.0.0.1:" + std::to_string(server_->Port()) +
                     " " + options + " </dev/null 2>&1");
        size_t at = hello.out.find("Cipher is ");
        if (at == std::string::npos)
            return std::string("(NONE)");
        at += 10;
        return hello.out.substr(at, hello.out.find('\n', at) - at);
    };
    struct Offer {
        const char *options;
        const char *cipher; // the suite agreed, "(NONE)" when the handshake fails
    };
    const Offer offers[] = {
        // A client that lists a static-RSA suite first still gets ECDHE.
        {"-tls1_2 -cipher AES128-SHA:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-AES128-GCM-SHA256",
         "ECDHE-RSA-AES128-GCM-SHA256"},
        {"-tls1_2 -cipher AES128-SHA", "(NONE)"},              // no forward secrecy
        {"-tls1_2 -cipher AES256-GCM-SHA384", "(NONE)"},       // no forward secrecy
        {"-tls1_2 -cipher ECDHE-RSA-AES128-SHA", "(NONE)"},    // not AEAD
        {"-tls1_2 -cipher ECDHE-RSA-AES256-SHA384", "(NONE)"}, // not AEAD
        {"-tls1_2 -cipher ECDHE-RSA-CHACHA20-POLY1305", "ECDHE-RSA-CHACHA20-POLY1305"},
        {"-tls1_3", "TLS_AES_256_GCM_SHA384"},
    };
    for (const Offer &offer : offers)
        EXPECT_EQ(negotiated(offer.options), offer.cipher) << offer.options;
    qele2e::CommandResult old =
        RunShell("openssl s_client -connect 127.0.0.1:" + std::to_string(server_->Port()) +
                 " -tls1_1 -cipher 'DEFAULT:@SECLEVEL=0' </dev/null 2>&1");
    EXPECT_NE(old.exitCode, 0) << old.out;

    // Plain HTTP sent to the HTTPS port is answered, in plain HTTP.
    HttpConnection wrongScheme(server_->Port());
    HttpResponse refused = wrongScheme.Request("GET", "/docs/style.css");
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("This port serves HTTPS only: use https:// in the address"),
              std::string::npos)
        << refused.body;
    EXPECT_EQ(refused.Header("Strict-Transport-Security"), "");
    EXPECT_TRUE(wrongScheme.PeerClosed());

    // Plain HTTP on the redirect port is sent to HTTPS.
    HttpConnection plain(redirectPort);
    HttpResponse moved = plain.Request("GET", "/docs/style.css?x=1");
    EXPECT_EQ(moved.status, 301);
    EXPECT_EQ(moved.Header("Location"), base + "/docs/style.css?x=1");
}

// A network namespace joined to this one by a veth pair, on private
// addresses made for the test and removed with it.
class NetworkNamespace {
public:
    NetworkNamespace()
    {
        const std::string id = std::to_string(getpid() % 100000);
        name_ = "qeltest" + id;
        outside_ = "qv" + id + "a";
        const std::string inside = "qv" + id + "b";
        const std::string subnet = "10.213." + std::to_string(getpid() % 250) + ".";
        hostAddress_ = subnet + "1";
        clientAddress_ = subnet + "2";
        const std::string steps[] = {
            "ip netns add " + name_,
            "ip link add " + outside_ + " type veth peer name " + inside,
            "ip link set " + inside + " netns " + name_,
            "ip addr add " + hostAddress_ + "/30 dev " + outside_,
            "ip link set " + outside_ + " up",
            "ip netns exec " + name_ + " ip addr add " + clientAddress_ + "/30 dev " + inside,
            "ip netns exec " + name_ + " ip link set " + inside + " up",
            "ip netns exec " + name_ + " ip link set lo up",
        };
        for (const std::string &step : steps) {
            qele2e::CommandResult done = RunShell(step + " 2>&1");
            if (done.exitCode != 0) {
                why_ = "\"" + step + "\" failed: " + done.out;
                return;
            }
        }
        ready_ = true;
    }
    ~NetworkNamespace()
    {
        RunShell("ip link del " + outside_ + " 2>/dev/null");
        RunShell("ip netns del " + name_ + " 2>/dev/null");
    }
    bool Ready() const { return ready_; }
    const std::string &Why() const { return why_; }
    const std::string &HostAddress() const { return hostAddress_; }
    // Runs a command inside the namespace.
    qele2e::CommandResult Inside(const std::string &command) const
    {
        return RunShell("ip netns exec " + name_ + " " + command);
    }

private:
    std::string name_, outside_, hostAddress_, clientAddress_, why_;
    bool ready_ = false;
};

TEST_F(HttpLayer, ThePasswordIsRefusedOverPlainHttpFromAnotherMachine)
{
    NetworkNamespace network;
    if (!network.Ready())
        GTEST_SKIP() << "cannot make a network namespace with a veth pair (needs root and ip): "
                     << network.Why();
    site_.AddSetting("protected_paths", "/admin/");
    site_.WriteFile("admin/page.html", "secret page");
    site_.SetAdminPassword(kPassword);
    Start({"--bind", network.HostAddress()});
    const std::string base =
        "http://" + network.HostAddress() + ":" + std::to_string(server_->Port());
    const std::string curl =
        std::string("curl -sS --max-time 20 -w '|%{http_code}' -u 'admin:") + kPassword + "' ";

    qele2e::CommandResult open = network.Inside(curl + base + "/docs/style.css");
    ASSERT_EQ(open.out, "p { color: red }|200") << "the namespace cannot reach the server";
    for (const char *path : {"/qel-admin/preferences", "/admin/page.html"}) {
        qele2e::CommandResult refused = network.Inside(curl + base + path);
        EXPECT_NE(refused.out.find("|403"), std::string::npos) << path << refused.out;
        EXPECT_NE(
            refused.out.find("served only over HTTPS, or over plain HTTP from this machine itself"),
            std::string::npos)
            << refused.out;
        EXPECT_EQ(refused.out.find("secret"), std::string::npos) << path;
    }
}

TEST_F(HttpLayer, PastThePageDeadlineDatabaseCallsFailAtOnce)
{
    site_.AddSetting("page_timeout_ms", "300");
    site_.WriteFile("quick.html", "<testEcho database>");
    // The sleep of 500 ms passes the 300 ms limit before the database is touched, so the call that
    // follows starts about 200 ms too late.
    site_.WriteFile("late.html", "<testEcho sleep=500 database text=| dberror>");
    Start();
    EXPECT_EQ(server_->Get("/quick.html").body, "00000000");
    auto started = Clock::now();
    HttpResponse late = server_->Get("/late.html");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));
    // The status comes as eight hexadecimal digits, the character codes 4D 45 72 72, and the text
    // after the bar comes from dberror.
    EXPECT_EQ(late.body, std::string("4D457272|") + qelhost::kDeadlineErrorText); // 'MErr'
    EXPECT_EQ(server_->Get("/quick.html").body,
              "00000000"); // the next request has its own deadline
}

TEST(HttpShutdown, SigtermDuringALongImportLeavesTheDatabaseUnchanged)
{
    TestSite site;
    std::string csv = "Name,Note\n";
    for (int i = 0; i < 1500000; ++i)
        csv += "name" + std::to_string(i) + ",a note about record " + std::to_string(i) + "\n";
    site.WriteFile(".qel/transfers/big.csv", csv);
    site.AddSetting("shutdown_grace_ms", "300");
    site.WriteFile(
        "import.html",
        "<qelModifyDatabase mode=\"createDatabase\" databaseName=\"Big\">"
        "<qelModifyDatabase mode=\"import\" databaseName=\"Big\" fileLocation=\"big.csv\" "
        "resultVariableName=\"i\">[&qelVar(i_ResultCount);]");
    site.WriteFile("count.html",
                   "<qelSearchDatabase databaseName=\"Big\" resultVariableName=\"s\">x"
                   "</qelSearchDatabase>[&qelVar(s_ResultCount);]");
    Server server(site);
    ASSERT_TRUE(server.Running()) << server.Output();
    HttpConnection importing(server.Port());
    importing.SendRaw("POST /import.html HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    // The import is under way once its one transaction has spilled well past
    // its page cache (8 MB) into the write-ahead log.
    const std::filesystem::path log = site.Root() / ".qel" / "databases.sqlite-wal";
    ASSERT_TRUE(qeltest::Eventually(
        [&] {
            std::error_code error;
            const uintmax_t size = std::filesystem::file_size(log, error);
            return !error && size > (16u << 20);
        },
        std::chrono::seconds(60)))
        << server.Output();
    auto stopped = Clock::now();
    EXPECT_EQ(server.Stop(), 0) << server.Output();
    // 300 ms of grace, then the interrupted import unwinds and rolls back
    // (the bound leaves room for slow sanitizer builds).
    EXPECT_LT(Clock::now() - stopped, std::chrono::seconds(8));
    HttpResponse answer = importing.Receive();
    EXPECT_EQ(answer.status, 200) << server.Output();
    // The page is answered, the import reported as failed.
    EXPECT_NE(answer.body.find("unable to import"), std::string::npos)
        << answer.body << server.Output();

    qele2e::CommandResult count =
        qele2e::RunQelhost({"render", (site.Root() / "count.html").string()});
    EXPECT_EQ(count.exitCode, 0) << count.err;
    EXPECT_EQ(count.out, "[0]") << "a part of the import was kept";
}

} // namespace
