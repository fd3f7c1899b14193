// preferences_page.h: /qel-admin/preferences, the module's preference block
// ('MGPr') in the host's form; a post is handed to 'MSPr'. A protected
// route: the connection layer has checked the password and the origin.
#ifndef QELHOST_PAGES_PREFERENCES_PAGE_H
#define QELHOST_PAGES_PREFERENCES_PAGE_H

#include "server/pages/admin_routes.h"

namespace qelhost {

inline constexpr const char *kPreferencesPage = "/qel-admin/preferences";

void PreferencesPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply);

} // namespace qelhost

#endif
