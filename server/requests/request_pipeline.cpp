// request_pipeline.cpp: what qelhost does with one complete request.
//
// ServeRequest is a chain of steps over one RequestState; a step that has
// the final answer (an error, a redirect, a refusal) fills the reply and
// returns false, which ends the chain.
#include "server/requests/request_pipeline.h"

#include <algorithm>
#include <fstream>
#include <new>

#include <sys/stat.h>

#include "server/boundary/host_services.h"
#include "server/common/form_decoding.h"
#include "server/common/path_gate.h"
#include "server/common/request_deadline.h"
#include "server/common/text_utilities.h"
#include "server/pages/admin_frame.h"
#include "server/pages/admin_routes.h"
#include "server/pages/page_cache.h"
#include "server/pages/page_processor.h"
#include "server/pages/page_writes.h"
#include "server/pages/site_charset.h"
#include "server/site/admin_auth.h"
#include "server/site/file_identity.h"
#include "server/site/site.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

constexpr int kOutageRetrySeconds = 5; // Retry-After of a page whose data source was down
constexpr const char *kStrictPolicy =
    "default-src 'self'; script-src 'self'; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'self'";

struct ContentType {
    const char *extension;
    const char *type;
};
const ContentType kContentTypes[] = {
    {"css", "text/css"},          {"js", "text/javascript"},   {"mjs", "text/javascript"},
    {"json", "application/json"}, {"txt", "text/plain"},       {"csv", "text/csv"},
    {"xml", "application/xml"},   {"svg", "image/svg+xml"},    {"png", "image/png"},
    {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},      {"gif", "image/gif"},
    {"webp", "image/webp"},       {"ico", "image/x-icon"},     {"pdf", "application/pdf"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},
    {"wasm", "application/wasm"}, {"map", "application/json"}, {"zip", "application/zip"},
    {"mp4", "video/mp4"},         {"webm", "video/webm"},      {"mp3", "audio/mpeg"},
    {"html", "text/html"},        {"htm", "text/html"}};

std::string CgiHeaderName(std::string_view header)
{
    std::string name = "HTTP_";
    for (char c : header) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c == '-')
            c = '_';
        name += c;
    }
    return name;
}

// "host" or "host:port" with the scheme's default port made explicit,
// lower-cased, so that "example.org" and "example.org:80" compare equal.
std::string WithPort(std::string_view authority, std::string_view scheme)
{
    std::string text = ToLowerAscii(authority);
    size_t bracket = text.rfind(']');
    size_t colon = text.rfind(':');
    bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort)
        text += scheme == "https" ? ":443" : ":80";
    return text;
}

// "scheme://authority/rest" split at the authority; false for a text that
// is no such URL ("null", "about:blank", "/x").
bool SplitUrl(std::string_view url, std::string_view *scheme, std::string_view *authority,
              std::string_view *rest)
{
    size_t separator = url.find("://");
    if (separator == std::string_view::npos || separator == 0)
        return false;
    *scheme = url.substr(0, separator);
    url.remove_prefix(separator + 3);
    size_t end = url.find_first_of("/?#");
    *authority = url.substr(0, end);
    *rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
    return !authority->empty();
}

// Whether the URL (an Origin or a Referer) names the origin of the request:
// the same scheme, and the host and port of its Host header (a missing port
// is the scheme's default).
bool IsSameOriginUrl(std::string_view url, std::string_view host, std::string_view scheme)
{
    std::string_view urlScheme, authority, rest;
    if (host.empty() || !SplitUrl(url, &urlScheme, &authority, &rest))
        return false;
    return ToLowerAscii(urlScheme) == scheme &&
           WithPort(authority, scheme) == WithPort(host, scheme);
}

// A decoded URL path written back for a Location header: runs of "/"
// collapsed (so "//docs" cannot turn into a link to another host), bytes
// other than unreserved ones and "/" percent-encoded.
std::string LocationPath(std::string_view path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// Everything the steps learn about one request.
struct RequestState {
    RequestState(Site &s, const HttpRequest &request)
        : site(s), settings(s.Settings()), in(request), path(request.where.path),
          query(request.where.query)
    {}

    Site &site;
    const SiteSettings &settings;
    const HttpRequest &in;    // its target already read
    const std::string &path;  // decoded URL path
    const std::string &query; // raw, without "?"
    PageContext context;
    const AdminRoute *route = nullptr;
    bool mapped = false; // file names where the path leads
    fs::path file;
    // What one stat of file saw, taken in Locate and used by every later
    // step of this request; a file changed since is seen by the next one.
    bool fileSeen = false;
    struct stat fileInfo {};
    bool isProtected = false;
    HttpReply reply;

    std::string Scheme() const { return in.secure ? "https" : "http"; }

    bool Fail(int status, std::string_view detail = {}, std::string_view linkTarget = {},
              std::string_view linkText = {})
    {
        HeaderList kept = std::move(reply.headers);
        reply = ErrorReply(settings, status, detail, linkTarget, linkText);
        for (auto &header : kept)
            reply.headers.push_back(std::move(header));
        return false;
    }
};

// The target was read once (ReadRequestTarget); its refusals are answered
// here, in their order: the path, the method, the query's encoding.
bool CheckTarget(RequestState &r)
{
    const RequestTarget &where = r.in.where;
    if (!where.pathRefusal.empty())
        return r.Fail(400, where.pathRefusal);
    const std::string &method = r.in.method;
    if (method != "GET" && method != "HEAD" && method != "POST") {
        r.Fail(405);
        r.reply.headers.emplace_back("Allow", "GET, HEAD, POST");
        return false;
    }
    if (!where.queryError.empty())
        return r.Fail(400, where.queryError);
    return true;
}

bool DecodeForm(RequestState &r)
{
    r.context.pathArguments = r.in.where.arguments;
    std::string why;
    if (r.in.method == "POST" &&
        !DecodeFormBody(r.in.Header("Content-Type"), r.in.body, &r.context.postArguments, &why,
                        &r.context.postFileNames))
        return r.Fail(400, "Form data: " + why);
    return true;
}

// The index page a folder is served by ("" when it has none).
fs::path IndexPage(const fs::path &folder)
{
    std::error_code ec;
    for (const char *name : {"index.html", "index.htm"})
        if (fs::is_regular_file(folder / name, ec))
            return folder / name;
    return {};
}

// Whether a file, once its links are resolved, lies under a protected path.
bool LiesUnderProtectedPath(const RequestState &r, const fs::path &file)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(file, ec);
    return RealFileIsProtected(r.settings.siteRoot, ec ? file : real, r.settings.protectedPaths);
}

// Where the request leads: an admin route, or a file of the site (the path
// gate's verdict). A file (and a folder's index page) is judged through its
// symbolic links, and a file that really lies under a protected path is
// protected whatever URL reached it.
bool Locate(RequestState &r)
{
    const UrlPathVerdict gate = GateUrlPath(r.settings.siteRoot, r.path, r.settings.protectedPaths);
    r.route = FindAdminRoute(gate.collapsed);
    if (r.route) {
        r.isProtected = r.route->isProtected;
        return true;
    }
    r.isProtected = gate.isProtected;
    r.mapped = gate.mapped;
    if (gate.hostPage || !r.mapped)
        return true;
    r.file = gate.file;
    r.fileSeen = ::stat(r.file.c_str(), &r.fileInfo) == 0;
    // A file (the usual case) has no index page.
    const fs::path index =
        r.fileSeen && S_ISDIR(r.fileInfo.st_mode) ? IndexPage(r.file) : fs::path();
    if (!r.isProtected && !index.empty())
        r.isProtected = LiesUnderProtectedPath(r, index);
    // A file with more than one name (a hard link) is judged by what it is.
    FileIdentityIndex &identities = r.site.FileIdentities();
    const FileStanding standing = !index.empty() ? identities.Judge(index)
                                  : r.fileSeen   ? identities.Judge(r.fileInfo)
                                                 : FileStanding::Ordinary;
    switch (standing) {
    case FileStanding::State:
        return r.Fail(403, "This file is one of the site's own state files (its .qel folder) "
                           "under another name, and those are never served.");
    case FileStanding::Secret:
        return r.Fail(403, "This file holds a secret that the site's settings name (tls_key or "
                           "default_data_source_password_file), and it is never served; keep it "
                           "outside the site's folder.");
    case FileStanding::Protected:
        r.isProtected = true;
        break;
    case FileStanding::Ordinary:
        break;
    }
    return true;
}

// Whether a browser marks the request as sent by another site: its
// Sec-Fetch-Site says so, or its Origin or Referer names another origin
// ("Origin: null" included). A request naming no source at all (an address
// typed, a bookmark) is not.
bool IsCrossSite(const RequestState &r)
{
    if (EqualsIgnoreCase(Trim(r.in.Header("Sec-Fetch-Site")), "cross-site"))
        return true;
    const std::string host = r.in.Header("Host");
    for (const char *header : {"Origin", "Referer"}) {
        const std::string source = r.in.Header(header);
        if (!source.empty() && !IsSameOriginUrl(source, host, r.Scheme()))
            return true;
    }
    return false;
}

// The page whose form sent the request, as a path and query: that of a
// same-origin Referer; "" when there is none, or when it names the page
// itself (however spelt: "/admin/added%2Ehtml", "//admin/added.html").
std::string SendingPage(const RequestState &r)
{
    const std::string referer = r.in.Header("Referer");
    std::string_view scheme, authority, rest;
    if (!IsSameOriginUrl(referer, r.in.Header("Host"), r.Scheme()) ||
        !SplitUrl(referer, &scheme, &authority, &rest))
        return {};
    rest = rest.substr(0, rest.find('#'));
    std::string path, why;
    if (rest.empty() || rest[0] != '/' ||
        !PercentDecode(rest.substr(0, rest.find('?')), false, &path, &why) ||
        CollapseSlashes(path) == CollapseSlashes(r.path))
        return {};
    return std::string(rest);
}

bool Authorise(RequestState &r)
{
    if (!r.isProtected) {
        if (!r.settings.contentSecurityPolicy.empty())
            r.reply.headers.emplace_back("Content-Security-Policy",
                                         r.settings.contentSecurityPolicy);
        return true;
    }
    r.reply.headers.emplace_back("Content-Security-Policy", kStrictPolicy);
    // A link, a form or an image on another site acts with the
    // administrator's login: refused on every method, before the login is
    // even asked for, with a way to open the page from the site itself.
    if (IsCrossSite(r)) {
        const bool withQuery = r.in.method != "POST" && !r.query.empty();
        const std::string target = LocationPath(r.path) + (withQuery ? "?" + r.query : "");
        return r.Fail(403,
                      "This request came from another site (a link, a form or an image there). "
                      "The site's protected pages answer only requests from the site itself, so "
                      "that nothing elsewhere acts with your login.",
                      target, "Open " + LocationPath(r.path) + " from this site");
    }
    // The password never crosses a network in the clear: over plain HTTP it
    // is asked for only from this machine.
    if (!r.in.secure && !r.in.remoteIsLoopback)
        return r.Fail(
            403, "The administrator pages are served only over HTTPS, or over plain HTTP from this "
                 "machine itself, so that the password never crosses the network in the clear.");
    std::string hash = r.site.Password().Hash();
    std::string authorization = r.in.Header("Authorization");
    switch (r.site.Logins().Check(hash, r.settings.adminUser,
                                  r.in.HasHeader("Authorization") ? authorization.c_str() : nullptr,
                                  r.in.remoteAddress)) {
    case AdminCheck::NoPasswordSet:
        return r.Fail(403, "No administrator password is set: run \"qelhost passwd SITE\".");
    case AdminCheck::Missing:
    case AdminCheck::Wrong:
        r.Fail(401, "The administrator password is needed.");
        r.reply.headers.emplace_back("WWW-Authenticate",
                                     "Basic realm=\"qelhost\", charset=\"UTF-8\"");
        return false;
    case AdminCheck::Allowed:
        break;
    }
    if (r.in.method == "POST") {
        std::string origin = r.in.Header("Origin"), referer = r.in.Header("Referer"),
                    host = r.in.HostAsked();
        if (!IsSameOriginPost(origin.c_str(), referer.c_str(), host.c_str(), r.Scheme()))
            return r.Fail(403, "The form was posted from another site.");
    }
    return true;
}

// CGI variables for the module. The editor's forms post back to
// SCRIPT_NAME, which must never read as "//host/...".
void DescribeRequest(RequestState &r)
{
    PageContext &context = r.context;
    context.pagePath = CollapseSlashes(r.path);
    std::string host = r.in.HostAsked();
    std::string serverName = host.empty() ? r.settings.bindAddress : HostNameOf(host);
    context.cgiVariables = {
        {"SCRIPT_NAME", context.pagePath},
        {"REQUEST_METHOD", r.in.method},
        {"QUERY_STRING", r.query},
        {"CONTENT_TYPE", r.in.Header("Content-Type")},
        {"CONTENT_LENGTH", r.in.method == "POST" ? std::to_string(r.in.body.size()) : ""},
        {"REMOTE_ADDR", r.in.remoteAddress},
        {"SERVER_NAME", serverName},
        {"SERVER_PORT", std::to_string(r.in.localPort)}};
    for (const auto &[name, value] : r.in.headers) {
        // Credentials never reach the module.
        if (EqualsIgnoreCase(name, "Authorization") ||
            EqualsIgnoreCase(name, "Proxy-Authorization"))
            continue;
        context.cgiVariables.push_back({CgiHeaderName(name), value});
    }
}

void ServeFile(RequestState &r)
{
    if (!r.mapped) {
        r.Fail(404);
        return;
    }
    fs::path file = r.file;
    bool seen = r.fileSeen;
    struct stat info = r.fileInfo;
    if (seen && S_ISDIR(info.st_mode)) {
        if (r.path.back() != '/') {
            r.Fail(301);
            r.reply.headers.emplace_back("Location", LocationPath(r.path) + "/" +
                                                         (r.query.empty() ? "" : "?" + r.query));
            return;
        }
        file = IndexPage(file);
        if (file.empty())
            return (void)r.Fail(404);
        seen = ::stat(file.c_str(), &info) == 0;
    }
    if (!seen || !S_ISREG(info.st_mode)) {
        // Every browser asks for an icon; a site without one gets an empty
        // answer that it keeps for a day, not an error page on every visit.
        if (r.path == "/favicon.ico" && (r.in.method == "GET" || r.in.method == "HEAD")) {
            r.reply = HttpReply();
            r.reply.status = 204;
            r.reply.headers.emplace_back("Cache-Control", "max-age=86400");
            return;
        }
        return (void)r.Fail(404);
    }

    std::string extension = ToLowerAscii(file.extension().string());
    if (extension == ".html" || extension == ".htm") {
        const std::shared_ptr<const ScannedPage> scanned =
            ReadSitePage(r.site, file, StampFrom(info));
        if (!scanned)
            return (void)r.Fail(500, "The page cannot be read.");
        // The module sees the page and the request in its own form.
        ArgumentsToStored(r.settings, &r.context);
        const std::string &stored = scanned->text;
        const std::vector<PageItem> &items = scanned->items;
        const bool writes = FirstWritingTag(items) != nullptr;
        // A visit, a reload, a bookmark or a link never writes: such a page
        // runs for a posted form only.
        if (writes && r.in.method != "POST" &&
            !UnderPathPrefix(r.context.pagePath, r.settings.writesOnGet)) {
            r.Fail(405,
                   "This page changes data, so it runs only when the form that leads to it is "
                   "sent; a visit, a reload or a link does not run it.",
                   "/", "Go to the site");
            r.reply.headers.emplace_back("Allow", "POST");
            return;
        }
        if (r.isProtected)
            r.context.wayBack = WayBack(r.context.pagePath, writes, SendingPage(r));
        r.reply.body = StoredToSiteText(r.settings, ProcessPage(r.site, stored, items, r.context));
        r.reply.contentType = "text/html; charset=" + r.settings.charset;
        r.reply.headers.emplace_back("Cache-Control", "no-cache");
        // A tag could not reach its data source at all: the page (with its
        // error reports) says so in its status too, so that a proxy tries
        // another upstream and monitoring sees the outage.
        RequestDeadline *request = CurrentRequestDeadline();
        if (request && !request->Unreachable().empty() && r.settings.outageStatus == 503) {
            r.reply.status = 503;
            r.reply.headers.emplace_back("Retry-After", std::to_string(kOutageRetrySeconds));
        }
        return;
    }
    if (r.in.method == "POST") {
        r.Fail(405);
        r.reply.headers.emplace_back("Allow", "GET, HEAD");
        return;
    }
    r.reply.file = file;
    r.reply.fileSize = static_cast<uintmax_t>(info.st_size);
    r.reply.contentType = ContentTypeFor(file.filename().string());
}

void Route(RequestState &r)
{
    DescribeRequest(r);
    if (r.route)
        return r.route->handler(r.site, r.in, r.context, &r.reply);
    if (UnderHostPages(r.path))
        return (void)r.Fail(404);
    ServeFile(r);
}

// Nothing of a protected path stays in a browser's or a proxy's cache (the
// editor's screens on a shared computer): every answer there, pages, files
// and refusals alike, is "no-store".
void KeepOutOfCaches(RequestState &r)
{
    if (!r.isProtected && !IsProtectedPath(r.path, r.settings.protectedPaths))
        return;
    HeaderList &headers = r.reply.headers;
    headers.erase(std::remove_if(headers.begin(), headers.end(),
                                 [](const auto &header) {
                                     return EqualsIgnoreCase(header.first, "Cache-Control");
                                 }),
                  headers.end());
    headers.emplace_back("Cache-Control", "no-store");
}

} // namespace

const char *StatusText(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

HttpReply ErrorReply(const SiteSettings &settings, int status, std::string_view detail,
                     std::string_view linkTarget, std::string_view linkText)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=" + settings.charset;
    reply.headers.emplace_back("Cache-Control", "no-store");
    const std::string title = std::to_string(status) + " " + StatusText(status);
    std::string content;
    if (!detail.empty())
        content += "<p>" + HtmlEncode(detail) + "</p>\r\n";
    if (!linkTarget.empty())
        content += "<p><a href=\"" + HtmlEncode(linkTarget) + "\">" + HtmlEncode(linkText) +
                   "</a></p>\r\n";
    reply.body = FramedPage(settings, title, content, false);
    return reply;
}

HttpReply FailureReply(Site &site, const HttpRequest &request, std::exception_ptr failure)
{
    std::string cause;
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return ErrorReply(site.Settings(), 500, "The request could not be served (out of memory).");
    } catch (const std::exception &e) {
        cause = e.what();
    } catch (...) {
        cause = "an exception of an unknown type";
    }
    try {
        std::string_view path = request.target;
        path = path.substr(0, path.find('?'));
        site.Errors().Write("host", path, "", "The request could not be served: " + cause);
    } catch (...) {
        // The visitor's answer matters more than the log line.
    }
    return ErrorReply(site.Settings(), 500, "The request could not be served.");
}

bool IsLoopbackAddress(std::string_view address)
{
    if (address == "::1")
        return true;
    if (address.compare(0, 7, "::ffff:") == 0)
        address.remove_prefix(7);
    return address.compare(0, 4, "127.") == 0;
}

HttpReply ServeRequest(Site &site, HttpRequest &request)
{
    ReadRequestTarget(&request);
    RequestState state(site, request);
    if (CheckTarget(state) && DecodeForm(state) && Locate(state) && Authorise(state))
        Route(state);
    KeepOutOfCaches(state);
    return std::move(state.reply);
}

bool ServePlainFile(Site &site, HttpRequest &request, HttpReply *reply)
{
    if (request.method != "GET" && request.method != "HEAD")
        return false;
    ReadRequestTarget(&request);
    RequestState state(site, request);
    // Every refusal, redirect and error is left to ServeRequest, which
    // gives the same answer on a worker.
    if (!CheckTarget(state))
        return false;
    // A path that names a page or a folder (its index page) needs the
    // module; seen here before any file is looked at.
    std::string_view path = state.path;
    if (path.empty() || path.back() == '/')
        return false;
    std::string extension = ToLowerAscii(fs::path(state.path).extension().string());
    if (extension == ".html" || extension == ".htm")
        return false;
    if (!Locate(state) || state.route || state.isProtected || !state.mapped)
        return false;
    if (UnderHostPages(state.path))
        return false;
    // Only a regular file of another kind is answered here; the file's own
    // name decides, as in ServeFile, whatever a link points at.
    if (!state.fileSeen || !S_ISREG(state.fileInfo.st_mode))
        return false;
    // A file with more than one name was judged by Locate; the walk that
    // may take is left to a worker.
    if (state.fileInfo.st_nlink > 1)
        return false;
    extension = ToLowerAscii(state.file.extension().string());
    if (extension == ".html" || extension == ".htm")
        return false;
    if (!Authorise(state))
        return false;
    ServeFile(state);
    *reply = std::move(state.reply);
    return true;
}

std::string ContentTypeFor(std::string_view fileName)
{
    size_t dot = fileName.rfind('.');
    size_t slash = fileName.rfind('/');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension = ToLowerAscii(fileName.substr(dot + 1));
    for (const ContentType &entry : kContentTypes) {
        if (extension != entry.extension)
            continue;
        std::string type = entry.type;
        if (type.compare(0, 5, "text/") == 0)
            type += "; charset=utf-8";
        return type;
    }
    return "application/octet-stream";
}

bool IsSameOriginPost(const char *origin, const char *referer, const char *host,
                      std::string_view scheme)
{
    // A browser sends Origin (or at least Referer) with every form post; a
    // post with neither cannot show where it came from, so it is refused
    // like a foreign one rather than trusted.
    const char *source = origin && *origin ? origin : referer;
    if (!source || !*source || !host)
        return false;
    return IsSameOriginUrl(source, host, scheme);
}

} // namespace qelhost
