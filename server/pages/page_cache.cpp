// page_cache.cpp: the processed pages kept while their files are unchanged.
#include "server/pages/page_cache.h"

#include "server/common/file_access.h"
#include "server/pages/page_processor.h"
#include "server/pages/site_charset.h"
#include "server/site/site.h"

namespace qelhost {

std::shared_ptr<const ScannedPage> ReadSitePage(Site &site, const std::filesystem::path &file,
                                                const FileStamp &before)
{
    // Only this function keeps entries in the site's store, and each is a
    // ScannedPage.
    if (std::shared_ptr<const void> kept = site.KeptPages().Find(file, before))
        return std::static_pointer_cast<const ScannedPage>(kept);
    std::string bytes;
    if (!ReadWholeFile(file, &bytes))
        return nullptr;
    auto page = std::make_shared<ScannedPage>();
    page->text = SiteTextToStored(site.Settings(), bytes);
    page->items = ScanSitePage(site, page->text);
    // Kept only when the file did not change while it was read.
    FileStamp after;
    if (StampOf(file, &after) && after == before &&
        size_t(before.size) <= KeptFiles::kMostBytes / 4)
        site.KeptPages().Keep(file, before, page, page->text.size());
    return page;
}

} // namespace qelhost
