// http_message.cpp: the request's headers, and its target read once.
#include "server/pages/http_message.h"

#include "server/common/text_utilities.h"

namespace qelhost {

namespace {

// Bytes that may stand unencoded in a query string.
bool IsCleanQuery(std::string_view query)
{
    for (unsigned char c : query)
        if (c <= 0x20 || c >= 0x7F)
            return false;
    return true;
}

} // namespace

std::string HttpRequest::Header(std::string_view name) const
{
    for (const auto &[key, value] : headers)
        if (EqualsIgnoreCase(key, name))
            return value;
    // A missing header and an empty one look alike here; HasHeader tells them apart.
    return {};
}

std::string HttpRequest::HostAsked() const
{
    return forwardedHost.empty() ? Header("Host") : forwardedHost;
}

bool HttpRequest::HasHeader(std::string_view name) const
{
    for (const auto &header : headers)
        if (EqualsIgnoreCase(header.first, name))
            return true;
    return false;
}

void ReadRequestTarget(HttpRequest *request)
{
    RequestTarget &where = request->where;
    if (where.read)
        return;
    where = RequestTarget();
    where.read = true;
    std::string_view target = request->target;
    // Only the first "?" splits: "/a?b?c" has the path "/a" and the query "b?c". Without one, the
    // whole target is the path.
    size_t question = target.find('?');
    std::string_view rawPath = target.substr(0, question);
    if (question != std::string_view::npos)
        where.query = std::string(target.substr(question + 1));
    std::string why;
    if (rawPath.empty() || rawPath[0] != '/') {
        where.pathRefusal = "The request names no path of this site.";
        return;
    }
    if (!PercentDecode(rawPath, false, &where.path, &why)) {
        where.pathRefusal = "Path: " + why;
        return;
    }
    // Checked only once the path has decoded, so a target with both faults reports the path's.
    // Each refusal returns early and leaves the arguments undecoded.
    if (!IsCleanQuery(where.query)) {
        where.pathRefusal = "The query string holds bytes that must be percent-encoded.";
        return;
    }
    // A fault here goes into its own field and leaves pathRefusal empty, so the decoded path still
    // stands.
    if (!DecodeUrlEncoded(where.query, &where.arguments, &why))
        where.queryError = "Query string: " + why;
}

} // namespace qelhost
