// page_scanner.h: splits a page into text and the tags the host acts on.
//
// The page is scanned once, in document order. A tag is recognised by a
// registered name without regard to letter case; its attributes are kept in
// the order written, repeats and bare names included, with character
// references decoded. Container tags take the raw text up to the matching
// closing tag as their body (nesting of the same name counted). The host's own
// markers are recognised here too: <qelDoNotProcess> passes its content
// through untouched, <qelSetVar> sets a page variable and &qelVar(N); writes
// one. HTML comments pass through untouched, so a commented-out tag never runs.
#ifndef QELHOST_PAGES_PAGE_SCANNER_H
#define QELHOST_PAGES_PAGE_SCANNER_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/boundary/page_item.h"

namespace qelhost {

// Answers the registration flags of a tag name (any letter case), or nothing
// when the name is not registered.
using TagLookup = std::function<std::optional<uint32_t>(std::string_view name)>;

std::vector<PageItem> ScanPage(std::string_view page, const TagLookup &lookup);

// Parses the attributes of the tag whose name ends at nameEnd, up to and
// including its closing ">". On success sets *end past the ">" and
// *selfClosing when the tag ends in "/>". Fails (returns false) on a tag that
// is not closed before the end of the text or has an unclosed quote.
bool ParseTagAttributes(std::string_view page, size_t nameEnd,
                        std::vector<TagAttribute> *attributes, size_t *end, bool *selfClosing);

// The primary language subtag of the page's <html lang="..."> in lower case
// ("fr" for "fr-CA"), or "" when the page has none.
std::string FindPageLanguage(std::string_view page);

// Removes every <qelDoNotProcess> and </qelDoNotProcess> marker (any letter
// case) from module output, leaving what stood between them.
std::string RemoveDoNotProcessMarkers(std::string_view text);
// The same, appended to *out.
void AppendWithoutDoNotProcessMarkers(std::string_view text, std::string *out);

} // namespace qelhost

#endif
