// page_writes.cpp: which pages change data, and the way back from them.
#include "server/pages/page_writes.h"

#include "qel/qel_tag_names.h"
#include "server/common/text_utilities.h"

namespace qelhost {

// Tells from the scanned tags alone whether a page changes data: FirstWritingTag puts the mode of
// a modify tag to ModifyModeWrites, and WayBack picks a link target from the writes flag its
// caller passes.
bool ModifyModeWrites(std::string_view mode)
{
    const std::string lower = ToLowerAscii(Trim(mode));
    // Must come before the table: a mode such as "&qelVar(3);" matches no known name and would
    // otherwise fall through to false. The text was lowered first, hence the lower-case needle.
    if (lower.find("&qelvar(") != std::string::npos)
        return true;
    for (const QelModifyModeInfo &known : QelModifyModes)
        if (EqualsIgnoreCase(lower, known.name))
            return (known.does & QelModeWrites) != 0;
    return false;
}

const PageItem *FirstWritingTag(const std::vector<PageItem> &items)
{
    for (const PageItem &item : items) {
        if (item.kind != PageItemKind::ModuleTag ||
            !EqualsIgnoreCase(item.tagName, QelTagNames[QelTagModifyDatabase].name))
            continue;
        // The tag reads the first "mode" it is given.
        const std::string *mode = FindAttribute(item.attributes, "mode");
        if (mode && ModifyModeWrites(*mode))
            return &item;
    }
    return nullptr;
}

std::string WayBack(std::string_view pagePath, bool writes, std::string_view sendingPage)
{
    if (!writes)
        return std::string(pagePath);
    return sendingPage.empty() ? "/" : std::string(sendingPage);
}

} // namespace qelhost
