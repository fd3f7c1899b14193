// site_charset.h: the edge between a site's pages and the module's text.
//
// Inside, text is Latin-1, and a character that Latin-1 lacks is a numeric
// character reference ("&#8364;"): the form browsers post from a Latin-1
// page, and the one the transfer files and the data sources' text already
// use. A site whose charset is utf-8 writes its pages in UTF-8 and is sent
// as UTF-8, so its browsers post UTF-8: the page, the tag parameters in it
// and the path and post arguments are converted on the way in, the page
// that comes out (module output, page variables, error reports) on the way
// out. A Latin-1 site passes its bytes through unchanged.
#ifndef QELHOST_PAGES_SITE_CHARSET_H
#define QELHOST_PAGES_SITE_CHARSET_H

#include <string>
#include <string_view>

#include "server/boundary/host_services.h"
#include "server/site/settings.h"

namespace qelhost {

// Text of the site (a page, a form value) in the module's form.
std::string SiteTextToStored(const SiteSettings &settings, std::string_view text);

// Latin-1 bytes as UTF-8, each byte its character (references left as they
// are).
std::string Latin1ToUtf8(std::string_view text);

// Text in the module's form as the site's pages are sent.
std::string StoredToSiteText(const SiteSettings &settings, std::string_view text);

// The request's path and post arguments, names and values, in the module's
// form.
void ArgumentsToStored(const SiteSettings &settings, PageContext *context);

// A page as the site holds it in the module's form, and the request's
// arguments with it: what a page is scanned and processed as. The processed
// page goes back out through StoredToSiteText.
std::string SitePageToStored(const SiteSettings &settings, std::string_view page,
                             PageContext *context);

} // namespace qelhost

#endif
