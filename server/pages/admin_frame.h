// admin_frame.h: the frame of the host's own pages under /qel-admin/: the
// head (with the site's stylesheet when the "admin_stylesheet" setting names
// one) and a navigation line back to the site and between these pages.
#ifndef QELHOST_PAGES_ADMIN_FRAME_H
#define QELHOST_PAGES_ADMIN_FRAME_H

#include <string>

#include "server/pages/admin_routes.h"
#include "server/site/settings.h"

namespace qelhost {

// A whole page: the frame around content (an HTML fragment), sent with the
// site's character set and no caching.
void AdminPage(const SiteSettings &settings, const std::string &title, const std::string &content,
               int status, AdminReply *reply);

} // namespace qelhost

#endif
