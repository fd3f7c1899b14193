// page_cache.cpp: the processed pages kept while their files are unchanged.
#include "server/pages/page_cache.h"

#include <fstream>

#include "server/pages/page_processor.h"
#include "server/pages/site_charset.h"
#include "server/site/site.h"

namespace qelhost {
namespace {

bool ReadWhole(const std::filesystem::path &file, std::string *content)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0)
        return false;
    in.seekg(0);
    content->resize(static_cast<size_t>(size));
    in.read(content->data(), size);
    return static_cast<std::streamoff>(in.gcount()) == size;
}

} // namespace

std::shared_ptr<const ScannedPage> ReadSitePage(Site &site, const std::filesystem::path &file,
                                                const FileStamp &before)
{
    // Only this function keeps entries in the site's store, and each is a
    // ScannedPage.
    if (std::shared_ptr<const void> kept = site.KeptPages().Find(file, before))
        return std::static_pointer_cast<const ScannedPage>(kept);
    std::string bytes;
    if (!ReadWhole(file, &bytes))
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
