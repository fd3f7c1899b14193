// page_writes.cpp: which pages change data, and the way back from them.
#include "server/page_writes.h"

#include "server/form_decoding.h"
#include "server/text_utilities.h"

namespace qelhost {

namespace {

const char *const kWritingModes[] = {"createdatabase", "deletedatabase", "addfield",
                                     "deletefield",    "addrecord",      "deleterecord",
                                     "updaterecord",   "export",         "import"};

} // namespace

bool ModifyModeWrites(std::string_view mode)
{
    const std::string lower = ToLowerAscii(Trim(mode));
    if (lower.find("&qelvar(") != std::string::npos)
        return true;
    for (const char *writing : kWritingModes)
        if (lower == writing)
            return true;
    return false;
}

const PageItem *FirstWritingTag(const std::vector<PageItem> &items)
{
    for (const PageItem &item : items) {
        if (item.kind != PageItemKind::ModuleTag ||
            !EqualsIgnoreCase(item.tagName, "qelModifyDatabase"))
            continue;
        // The tag reads the first "mode" it is given.
        for (const TagAttribute &attribute : item.attributes) {
            if (!EqualsIgnoreCase(attribute.name, "mode"))
                continue;
            if (ModifyModeWrites(attribute.value))
                return &item;
            break;
        }
    }
    return nullptr;
}

std::string WayBack(std::string_view pagePath, bool writes, std::string_view sendingPage)
{
    if (!writes)
        return std::string(pagePath);
    if (sendingPage.empty() || sendingPage[0] != '/')
        return "/";
    // The sending page's path as the host reads it, to tell the page itself
    // by another spelling ("/admin/added%2Ehtml", "//admin/added.html").
    std::string path, why;
    std::string_view raw = sendingPage.substr(0, sendingPage.find('?'));
    if (!PercentDecode(raw, false, &path, &why))
        return "/";
    std::string collapsed;
    for (char c : path)
        if (c != '/' || collapsed.empty() || collapsed.back() != '/')
            collapsed += c;
    if (collapsed == pagePath)
        return "/";
    return std::string(sendingPage);
}

} // namespace qelhost
