// admin_frame.h: the frame of the host's own pages under /qel-admin/: the
// head (with the site's stylesheet when the "admin_stylesheet" setting names
// one) and a navigation line back to the site and between these pages.
#ifndef QELHOST_PAGES_ADMIN_FRAME_H
#define QELHOST_PAGES_ADMIN_FRAME_H

#include <string>

#include "server/pages/http_message.h"
#include "server/site/settings.h"

namespace qelhost {

// The frame of every page the host writes itself (its admin pages, its
// error pages): the site's character set, its language, the admin_stylesheet
// (or, when that is not set, the site's /style.css when there is one) and a
// navigation line that leads back to the site; content is an HTML fragment.
std::string FramedPage(const SiteSettings &settings, const std::string &title,
                       const std::string &content, bool adminNavigation);

// A whole admin page: the frame around content, sent with the site's
// character set and no caching.
void AdminPage(const SiteSettings &settings, const std::string &title, const std::string &content,
               int status, HttpReply *reply);

} // namespace qelhost

#endif
