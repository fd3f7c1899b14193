// page_processor.h: runs one page through the host: text, host tags and the
// module's tags, in document order.
//
// Each module tag is one 'MTag' call; its output goes into the page as it
// is (never scanned again), with <qelDoNotProcess> markers removed, followed
// by any error report. A tag that fails without a report gets the host's
// notice naming the tag, its status and the database system's error text.
#ifndef QELHOST_PAGES_PAGE_PROCESSOR_H
#define QELHOST_PAGES_PAGE_PROCESSOR_H

#include <string>
#include <string_view>
#include <vector>

#include "server/boundary/host_services.h"
#include "server/pages/page_scanner.h"

namespace qelhost {

class Site;

// The page split into text and the tags the site's module registered.
std::vector<PageItem> ScanSitePage(const Site &site, std::string_view page);

// Processes the page for the request described by context (path, arguments,
// CGI variables; its language is set here from the page or the site). When
// a module tag fails and context.wayBack is set, the page ends with a
// "Back to" link there.
std::string ProcessPage(Site &site, std::string_view page, PageContext &context);
// The same for a page scanned already (items: ScanSitePage of page).
std::string ProcessPage(Site &site, std::string_view page, const std::vector<PageItem> &items,
                        PageContext &context);

// The preference block of the module ('MGPr') for the preference page.
std::string GetModulePreferences(Site &site, PageContext &context);

// Hands the posted preference form to the module ('MSPr'); gives its
// error reports rendered, "" when the form was stored.
std::string SetModulePreferences(Site &site, PageContext &context);

} // namespace qelhost

#endif
