// transfers_page.h: /qel-admin/transfers, the transfer folder in the browser.
//
// Lists the files of the transfer folder (the only folder export and import
// files live in) with their size and date, downloads one as an attachment,
// uploads one (refusing a name the transfer folder refuses, a file larger
// than the "max_upload_size" setting, and replacing an existing file only
// when asked to), and deletes one after a confirmation. A protected route:
// the connection layer has checked the password and the POST's origin.
#ifndef QELHOST_PAGES_TRANSFERS_PAGE_H
#define QELHOST_PAGES_TRANSFERS_PAGE_H

#include "server/pages/admin_routes.h"

namespace qelhost {

inline constexpr const char *kTransfersPage = "/qel-admin/transfers";

void TransfersPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply);

} // namespace qelhost

#endif
