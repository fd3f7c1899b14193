// site_charset.cpp: the conversions at the edge of a UTF-8 site.
#include "server/pages/site_charset.h"

#include "server/common/text_utilities.h"
#include "server/engine/csv.h"

namespace qelhost {

// Converts text both ways between a site's pages and the module's stored form; apart from
// Latin1ToUtf8, the conversions depend on settings.utf8Pages and pass the bytes through when it is
// off.
std::string SiteTextToStored(const SiteSettings &settings, std::string_view text)
{
    return settings.utf8Pages ? LenientUtf8ToStored(text) : std::string(text);
}

std::string Latin1ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // The cast matters where char is signed: the byte 0xE9 must arrive as 233, not as -23.
    for (char c : text)
        AppendUtf8((unsigned char)c, &out);
    return out;
}

std::string StoredToSiteText(const SiteSettings &settings, std::string_view text)
{
    return settings.utf8Pages ? StoredToUtf8(text.data(), text.size()) : std::string(text);
}

std::string SitePageToStored(const SiteSettings &settings, std::string_view page,
                             PageContext *context)
{
    ArgumentsToStored(settings, context);
    return SiteTextToStored(settings, page);
}

void ArgumentsToStored(const SiteSettings &settings, PageContext *context)
{
    // The lists are changed in place and no mark is left, so a second call on the same context
    // would convert text that is already stored.
    if (!settings.utf8Pages)
        return;
    for (ArgumentList *list : {&context->pathArguments, &context->postArguments})
        for (NameValue &argument : *list) {
            argument.name = LenientUtf8ToStored(argument.name);
            argument.value = LenientUtf8ToStored(argument.value);
        }
}

} // namespace qelhost
