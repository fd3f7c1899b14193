// response_head.cpp: the head of a response, written into a buffer.
#include "server/http/response_head.h"

#include <array>
#include <boost/beast/http/status.hpp>
#include <string_view>

#include "server/common/case_folding.h"
#include "server/common/text_utilities.h"

namespace qelhost {

namespace {

// The max-age is in seconds: 365 days of 86400 each.
constexpr std::string_view kHsts = "max-age=31536000";

// Names the fields that a reply may not set for itself, because AppendResponseHead writes the
// length and the connection state from its own arguments.
bool IsFramingHeader(std::string_view name)
{
    return EqualsIgnoreCase(name, "Content-Length") ||
           EqualsIgnoreCase(name, "Transfer-Encoding") || EqualsIgnoreCase(name, "Connection");
}

void AppendField(std::string *out, std::string_view name, std::string_view value)
{
    out->append(name);
    out->append(": ");
    out->append(TrimSpacesAndTabs(value));
    out->append("\r\n");
}

} // namespace

// Appends to out without clearing it. The length comes from contentLength, not from the reply, so
// the caller must pass the size that matches the body it sends.
void AppendResponseHead(std::string *out, const HttpReply &reply, bool secure, bool close,
                        uintmax_t contentLength)
{
    namespace http = boost::beast::http;
    const unsigned code = static_cast<unsigned>(reply.status);
    // Always three digits, as a status line needs: 404 gives '4', '0', '4'.
    const char digits[] = {char('0' + code / 100 % 10), char('0' + code / 10 % 10),
                           char('0' + code % 10)};
    out->append("HTTP/1.1 ");
    out->append(digits, 3);
    out->push_back(' ');
    auto reason = http::obsolete_reason(static_cast<http::status>(code));
    out->append(reason.data(), reason.size());
    out->append("\r\n");

    // The fields in the order they were given: the layer's own, then the
    // reply's; each name's fields stand together where its first one is.
    const std::array<std::pair<std::string_view, std::string_view>, 3> own = {{
        {"Content-Type", reply.contentType},
        {"X-Content-Type-Options", "nosniff"},
        {"Strict-Transport-Security", kHsts},
    }};
    // Strict-Transport-Security must stay last in own, since a plain connection drops it just by
    // counting one entry fewer.
    const size_t ownCount = secure ? 3 : 2;
    const size_t count = ownCount + reply.headers.size();
    // Joins both lists under one index: when not secure, 0 and 1 are own fields and 2 is
    // reply.headers[0].
    auto nameAt = [&](size_t i) -> std::string_view {
        return i < ownCount ? own[i].first : std::string_view(reply.headers[i - ownCount].first);
    };
    auto valueAt = [&](size_t i) -> std::string_view {
        return i < ownCount ? own[i].second : std::string_view(reply.headers[i - ownCount].second);
    };
    for (size_t i = 0; i < count; ++i) {
        std::string_view name = nameAt(i);
        if (i >= ownCount && IsFramingHeader(name))
            continue;
        bool seen = false;
        // Looks back for the same name in any letter case; if found, that earlier pass has already
        // written this field.
        for (size_t j = 0; j < i && !seen; ++j)
            seen = EqualsIgnoreCase(nameAt(j), name);
        if (seen)
            continue; // written with the first of its name
        AppendField(out, name, valueAt(i));
        // Pulls later fields of this name forward, so Set-Cookie, X-A, Set-Cookie goes out as both
        // cookies, then X-A.
        for (size_t k = i + 1; k < count; ++k)
            if (EqualsIgnoreCase(nameAt(k), name))
                AppendField(out, nameAt(k), valueAt(k));
    }
    if (close)
        out->append("Connection: close\r\n");
    out->append("Content-Length: ");
    out->append(std::to_string(contentLength));
    // The second line break is the empty line that ends the head, so no field can be added after
    // it.
    out->append("\r\n\r\n");
}

} // namespace qelhost
