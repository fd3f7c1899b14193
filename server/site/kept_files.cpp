// kept_files.cpp: a site's store of what it made of its files (see
// kept_files.h).
#include "server/site/kept_files.h"

#include <utility>

namespace qelhost {

// Takes and compares file stamps, and keeps one made object per path string beside the stamp it
// was made under. A lookup answers only when the path is known and its whole stamp matches. Find
// and Keep hold the same mutex, so bytes_ stays the sum of the entries' sizes between calls.
bool FileStamp::operator==(const FileStamp &o) const
{
    return device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
}

FileStamp StampFrom(const struct stat &info)
{
    FileStamp stamp;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.size = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

bool StampOf(const std::filesystem::path &file, FileStamp *stamp)
{
    struct stat info {};
    if (stat(file.c_str(), &info) != 0)
        return false;
    *stamp = StampFrom(info);
    return true;
}

std::shared_ptr<const void> KeptFiles::Find(const std::filesystem::path &file, const Stamp &stamp)
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto found = entries_.find(file.string());
    if (found == entries_.end() || !(found->second.stamp == stamp))
        return nullptr;
    // The shared pointer is copied under the lock, so the caller's object outlives a later clear.
    return found->second.made;
}

void KeptFiles::Keep(const std::filesystem::path &file, const Stamp &stamp,
                     std::shared_ptr<const void> made, size_t bytes)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (entries_.size() >= kMostEntries || bytes_ + bytes > kMostBytes) {
        entries_.clear();
        bytes_ = 0;
    }
    Entry &entry = entries_[file.string()];
    // A new entry starts at 0 bytes; replacing one of 100 bytes with 40 lowers bytes_ by 60.
    bytes_ -= entry.bytes;
    entry = Entry{stamp, std::move(made), bytes};
    bytes_ += bytes;
}

} // namespace qelhost
