// admin_routes.h: the host's own pages under /qel-admin/ (besides the
// preference page), as a table of routes the connection layer consults.
//
// A route sees the request already read, its form decoded and, when the
// route is protected, the administrator password checked and a POST's
// origin verified; it fills the request's reply (common headers already in
// it; a route only adds its own). No route depends on the HTTP library, so
// routes can be tested alone.
#ifndef QELHOST_PAGES_ADMIN_ROUTES_H
#define QELHOST_PAGES_ADMIN_ROUTES_H

#include <string_view>

#include "server/boundary/host_services.h"
#include "server/pages/http_message.h"

namespace qelhost {

class Site;

// request is the request as read (its body by reference, never copied);
// form its decoded arguments, the route's to use and change
// (form.pagePath is the URL path, slashes collapsed).
using AdminHandler = void (*)(Site &site, const HttpRequest &request, PageContext &form,
                              HttpReply *reply);

struct AdminRoute {
    const char *path; // exact URL path, e.g. "/qel-admin/transfers"
    bool isProtected; // needs the administrator password (and same-origin POSTs)
    AdminHandler handler;
};

// The route for a URL path (slashes collapsed), or null.
const AdminRoute *FindAdminRoute(std::string_view path);

} // namespace qelhost

#endif
