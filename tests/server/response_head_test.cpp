// The head of a response, byte for byte the one Beast's serializer wrote
// for the same reply (the connection layer's answers were written that way
// before), over a table of replies; and framing headers a reply carries
// are left out.
#include "server/http/response_head.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <sstream>

namespace qelhost {
namespace {

namespace http = boost::beast::http;

// The head as Beast writes it for the reply, the message built as the
// connection layer built it.
std::string BeastHead(const HttpReply &reply, bool secure, bool close, bool head)
{
    // Only the head of this message is compared, but the body still matters: its size gives the
    // Content-Length. The calls below also fix the order of the lines, so moving one changes the
    // expected text.
    http::response<http::string_body> response;
    response.version(11);
    // The number overload takes codes the enum has no name for, which the 299 case needs; the
    // reason is then Beast's own text for an unknown status.
    response.result(static_cast<unsigned>(reply.status));
    response.set(http::field::content_type, reply.contentType);
    response.set("X-Content-Type-Options", "nosniff");
    if (secure)
        response.set(http::field::strict_transport_security, "max-age=31536000");
    // insert adds where set would replace. Beast puts a repeated name, in any letter case, right
    // after its last namesake, so the three cookies come out as a=1, b=2, c=3 ahead of
    // Cache-Control, and the reply's own nosniff becomes a second line under the first.
    for (const auto &[name, value] : reply.headers)
        response.insert(name, value);
    // In HTTP/1.1 staying open is the default, so a Connection line appears only when close is
    // true.
    response.keep_alive(!close);
    if (head) {
        // The body stays empty here, and prepare_payload would announce 0; the length is set by
        // hand, 70000 in the HEAD case.
        response.content_length(reply.body.size());
    } else {
        response.body() = reply.body;
        response.prepare_payload();
    }
    std::ostringstream out;
    out << response.base();
    return out.str();
}

TEST(ResponseHead, IsTheHeadBeastWroteForTheSameReply)
{
    struct Case {
        const char *what;
        int status;
        HeaderList headers;
        std::string body;
        bool secure, close, head;
    };
    const Case cases[] = {
        {"a page",
         200,
         {{"Content-Security-Policy", "default-src 'self'"}, {"Cache-Control", "no-cache"}},
         "<p>page</p>",
         false,
         false,
         false},
        {"over HTTPS, closing", 200, {}, "x", true, true, false},
        {"repeated names stand together",
         200,
         {{"Set-Cookie", "a=1"},
          {"Cache-Control", "no-store"},
          {"set-cookie", "b=2"},
          {"X-Content-Type-Options", "nosniff"},
          {"Set-Cookie", "c=3"}},
         "",
         true,
         false,
         false},
        {"values lose their outer spaces",
         301,
         {{"Location", "  /to/there \t"}},
         "",
         false,
         true,
         false},
        {"an empty answer", 204, {{"Cache-Control", "max-age=86400"}}, "", false, false, false},
        {"HEAD: the length without the body", 200, {}, std::string(70000, 'b'), false, false, true},
        {"busy", 503, {{"Retry-After", "1"}}, "busy", false, false, false},
        {"refused head", 431, {}, "too large", false, true, false},
        {"unknown status", 299, {}, "", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpReply reply;
        reply.status = c.status;
        reply.contentType = "text/html; charset=ISO-8859-1";
        reply.headers = c.headers;
        reply.body = c.body;
        std::string ours;
        // The function is given a length and no HEAD flag: a HEAD reply's head must equal that of
        // the full reply, so c.head goes to the Beast side alone.
        AppendResponseHead(&ours, reply, c.secure, c.close, reply.body.size());
        EXPECT_EQ(ours, BeastHead(reply, c.secure, c.close, c.head));
    }
}

TEST(ResponseHead, AppendsAndLeavesOutTheFramingHeadersOfAReply)
{
    HttpReply reply;
    reply.status = 200;
    // The length 5 must give way to the argument 12, the lower-case name must be caught too, and
    // with close false no Connection line may remain.
    reply.headers = {{"Content-Length", "5"},
                     {"transfer-encoding", "chunked"},
                     {"Connection", "keep-alive"},
                     {"Cache-Control", "no-store"}};
    std::string out = "before|";
    AppendResponseHead(&out, reply, false, false, 12);
    EXPECT_EQ(out, "before|HTTP/1.1 200 OK\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n"
                   "X-Content-Type-Options: nosniff\r\n"
                   "Cache-Control: no-store\r\n"
                   "Content-Length: 12\r\n\r\n");
}

} // namespace
} // namespace qelhost
