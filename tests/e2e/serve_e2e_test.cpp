// qelhost serve over HTTP: pages, static files, arguments, big forms, bad
// requests, keep-alive and shutdown, with the host's test module.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/e2e/support/e2e_support.h"
#include "tests/support/eventually.h"

namespace {

using qele2e::Fields;
using qele2e::HttpConnection;
using qele2e::HttpResponse;
using qele2e::Server;
using qele2e::ServerOptions;
using qele2e::TestSite;

// Fixture that gives each test a fresh temporary site and a qelhost process serving it. SetUp
// writes the pages that the tests share; a test adds or replaces files through site_ while the
// server is running, and the server is expected to pick them up.
class Serve : public ::testing::Test {
protected:
    void SetUp() override
    {
        site_.WriteFile("index.html", "<html lang=\"fr\"><p>Home <testEcho tag lang></p></html>");
        // Prints the request method in brackets, then the query values of q and the form values of
        // a and b, with a bar before each. In the answers expected below, repeated values are
        // joined by a comma and a missing or empty one shows as (none): /echo.html?q=1 gives
        // [GET]|1|(none)|(none).
        site_.WriteFile("echo.html",
                        "<testEcho cgi=REQUEST_METHOD text=| path=q text=| post=a text=| post=b>");
        site_.WriteFile("docs/page.htm", "<testBody>x</testBody>");
        site_.WriteFile("docs/style.css", "p { color: red }");
        // The length is given because the content starts with a NUL byte; built from the bare
        // literal, the string would end there and the file would be empty.
        site_.WriteFile("docs/blob.bin", std::string("\0\x01\xFF\xE9", 4));
        // The word "secret" is in this file and in the preferences file below, so the dot folder
        // test can search an answer for it whatever its status.
        site_.WriteFile(".hidden/page.html", "secret");
        site_.WriteFile(".qel/preferences", "secret=1\n");
        // Naming the module here keeps these tests on the echo module: with a module in its
        // options, Server neither consults QEL_TEST_MODULE nor starts a twin to compare with.
        server_ =
            std::make_unique<Server>(site_, ServerOptions{qele2e::EchoModulePath().string(), {}});
        // A fatal failure in SetUp skips the test body, so no test sends requests to a server that
        // did not start. The server's own output is shown as the reason.
        ASSERT_TRUE(server_->Running()) << server_->Output();
    }

    // Declared before server_ and so destroyed after it. Server's destructor stops the process and
    // may still edit the site's list of mirrors, so the site has to outlive it.
    TestSite site_;
    std::unique_ptr<Server> server_;
};

TEST_F(Serve, PagesAreProcessedAndOtherFilesSentAsTheyAre)
{
    HttpResponse home = server_->Get("/");
    EXPECT_EQ(home.status, 200);
    // The charset is the one TestSite writes into qelhost.conf. The stylesheet below is expected
    // as utf-8 in spite of that setting.
    EXPECT_EQ(home.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    EXPECT_EQ(home.body, "<html lang=\"fr\"><p>Home testEcho02000000</p></html>");
    EXPECT_EQ(server_->Get("/index.html").body, home.body);

    HttpResponse page = server_->Get("/docs/page.htm");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "[x]");

    HttpResponse css = server_->Get("/docs/style.css");
    EXPECT_EQ(css.status, 200);
    EXPECT_EQ(css.Header("Content-Type"), "text/css; charset=utf-8");
    EXPECT_EQ(css.body, "p { color: red }");
    HttpResponse blob = server_->Get("/docs/blob.bin");
    EXPECT_EQ(blob.Header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(blob.body, std::string("\0\x01\xFF\xE9", 4));

    // A HEAD answer announces the size of the file, 16 bytes for "p { color: red }", without
    // sending it. Request tells Receive about the method, so the client does not wait for those
    // bytes.
    HttpResponse head = server_->Send("HEAD", "/docs/style.css", {}, {});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "16");
    EXPECT_EQ(head.body, "");

    // A folder asked for without its final slash is redirected, and the query string has to
    // survive the redirect.
    HttpResponse folder = server_->Get("/docs?x=1");
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.Header("Location"), "/docs/?x=1");
    EXPECT_EQ(server_->Get("//docs").Header("Location"), "/docs/"); // never "//docs/", another host
    site_.WriteFile("my f\xE9/index.html", "odd folder");
    // The byte E9 has to come back percent-encoded in Location, and following that Location must
    // reach the folder's index page. This catches a path that is decoded for the lookup but not
    // encoded again for the header.
    HttpResponse odd = server_->Get("/my%20f%E9");
    EXPECT_EQ(odd.Header("Location"), "/my%20f%E9/");
    EXPECT_EQ(server_->Get(odd.Header("Location")).body, "odd folder");
    EXPECT_EQ(server_->Get("/docs/").status, 404); // no index, no listing
    EXPECT_EQ(server_->Get("/missing.html").status, 404);
    EXPECT_EQ(server_->Send("POST", "/docs/style.css", {}, "").status, 405);
}

// Pages are kept read and scanned between requests: an edit shows at once,
// whether it keeps the size, replaces the file or adds a tag.
TEST_F(Serve, AnEditedPageIsServedAsEditedAtOnce)
{
    // Asked for twice, so that the second answer can come from the copy kept in memory before the
    // file is changed.
    EXPECT_EQ(server_->Get("/docs/page.htm").body, "[x]");
    EXPECT_EQ(server_->Get("/docs/page.htm").body, "[x]");
    // The new content has the same length as the old and is written into the same file, so neither
    // a new size nor a new inode gives the edit away.
    site_.WriteFile("docs/page.htm", "<testBody>y</testBody>");
    EXPECT_EQ(server_->Get("/docs/page.htm").body, "[y]");
    site_.WriteFile("docs/next.htm", "<testBody>z</testBody> and <testBody>w</testBody>");
    // The rename puts another file, with another size and a second tag, under the old name. Tag
    // positions remembered from the previous content would give a wrong page here.
    std::filesystem::rename(site_.Root() / "docs/next.htm", site_.Root() / "docs/page.htm");
    EXPECT_EQ(server_->Get("/docs/page.htm").body, "[z] and [w]");
}

TEST_F(Serve, TheHostsOwnPagesAreInTheSitesFrameAndAMissingIconIsNoError)
{
    HttpResponse missing = server_->Get("/missing.html");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.Header("Content-Type"), "text/html; charset=ISO-8859-1");
    // The whole page is compared, so a change to the frame has to be made here too. It has no
    // stylesheet link yet: the site has docs/style.css but no style.css in its root.
    EXPECT_EQ(missing.body, "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n"
                            "<meta charset=\"ISO-8859-1\">\r\n"
                            "<meta name=\"viewport\" content=\"width=device-width, "
                            "initial-scale=1\">\r\n<title>404 Not Found</title>\r\n</head>\r\n"
                            "<body>\r\n<nav><a href=\"/\">Back to the site</a></nav>\r\n"
                            "<h1>404 Not Found</h1>\r\n</body>\r\n</html>\r\n");
    // The site's stylesheet, once it has one; the settings' language.
    site_.WriteFile("style.css", "body { color: #222 }");
    // The path resolves to /nothing.txt, which does not exist. The error page must now link the
    // stylesheet written a moment ago, without a restart of the server.
    HttpResponse styled = server_->Get("/docs/../nothing.txt");
    EXPECT_NE(styled.body.find("<link rel=\"stylesheet\" href=\"/style.css\">"), std::string::npos)
        << styled.body;
    // Without an icon in the site the answer is an empty 204 rather than a 404, and it may be
    // cached for 86400 seconds, which is one day.
    HttpResponse icon = server_->Get("/favicon.ico");
    EXPECT_EQ(icon.status, 204);
    EXPECT_EQ(icon.body, "");
    EXPECT_EQ(icon.Header("Cache-Control"), "max-age=86400");
    // A real file takes the place of the empty answer as soon as it exists.
    site_.WriteFile("favicon.ico", "icon bytes");
    EXPECT_EQ(server_->Get("/favicon.ico").body, "icon bytes");
}

TEST_F(Serve, DotFoldersAndPathsLeavingTheSiteAreNeverServed)
{
    // The same folders are asked for in several spellings: plain, with the dot as %2E, through
    // "..", and with the slash as %2f. TestSite names its root folder "site", so
    // /../site/index.html would lead back to an existing page if ".." were followed on the disk.
    for (const char *path :
         {"/.qel/preferences", "/.qel/", "/.qel", "/.hidden/page.html", "/%2Eqel/preferences",
          "/docs/../.qel/preferences", "/docs/%2e%2e/.qel/preferences", "/../site/index.html",
          "/%2e%2e/%2e%2e/etc/passwd", "/docs/..%2f..%2fetc/passwd", "/.qel/logs/access.log"}) {
        HttpResponse response = server_->Get(path);
        // Any 4xx will do; the test does not settle which status each spelling gets. A 5xx would
        // mean that the path got further than it should.
        EXPECT_GE(response.status, 400) << path;
        EXPECT_LT(response.status, 500) << path;
        EXPECT_EQ(response.body.find("secret"), std::string::npos) << path;
    }
}

TEST_F(Serve, ArgumentsReachTheModuleAsLatin1Bytes)
{
    // %E9 arrives as the single byte E9, %26 as an ampersand that does not split the argument, and
    // + as a space. The two q values are joined in the order in which they were sent.
    EXPECT_EQ(server_->Get("/echo.html?q=caf%E9&q=%26+x").body, "[GET]|caf\xE9,& x|(none)|(none)");
    // The query argument stays visible beside the form fields of a POST. Both values of a are kept
    // although b stands between them, and the empty b prints as (none).
    EXPECT_EQ(server_->PostForm("/echo.html?q=1", {{"a", "\xE9t\xE9"}, {"b", ""}, {"a", "2"}}).body,
              "[POST]|1|\xE9t\xE9,2|(none)");
    // Multipart values are sent unencoded, so the line break inside the first b and the byte FF in
    // the second must pass through untouched.
    EXPECT_EQ(
        server_->PostMultipart("/echo.html", {{"b", "line 1\r\nline 2"}, {"a", ""}, {"b", "\xFF"}})
            .body,
        "[POST]|(none)|(none)|line 1\r\nline 2,\xFF");
}

TEST_F(Serve, CgiVariablesDescribeTheRequest)
{
    site_.WriteFile(
        "cgi.html",
        "<testEcho cgi=SCRIPT_NAME cgi=REQUEST_METHOD cgi=QUERY_STRING cgi=CONTENT_TYPE cgi=CONTENT_LENGTH "
        "cgi=REMOTE_ADDR cgi=SERVER_NAME cgi=SERVER_PORT cgi=HTTP_HOST cgi=HTTP_X_CUSTOM_NAME>");
    const std::string port = std::to_string(server_->Port());
    // The expected CONTENT_LENGTH of 3 is the body "f=1". QUERY_STRING must appear as it was sent,
    // with %E9 undecoded and b without an equals sign. The custom header is expected under its CGI
    // name, HTTP_X_CUSTOM_NAME.
    HttpResponse response =
        server_->PostForm("/cgi.html?a=%E9&b", {{"f", "1"}}, {{"X-Custom-Name", "v w"}});
    EXPECT_EQ(response.body,
              "[/cgi.html][POST][a=%E9&b][application/x-www-form-urlencoded][3][127.0.0.1]"
              "[127.0.0.1][" +
                  port + "][127.0.0.1:" + port + "][v w]");
    // Without a body, the content variables print as empty brackets, while the header that was not
    // sent prints as (none): the module can tell an empty variable from a missing one.
    response = server_->Get("/cgi.html");
    EXPECT_EQ(response.body, "[/cgi.html][GET][][][][127.0.0.1][127.0.0.1][" + port +
                                 "][127.0.0.1:" + port + "](none)");
    // Forms post back to SCRIPT_NAME: "//cgi.html" would name another host.
    EXPECT_EQ(server_->Get("//cgi.html").body.compare(0, 11, "[/cgi.html]"), 0);
}

TEST_F(Serve, FormsOfAMegabyteComeBackWhole)
{
    // Builds a page that prints eight form fields, each followed by a bar, along with the fields
    // themselves. The expected body is then put together in the same order.
    std::string page = "<testEcho";
    Fields fields;
    for (int i = 0; i < 8; ++i) {
        std::string name = "field" + std::to_string(i);
        std::string value;
        // Each value grows to at least 131072 bytes, so eight of them make up a megabyte. The
        // running number makes every line different, so a block that is lost, doubled or moved
        // shows up; the ampersand, the byte E9 and the line breaks exercise the decoding.
        for (int k = 0; value.size() < 131072; ++k)
            value += "text & more \xE9 " + std::to_string(k) + "\r\n";
        fields.emplace_back(name, value);
        page += " post=" + name + " text=|";
    }
    page += ">";
    site_.WriteFile("big.html", page);
    std::string expected;
    for (const auto &[name, value] : fields)
        expected += value + "|";

    // Guards the test itself: the form must stay above a million bytes if the loop is ever
    // changed. Encoding cannot make a value shorter, so the raw 8 * 131072 = 1048576 bytes are a
    // lower bound.
    ASSERT_GT(qele2e::UrlEncodeFields(fields).size(), 1000000u);
    HttpResponse encoded = server_->PostForm("/big.html", fields);
    EXPECT_EQ(encoded.status, 200);
    // Compared inside EXPECT_TRUE so that a failure prints the number of bytes and not two bodies
    // of a megabyte.
    EXPECT_TRUE(encoded.body == expected)
        << "url-encoded form: " << encoded.body.size() << " bytes back";
    HttpResponse multipart = server_->PostMultipart("/big.html", fields);
    EXPECT_EQ(multipart.status, 200);
    EXPECT_TRUE(multipart.body == expected)
        << "multipart form: " << multipart.body.size() << " bytes back";
}

TEST_F(Serve, MalformedRequestsGetA4xxAndServingGoesOn)
{
    const std::string boundary = "multipart/form-data; boundary=B";
    // The closing --B-- is missing, yet the request announces exactly this many bytes. The server
    // therefore has the complete body and must find the error in its structure, not in its length.
    const std::string truncated =
        "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nvalue without end";
    struct Case {
        const char *what;
        std::string request;
        // Ends the client's sending side after the request, so that the server sees the end of the
        // input and does not wait for the rest of the body. The answer can still be received.
        bool closeWrite;
    };
    const Case cases[] = {
        {"bad percent-encoding in the query", "GET /echo.html?q=%G1 HTTP/1.1\r\nHost: x\r\n\r\n",
         false},
        {"percent sign at the end", "GET /echo.html?q=% HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"raw Latin-1 byte in the query", "GET /echo.html?q=\xE9 HTTP/1.1\r\nHost: x\r\n\r\n",
         false},
        {"invalid UTF-8 in the query", "GET /echo.html?q=\xC3\x28\xFF HTTP/1.1\r\nHost: x\r\n\r\n",
         false},
        {"huge header",
         "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n", false},
        {"too many headers",
         [] {
             // About 2000 bytes of short header lines, far fewer than the 40000 of the case above,
             // so what is tested is the number of headers and not their size.
             std::string r = "GET / HTTP/1.1\r\nHost: x\r\n";
             for (int i = 0; i < 200; ++i)
                 r += "X-H" + std::to_string(i) + ": v\r\n";
             return r + "\r\n";
         }(),
         false},
        {"garbage request line", "HELLO THERE\r\n\r\n", false},
        {"HTTP/1.1 without Host", "GET /echo.html HTTP/1.1\r\nAccept: */*\r\n\r\n", false},
        {"unknown method", "DELETE /index.html HTTP/1.1\r\nHost: x\r\n\r\n", false},
        {"bad percent-encoding in a form",
         "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 6\r\n\r\na=%zz1",
         false},
        {"truncated multipart body",
         "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: " + boundary +
             "\r\nContent-Length: " + std::to_string(truncated.size()) + "\r\n\r\n" + truncated,
         false},
        {"multipart without boundary",
         "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data\r\nContent-Length: 3\r\n\r\nabc",
         false},
        {"body shorter than announced",
         "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 100\r\n\r\na=1",
         true},
        {"body larger than allowed",
         "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: 4000000000\r\n\r\na=1",
         false},
        {"bad content length", "POST /echo.html HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n",
         false},
    };
    for (const Case &c : cases) {
        // Each case gets its own connection, since a server may close one after a request it
        // cannot parse, and leftovers of one case must not reach the next.
        HttpConnection connection(server_->Port());
        ASSERT_TRUE(connection.SendRaw(c.request)) << c.what;
        if (c.closeWrite)
            connection.CloseWrite();
        // Without a complete answer the status stays 0, so a connection that is just dropped fails
        // the check below as well.
        HttpResponse response = connection.Receive();
        EXPECT_GE(response.status, 400) << c.what;
        EXPECT_LT(response.status, 500) << c.what;
        // Sent over a new connection, to show that the bad request harmed neither the process nor
        // its ability to accept others.
        HttpResponse after = server_->Get("/docs/style.css");
        EXPECT_EQ(after.status, 200) << "after " << c.what;
    }
    // Percent-encoded bytes of any kind are fine.
    EXPECT_EQ(server_->Get("/echo.html?q=%C3%28%FF").body, "[GET]|\xC3(\xFF|(none)|(none)");
}

TEST_F(Serve, EmptyLinesBeforeARequestLineAreSkippedAndHostIsNeededInHttp11)
{
    // After a body, an empty line in a packet of its own, as old browsers send it.
    HttpConnection connection(server_->Port());
    // Request reads exactly the announced length of the answer, so nothing is left in the client's
    // buffer. Readable below would otherwise return true at once.
    HttpResponse post = connection.Request(
        "POST", "/echo.html", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=x");
    EXPECT_EQ(post.body, "[POST]|(none)|x|(none)");
    ASSERT_TRUE(connection.SendRaw("\r\n"));
    ASSERT_FALSE(connection.Readable(200)); // nothing is answered to it
    ASSERT_TRUE(connection.SendRaw("GET /echo.html?q=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(connection.Receive().body, "[GET]|1|(none)|(none)");
    // Empty lines pipelined in front of the next request line.
    ASSERT_TRUE(connection.SendRaw("\r\n\r\nGET /echo.html?q=2 HTTP/1.1\r\nHost: x\r\n\r\n"));
    // A single answer, the one for q=2, must come next; had an empty line been taken for a
    // request, its error would be read here instead.
    EXPECT_EQ(connection.Receive().body, "[GET]|2|(none)|(none)");

    HttpConnection withoutHost(server_->Port());
    ASSERT_TRUE(withoutHost.SendRaw("GET /echo.html HTTP/1.1\r\n\r\n"));
    HttpResponse refused = withoutHost.Receive();
    EXPECT_EQ(refused.status, 400);
    EXPECT_NE(refused.body.find("An HTTP/1.1 request must name the site in a Host header."),
              std::string::npos)
        << refused.body;
    // HTTP/1.0 has no mandatory Host header, so the request refused above under 1.1 is served
    // here.
    HttpConnection http10(server_->Port());
    ASSERT_TRUE(http10.SendRaw("GET /echo.html?q=3 HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(http10.Receive().body, "[GET]|3|(none)|(none)");
}

TEST_F(Serve, KeepAliveServesManyRequestsOnOneConnection)
{
    HttpConnection connection(server_->Port());
    // Stops at the first wrong answer, because once the client and the server are out of step on a
    // connection, the answers after it mean nothing.
    for (int i = 0; i < 200; ++i) {
        HttpResponse response = connection.Request("GET", "/echo.html?q=" + std::to_string(i));
        ASSERT_EQ(response.status, 200) << i;
        ASSERT_EQ(response.body, "[GET]|" + std::to_string(i) + "|(none)|(none)");
    }
    HttpResponse post = connection.Request(
        "POST", "/echo.html", {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=x");
    EXPECT_EQ(post.body, "[POST]|(none)|x|(none)");
    // Waits up to two seconds for the server to close; the connection has to stay open after the
    // last answer, too.
    EXPECT_FALSE(connection.PeerClosed());
}

TEST_F(Serve, EachRequestIsLoggedAndTheServerStopsCleanly)
{
    server_->Get("/docs/style.css?x=1");
    server_->Get("/missing.html");
    // Stopping comes before reading the log, so the process has ended and writes no further line
    // while the file is checked.
    EXPECT_EQ(server_->Stop(), 0);
    EXPECT_NE(server_->Output().find("qelhost: stopped"), std::string::npos) << server_->Output();
    std::string log = site_.ReadFile(".qel/logs/access.log");
    // The fields are separated by tabs: the method, the target with its query, the status and the
    // size of the body, 16 bytes for this stylesheet.
    EXPECT_NE(log.find("\tGET\t/docs/style.css?x=1\t200\t16\t"), std::string::npos) << log;
    EXPECT_NE(log.find("\tGET\t/missing.html\t404\t"), std::string::npos) << log;
}

TEST_F(Serve, SighupReopensTheLogsSoThatARotationLosesNoLine)
{
    const std::filesystem::path logs = site_.Root() / ".qel" / "logs";
    server_->Get("/docs/style.css?before");
    // The log line may be written after the client already has its answer, so the test waits for
    // it before moving the file away.
    ASSERT_TRUE(qeltest::Eventually([&] {
        return site_.ReadFile(".qel/logs/access.log").find("?before") != std::string::npos;
    }));
    // A rename does not affect a file that is already open: until the server reopens its logs, it
    // goes on writing to access.log.1.
    std::filesystem::rename(logs / "access.log", logs / "access.log.1");
    ASSERT_EQ(kill(server_->Pid(), SIGHUP), 0);
    // The signal is handled at some later moment. Without this wait, the next request could still
    // be logged in the old file and the test would fail by chance.
    ASSERT_TRUE(qeltest::Eventually([&] {
        return server_->Output().find("qelhost: SIGHUP: the logs are reopened") !=
               std::string::npos;
    })) << server_->Output();
    server_->Get("/docs/style.css?after");
    EXPECT_EQ(server_->Stop(), 0); // still serving after the signal, and stops cleanly
    std::string rotated = site_.ReadFile(".qel/logs/access.log.1");
    std::string current = site_.ReadFile(".qel/logs/access.log");
    // Each line must be in exactly the file that was current when it was written: "before" in the
    // renamed one, "after" in the new one.
    EXPECT_NE(rotated.find("?before"), std::string::npos) << rotated;
    EXPECT_EQ(rotated.find("?after"), std::string::npos) << rotated;
    EXPECT_NE(current.find("?after"), std::string::npos) << current;
}

TEST(ServeSettings, BadSettingsStopTheServerWithAClearMessage)
{
    TestSite site;
    site.AddSetting("port", "eighty");
    qele2e::CommandResult result = qele2e::RunQelhost({"serve", site.Root().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("qelhost.conf line 2: bad value \"eighty\" for \"port\""),
              std::string::npos)
        << result.err;

    // A second site, because the first still has its bad port, which would be reported again.
    // RunQelhost waits for the process to end, so both cases rely on the server refusing to start.
    TestSite other;
    other.AddSetting("module", "/nonexistent/libqeldb.so");
    result = qele2e::RunQelhost({"serve", other.Root().string()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot load the module /nonexistent/libqeldb.so"), std::string::npos)
        << result.err;
}

TEST(Render, ProcessesOnePageOnce)
{
    TestSite site;
    site.WriteFile("page.html", "<testEcho cgi=SCRIPT_NAME path=q post=p lang>");
    // Naming the module on the command line keeps RunQelhost from adding the one in
    // QEL_TEST_MODULE. The two q values come out joined as 1,2, as they do when served, and the
    // output has to match to the last byte, with no line break at its end.
    qele2e::CommandResult result = qele2e::RunQelhost(
        {"render", (site.Root() / "page.html").string(), "--get", "q=1", "--get", "q=2", "--post",
         "p=x", "--lang", "es", "--module", qele2e::EchoModulePath().string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "[/page.html]1,2x03000000");
}

} // namespace

namespace {

TEST(Commands, EveryCommandExplainsItselfWithHelp)
{
    struct Case {
        std::vector<std::string> arguments;
        const char *first; // the first line printed
    };
    // Help is asked for after the command, after a subcommand, after an operand and through
    // "help". The operands, such as /some/site, are not created by the test, so help has to win
    // before they are used.
    const Case cases[] = {
        {{"serve", "--help"}, "usage: qelhost serve SITE [--port N] [--bind ADDR] [--module LIB]"},
        {{"serve", "/some/site", "--help"},
         "usage: qelhost serve SITE [--port N] [--bind ADDR] [--module LIB]"},
        {{"render", "-h"},
         "usage: qelhost render PAGE [--get NAME=VALUE]... [--post NAME=VALUE]... [--lang CODE] "
         "[--site SITE] [--module LIB] [--raw]"},
        {{"passwd", "--help"}, "usage: qelhost passwd SITE"},
        {{"check", "--help"}, "usage: qelhost check SITE [PAGE]..."},
        {{"db", "--help"}, "usage: qelhost db list SITE"},
        {{"db", "export", "--help"}, "usage: qelhost db export SITE DATABASE FILE.csv"},
        {{"db", "import", "SITE", "--help"}, "usage: qelhost db import SITE DATABASE FILE.csv"},
        {{"backup", "--help"}, "usage: qelhost backup SITE FILE"},
        {{"restore", "--help"}, "usage: qelhost restore SITE FILE [--force]"},
        {{"migrate", "--help"}, "usage: qelhost migrate SITE --to DATASOURCE [--user USER]"},
        {{"help", "migrate"}, "usage: qelhost migrate SITE --to DATASOURCE [--user USER]"},
        {{"--help"},
         "qelhost serves a site of HTML pages whose database tags run in the module "
         "it loads."},
    };
    for (const Case &c : cases) {
        qele2e::CommandResult result = qele2e::RunQelhost(c.arguments);
        const std::string what = c.arguments[0] + " " + c.arguments.back();
        EXPECT_EQ(result.exitCode, 0) << what << result.err;
        EXPECT_EQ(result.err, "") << what;
        // Takes the output up to its first line break, or all of it when there is none.
        EXPECT_EQ(result.out.substr(0, result.out.find('\n')), c.first) << what;
        // One line on what it does, and where to read more.
        EXPECT_NE(result.out.find("/usr/share/doc/qelhost/"), std::string::npos) << what;
    }
    // The overview names every command with its line.
    qele2e::CommandResult overview = qele2e::RunQelhost({"--help"});
    // Each command must stand on a line of its own, indented by two spaces, with its description
    // on the next line, indented by six. Matching the line breaks keeps a name mentioned in
    // running text from counting.
    for (const char *command : {"serve", "render", "passwd", "check", "db list", "db export",
                                "db import", "backup", "restore", "migrate", "--version"})
        EXPECT_NE(overview.out.find(std::string("\n  ") + command + "\n      "), std::string::npos)
            << command;
    // Serving a folder named --help is not possible by mistake, and an
    // unknown command says so with the usage.
    qele2e::CommandResult unknown = qele2e::RunQelhost({"serv", "--help"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("qelhost: unknown command serv\nusage:\n  qelhost serve SITE"),
              std::string::npos)
        << unknown.err;
}

TEST(Commands, TheManualPageIsMadeFromTheSameTable)
{
    qele2e::CommandResult page = qele2e::RunQelhost({"--manual-page"});
    EXPECT_EQ(page.exitCode, 0);
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the page begins with its title line.
    EXPECT_EQ(page.out.rfind(".TH QELHOST 1 ", 0), 0u) << page.out.substr(0, 80);
    // The texts are in manual page markup, where \- stands for a minus sign. The line breaks
    // around them make sure that whole lines are matched.
    for (const char *line :
         {"\n.B qelhost db export\nSITE DATABASE FILE.csv\n", "\n.B \\-\\-port N\n",
          "\nServes the site folder over HTTP (HTTPS with a certificate) until SIGTERM or SIGINT; "
          "SIGHUP reopens the logs.\n"})
        EXPECT_NE(page.out.find(line), std::string::npos) << line;
}

} // namespace
