// page_writes.h: which pages change data, told from their tags before any
// of them runs, and where the way back from a failed write leads.
//
// A page holding a qelModifyDatabase tag in a mode that writes (databases,
// fields, records, export, import) changes data each time it runs, so the
// host runs it only for a posted form: a visit, a reload, a bookmark or a
// link on another site never writes (unless the site's writes_on_get
// setting says so for the page). A mode given by a page variable may be any
// mode, so it counts as writing. The page checker asks the same question.
#ifndef QELHOST_PAGES_PAGE_WRITES_H
#define QELHOST_PAGES_PAGE_WRITES_H

#include <string>
#include <string_view>
#include <vector>

#include "server/boundary/page_item.h"

namespace qelhost {

// Whether the modify tag writes in this mode (any letter case): every mode
// but listDatabases and listFields, and a mode that holds &qelVar(...);. A
// mode the tag does not know writes nothing (the tag refuses it).
bool ModifyModeWrites(std::string_view mode);

// The first tag of a scanned page that writes when it runs (a
// qelModifyDatabase whose mode writes), or null.
const PageItem *FirstWritingTag(const std::vector<PageItem> &items);

// Where the "Back to" link of a failed tag on a protected page leads. A page
// that does not write leads back to itself (a plain visit shows it again). A
// page that writes leads to the page whose form sent the request
// (sendingPage: the path and query of a same-origin Referer other than the
// page itself, "" when there is none), else to the site's root: never to the
// write again.
std::string WayBack(std::string_view pagePath, bool writes, std::string_view sendingPage);

} // namespace qelhost

#endif
