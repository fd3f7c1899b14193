// page_cache.h: processed pages as read and scanned, kept while their file
// is unchanged, so that a page is read and split into its items once and
// not on every request that shows it.
#ifndef QELHOST_PAGES_PAGE_CACHE_H
#define QELHOST_PAGES_PAGE_CACHE_H

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/boundary/page_item.h"
#include "server/site/kept_files.h"

namespace qelhost {

class Site;

struct ScannedPage {
    std::string text;            // the file's bytes in the module's form (SiteTextToStored)
    std::vector<PageItem> items; // ScanSitePage of text
};

// The page in `file` for `site`, read and scanned; null when it cannot be
// read. Kept in the site's store (Site::KeptPages), the file is read and
// scanned again whenever it is another file (device and inode), or its
// size, modification time or change time is another than at the last read.
// Shared: the caller keeps it while it uses it, whatever happens to the file
// meanwhile. `before` is the file's stamp as the caller's stat just saw it:
// a kept page of that stamp is used, and a page read is kept only when the
// file still has it after the read.
std::shared_ptr<const ScannedPage> ReadSitePage(Site &site, const std::filesystem::path &file,
                                                const FileStamp &before);

} // namespace qelhost

#endif
