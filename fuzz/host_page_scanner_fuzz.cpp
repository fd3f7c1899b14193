// Fuzzes the host's page scanner and the report sanitiser: any page scans
// without a crash, bodies are pieces of the page, text is never invented,
// and sanitised fragments hold no markup but the few elements kept.
//
// Input: byte 0 = flags of the registered tag "qelX" (bit 0: container);
// then the page, which is also fed to the sanitiser.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <string_view>

#include "server/common/html_entities.h"
#include "server/pages/error_report.h"
#include "server/pages/page_scanner.h"

namespace {

bool AllowedMarkupAt(std::string_view text, size_t at)
{
    static const char *const kAllowed[] = {"<p>",   "</p>", "<br>", "<strong>", "</strong>", "<em>",
                                           "</em>", "<b>",  "</b>", "<i>",      "</i>"};
    for (const char *allowed : kAllowed)
        if (text.substr(at).rfind(allowed, 0) == 0)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t flags = (data[0] & 1) ? 0x12u : 0x20u;
    const std::string page(reinterpret_cast<const char *>(data + 1), size - 1);
    auto lookup = [flags](std::string_view name) -> std::optional<uint32_t> {
        if (name.size() == 4 && (name[0] | 0x20) == 'q' && (name[1] | 0x20) == 'e' &&
            (name[2] | 0x20) == 'l' && (name[3] | 0x20) == 'x')
            return flags;
        return std::nullopt;
    };

    size_t textBytes = 0;
    for (const qelhost::PageItem &item : qelhost::ScanPage(page, lookup)) {
        if (item.kind == qelhost::PageItemKind::Text)
            textBytes += item.text.size();
        if (item.kind == qelhost::PageItemKind::ModuleTag &&
            page.find(item.body) == std::string::npos)
            abort();
        if (item.kind == qelhost::PageItemKind::VariableReference && item.text.empty())
            abort();
    }
    if (textBytes > page.size())
        abort();

    std::string language = qelhost::FindPageLanguage(page);
    if (language.size() > page.size())
        abort();
    if (qelhost::RemoveDoNotProcessMarkers(page).size() > page.size())
        abort();
    if (qelhost::DecodeCharacterReferences(page).size() > page.size())
        abort();

    const std::string clean = qelhost::SanitizeFragment(page);
    for (size_t i = 0; i < clean.size(); ++i) {
        if (clean[i] == '<' && !AllowedMarkupAt(clean, i))
            abort();
        if (clean[i] == '"')
            abort();
        if (clean[i] == '>' &&
            (i == 0 || (clean[i - 1] != 'p' && clean[i - 1] != 'r' && clean[i - 1] != 'g' &&
                        clean[i - 1] != 'm' && clean[i - 1] != 'b' && clean[i - 1] != 'i')))
            abort();
        if (clean[i] == '&' &&
            qelhost::CharacterReferenceLength(std::string_view(clean).substr(i)) == 0)
            abort();
    }
    return 0;
}
