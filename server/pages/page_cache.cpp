// page_cache.cpp: the processed pages kept while their files are unchanged.
#include "server/pages/page_cache.h"

#include <sys/stat.h>

#include <fstream>
#include <mutex>
#include <unordered_map>

#include "server/pages/page_processor.h"
#include "server/pages/site_charset.h"
#include "server/site/site.h"

namespace qelhost {
namespace {

struct FileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{}, changed{};

    bool operator==(const FileState &o) const
    {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
               changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool StateOf(const std::filesystem::path &file, FileState *state)
{
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        return false;
    state->device = info.st_dev;
    state->inode = info.st_ino;
    state->size = info.st_size;
    state->modified = info.st_mtim;
    state->changed = info.st_ctim;
    return true;
}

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

// The pages kept, by site and path; bounded in number and in bytes (then
// emptied: pages are cheap to read again, and the bound is never reached by
// a site's own pages).
constexpr size_t kMostPages = 512;
constexpr size_t kMostBytes = 32u << 20;

struct Kept {
    FileState state;
    std::shared_ptr<const ScannedPage> page;
};

std::mutex keptMutex;
std::unordered_map<std::string, Kept> kept;
size_t keptBytes = 0;

} // namespace

std::shared_ptr<const ScannedPage> ReadSitePage(const Site &site, const std::filesystem::path &file)
{
    FileState before;
    if (!StateOf(file, &before))
        return nullptr;
    const std::string key = std::to_string(site.Serial()) + '\n' + file.string();
    {
        std::lock_guard<std::mutex> guard(keptMutex);
        auto found = kept.find(key);
        if (found != kept.end() && found->second.state == before)
            return found->second.page;
    }
    std::string bytes;
    if (!ReadWhole(file, &bytes))
        return nullptr;
    auto page = std::make_shared<ScannedPage>();
    page->text = SiteTextToStored(site.Settings(), bytes);
    page->items = ScanSitePage(site, page->text);
    // Kept only when the file did not change while it was read.
    FileState after;
    if (!StateOf(file, &after) || !(after == before) || size_t(before.size) > kMostBytes / 4)
        return page;
    std::lock_guard<std::mutex> guard(keptMutex);
    if (kept.size() >= kMostPages || keptBytes + page->text.size() > kMostBytes) {
        kept.clear();
        keptBytes = 0;
    }
    auto &entry = kept[key];
    if (entry.page)
        keptBytes -= entry.page->text.size();
    entry = Kept{before, page};
    keptBytes += page->text.size();
    return page;
}

} // namespace qelhost
