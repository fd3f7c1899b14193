// admin_routes.h: the host's own pages under /qel-admin/ (besides the
// preference page), as a table of routes the connection layer consults.
//
// A route sees the request already read, its form decoded and, when the
// route is protected, the administrator password checked and a POST's
// origin verified; it fills a plain reply that the connection layer writes.
// No route depends on the HTTP library, so routes can be tested alone.
#ifndef QELHOST_PAGES_ADMIN_ROUTES_H
#define QELHOST_PAGES_ADMIN_ROUTES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/boundary/host_services.h"

namespace qelhost {

class Site;

// A request as the connection layer has read and decoded it.
struct AdminRequest {
    std::string method;                                       // GET, HEAD or POST
    std::string path;                                         // URL path, slashes collapsed
    std::string query;                                        // raw query string, without "?"
    std::vector<std::pair<std::string, std::string>> headers; // name, value as received
    std::string remoteAddress;                                // peer address, as text
    const PageContext *form = nullptr;                        // decoded arguments; not owned

    // The value of the first header of this name (any letter case), or "".
    std::string Header(std::string_view name) const;
};

// What a route answers; the connection layer adds the common headers.
struct AdminReply {
    int status = 200;
    std::string contentType = "text/html; charset=ISO-8859-1";
    std::vector<std::pair<std::string, std::string>> headers; // extra headers
    std::string body;                                         // sent when file is empty
    std::filesystem::path file;                               // sent as the body when set
    uintmax_t fileSize = 0;                                   // size of file
};

using AdminHandler = void (*)(Site &site, const AdminRequest &request, AdminReply *reply);

struct AdminRoute {
    const char *path; // exact URL path, e.g. "/qel-admin/transfers"
    bool isProtected; // needs the administrator password (and same-origin POSTs)
    AdminHandler handler;
};

// The route for a URL path (slashes collapsed), or null.
const AdminRoute *FindAdminRoute(std::string_view path);

} // namespace qelhost

#endif
