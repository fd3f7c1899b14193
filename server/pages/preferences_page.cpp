// preferences_page.cpp: the preference page in the frame of the host's pages.
#include "server/pages/preferences_page.h"

#include "server/pages/admin_frame.h"
#include "server/pages/page_processor.h"
#include "server/pages/site_charset.h"
#include "server/site/site.h"

namespace qelhost {

void PreferencesPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply)
{
    const SiteSettings &settings = site.Settings();
    // The request's own form, converted in place: a posted form is never
    // copied.
    ArgumentsToStored(settings, &form);
    std::string notice;
    if (request.method == "POST") {
        // A refused form stores nothing; the module's report says why.
        notice = SetModulePreferences(site, form);
        if (notice.empty())
            notice = "<p class=\"qel-notice\">The preferences were saved.</p>\r\n";
    }
    std::string block = GetModulePreferences(site, form);
    AdminPage(settings, "Preferences",
              StoredToSiteText(settings, notice) + "<form method=\"post\" action=\"" +
                  std::string(kPreferencesPage) + "\">\r\n" + StoredToSiteText(settings, block) +
                  "\r\n<p><input type=\"submit\" value=\"Save preferences\"></p>\r\n</form>\r\n",
              200, reply);
}

} // namespace qelhost
