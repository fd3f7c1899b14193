// page_item.h: one piece of a page as the page scanner splits it: text, a
// module tag with its attributes and body, or one of the host's markers.
//
// A HostCall for a tag is given the tag's item, so the type lives here, below
// both the page processing that makes items and the services that read them.
#ifndef QELHOST_BOUNDARY_PAGE_ITEM_H
#define QELHOST_BOUNDARY_PAGE_ITEM_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/common/case_folding.h"

namespace qelhost {

struct TagAttribute {
    std::string name;  // as written
    std::string value; // character references decoded; "" for a bare name
};

// The value of the index-th attribute named name (in any letter case), or
// null when there are not that many: the one look-up of a tag's parameters,
// for the module's 'MGTP' as for the host's own reading of a page.
inline const std::string *FindAttribute(const std::vector<TagAttribute> &attributes,
                                        std::string_view name, size_t index = 0)
{
    for (const TagAttribute &attribute : attributes)
        if (EqualsIgnoreCase(attribute.name, name) && index-- == 0)
            return &attribute.value;
    return nullptr;
}

enum class PageItemKind {
    Text,              // text: bytes to copy to the output
    ModuleTag,         // a registered tag: tagName, attributes, body
    SetVariable,       // <qelSetVar>: attributes
    VariableReference, // &qelVar(N);: text holds N
    Error              // a malformed tag: text holds the message (plain text)
};

struct PageItem {
    PageItemKind kind = PageItemKind::Text;
    std::string text;                     // see PageItemKind
    std::string tagName;                  // the tag's name as written in the page
    std::vector<TagAttribute> attributes; // in the order written
    std::string body;                     // a container tag's raw body
    size_t offset = 0;                    // where the tag or reference begins in the page
    size_t bodyOffset = 0;                // where a container tag's body begins
};

} // namespace qelhost

#endif
