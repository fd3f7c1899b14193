// request_pipeline.h: what qelhost does with one complete request, apart
// from any HTTP library.
//
// The connection layer reads a request whole and hands it here, on the
// thread of the event loop that read it or on a worker (with no place free,
// a plain static file is still answered on the loop's thread by
// ServePlainFile, through the same steps); ServeRequest runs it through
// short steps (target, form, location, authorisation, route: the host's
// admin pages, the preference page, a processed page or a static file) and
// gives back the reply, which the connection layer writes. The request and
// reply types are the pages' own (pages/http_message.h).
#ifndef QELHOST_REQUESTS_REQUEST_PIPELINE_H
#define QELHOST_REQUESTS_REQUEST_PIPELINE_H

#include <exception>
#include <string_view>

#include "server/pages/http_message.h"

namespace qelhost {

class Site;
struct SiteSettings;

// Reads the request's target first when nobody has (ReadRequestTarget), so
// a request that ServePlainFile looked at is not read again.
HttpReply ServeRequest(Site &site, HttpRequest &request);

// Answers, on the caller's thread, a GET or HEAD of a static file that needs
// neither the module nor the administrator password: not a page (.html,
// .htm), not a folder, not under a protected path or /qel-admin/ by its URL
// or, through links, by where it really lies. Its answer is the one
// ServeRequest gives. Anything else (and any error) returns false with the
// reply untouched, to be served by ServeRequest on a worker; the target it
// read stays with the request for that. Costs a few stat calls, cheap while
// the file's folders are cached.
bool ServePlainFile(Site &site, HttpRequest &request, HttpReply *reply);

// The host's own page for a status, in the site's frame
// (pages/admin_frame.h), with an optional detail sentence and an optional
// link (a path of the site and its text) on a line of its own.
HttpReply ErrorReply(const SiteSettings &settings, int status, std::string_view detail = {},
                     std::string_view linkTarget = {}, std::string_view linkText = {});

// The answer to a request whose serving threw (failure as from
// std::current_exception()): memory running out is said as such; any other
// failure is a 500 whose cause goes to the site's error log, not to the
// visitor.
HttpReply FailureReply(Site &site, const HttpRequest &request, std::exception_ptr failure);

// The reason phrase of a status.
const char *StatusText(int status);

// Whether an address given as text is on the loopback (127.0.0.0/8, ::1,
// and IPv4-mapped loopback).
bool IsLoopbackAddress(std::string_view address);

// The content type of a static file, by its extension.
std::string ContentTypeFor(std::string_view fileName);

// Whether a POST comes from the page's own origin: its Origin header, else its
// Referer, names the scheme, host and port of the request (a missing port is
// the scheme's default). A request that carries neither is refused.
bool IsSameOriginPost(const char *origin, const char *referer, const char *host,
                      std::string_view scheme = "http");

} // namespace qelhost

#endif
