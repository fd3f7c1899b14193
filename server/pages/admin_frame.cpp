// admin_frame.cpp: the frame shared by the host's own pages.
#include "server/pages/admin_frame.h"

#include "server/common/text_utilities.h"

namespace qelhost {

void AdminPage(const SiteSettings &settings, const std::string &title, const std::string &content,
               int status, AdminReply *reply)
{
    reply->status = status;
    reply->contentType = "text/html; charset=" + settings.charset;
    reply->headers.emplace_back("Cache-Control", "no-store");
    std::string stylesheet;
    if (!settings.adminStylesheet.empty())
        stylesheet =
            "<link rel=\"stylesheet\" href=\"" + HtmlEncode(settings.adminStylesheet) + "\">\r\n";
    reply->body =
        "<!DOCTYPE html>\r\n<html lang=\"en\">\r\n<head>\r\n<meta charset=\"" + settings.charset +
        "\">\r\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\r\n<title>" +
        HtmlEncode(title) + "</title>\r\n" + stylesheet + "</head>\r\n<body>\r\n" +
        "<nav><a href=\"/\">Back to the site</a> <a href=\"/qel-admin/transfers\">Transfer files</a> "
        "<a href=\"/qel-admin/preferences\">Preferences</a></nav>\r\n<h1>" +
        HtmlEncode(title) + "</h1>\r\n" + content + "</body>\r\n</html>\r\n";
}

} // namespace qelhost
