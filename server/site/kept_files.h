// kept_files.h: the stamp of a file as stat sees it, and what a site made
// of its files (the pages layer's scanned
// pages), kept while each file is unchanged, each site its own.
//
// An entry stands for a file as stat saw it when it was read (device,
// inode, size, modification and change time): another stamp is a miss. The
// store is bounded in entries and in bytes and is emptied when a new entry
// would pass a bound (what it holds is cheap to make again, and a site's
// own pages never reach the bounds). The site knows nothing of what the
// layer above makes of a file: an entry holds it as a shared pointer to
// const void, handed back to the layer that kept it, which alone keeps
// entries here and always of one type. Safe to use from several threads.
#ifndef QELHOST_SITE_KEPT_FILES_H
#define QELHOST_SITE_KEPT_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace qelhost {

// A file as stat saw it: another stamp is another file, or one written or
// renamed since.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{}, changed{};
    bool operator==(const FileStamp &o) const;
    bool operator!=(const FileStamp &o) const { return !(*this == o); }
};
// The stamp of what one stat saw.
FileStamp StampFrom(const struct stat &info);
// False when the file cannot be stat'ed.
bool StampOf(const std::filesystem::path &file, FileStamp *stamp);

class KeptFiles {
public:
    static constexpr size_t kMostEntries = 512;
    static constexpr size_t kMostBytes = 32u << 20;
    using Stamp = FileStamp;

    // What was kept for the file with this stamp; null when nothing is.
    std::shared_ptr<const void> Find(const std::filesystem::path &file, const Stamp &stamp);
    // Keeps what was made of the file as stamp shows it; bytes: its size.
    void Keep(const std::filesystem::path &file, const Stamp &stamp,
              std::shared_ptr<const void> made, size_t bytes);

private:
    struct Entry {
        Stamp stamp;
        std::shared_ptr<const void> made;
        size_t bytes = 0;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_; // by path
    size_t bytes_ = 0;                               // of every entry
};

} // namespace qelhost

#endif
