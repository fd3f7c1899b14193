// file_identity.cpp: protection that follows a file's device and inode.
#include "server/site/file_identity.h"

#include <sys/stat.h>

#include "server/common/path_gate.h"
#include "server/site/settings.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Decides by device and inode whether a file is a secret, part of the site's state or under a
// protected path, so that a hard link with an ordinary name is still recognised. The constructor
// turns the settings into lists of folders and secret files. Judge compares the secrets first,
// passes files with a single link as ordinary, and has Look walk the folders for the others. The
// results of those walks are kept for a while under a mutex, as a walk can be long.
bool IsFile(const fs::path &path, dev_t device, ino_t inode)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_dev == device &&
           info.st_ino == inode;
}

// Whether a regular file under folder (not following links to folders) is
// the inode.
bool FolderHolds(const fs::path &folder, dev_t device, ino_t inode)
{
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        if (IsFile(it->path(), device, inode))
            return true;
    }
    return false;
}

bool SameTime(const timespec &a, const timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

FileIdentityIndex::FileIdentityIndex(const SiteSettings &settings)
{
    stateFolders_.push_back(settings.stateFolder);
    const fs::path transfers = settings.transferFolder.lexically_normal();
    // A transfer folder inside the state folder is already covered by the walk of that folder, so
    // it is listed only when it lies elsewhere.
    if (!LiesInside(transfers, settings.stateFolder.lexically_normal(), FolderItself::Included))
        stateFolders_.push_back(transfers);
    for (const fs::path &secret : {settings.tlsKey, settings.defaultDataSourcePasswordFile})
        if (!secret.empty())
            secretFiles_.push_back(secret);
    std::vector<std::string> prefixes = settings.protectedPaths;
    prefixes.emplace_back(kAdminPrefix);
    for (const std::string &prefix : prefixes) {
        // Splits at the last slash: "/docs/adm" gives the folder "docs/" and the beginning "adm",
        // while "/docs/" gives an empty beginning, meaning the whole folder. The leading slash is
        // dropped because joining an absolute path would replace siteRoot, so each prefix must
        // start with one.
        const size_t slash = prefix.rfind('/');
        protectedRoots_.emplace_back(settings.siteRoot / prefix.substr(1, slash),
                                     prefix.substr(slash + 1));
    }
}

FileStanding FileIdentityIndex::Look(dev_t device, ino_t inode) const
{
    // State folders come first, so a file linked into both kinds of folder counts as State.
    for (const fs::path &folder : stateFolders_)
        if (FolderHolds(folder, device, inode))
            return FileStanding::State;
    for (const auto &[folder, beginning] : protectedRoots_) {
        if (beginning.empty()) {
            if (FolderHolds(folder, device, inode))
                return FileStanding::Protected;
            continue;
        }
        // "/adm" covers every name in the folder that begins so.
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().compare(0, beginning.size(), beginning) != 0)
                continue;
            std::error_code typeError;
            // is_directory follows links, so links are passed over before it is asked; otherwise
            // the walk could leave the protected folder.
            if (it->is_symlink(typeError))
                continue;
            if (it->is_directory(typeError) ? FolderHolds(it->path(), device, inode)
                                            : IsFile(it->path(), device, inode))
                return FileStanding::Protected;
        }
    }
    return FileStanding::Ordinary;
}

FileStanding FileIdentityIndex::Judge(const fs::path &file)
{
    // stat follows symbolic links, so the file they lead to is judged, not the link.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return FileStanding::Ordinary;
    return Judge(info);
}

FileStanding FileIdentityIndex::Judge(const struct stat &info)
{
    if (!S_ISREG(info.st_mode))
        return FileStanding::Ordinary;
    // Compared before the link count is looked at, since a secret counts even with a single name.
    // Its stat is taken anew each time, so a key file that was replaced is known by its new inode.
    for (const fs::path &secret : secretFiles_) {
        struct stat held {};
        if (::stat(secret.c_str(), &held) == 0 && held.st_dev == info.st_dev &&
            held.st_ino == info.st_ino)
            return FileStanding::Secret;
    }
    // With one link there is no second name to find, so the walk is spared. A file with a single
    // name inside a protected folder is therefore Ordinary here; its path has to be judged
    // separately.
    if (info.st_nlink < 2)
        return FileStanding::Ordinary;
    const auto key = std::make_pair(info.st_dev, info.st_ino);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = remembered_.find(key);
        // Adding or removing a link changes the inode's change time, which makes the entry stale.
        // The time limit covers moves that leave the inode untouched, such as renaming a folder
        // above it.
        if (found != remembered_.end() && found->second.links == info.st_nlink &&
            SameTime(found->second.changed, info.st_ctim) &&
            now - found->second.judgedAt < kRememberFor)
            return found->second.standing;
    }
    // Walked without the lock: two threads may both walk for one inode.
    const FileStanding standing = Look(info.st_dev, info.st_ino);
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptying the whole map bounds its size; the only cost is walking again for inodes still in
    // use.
    if (remembered_.size() >= kRememberedLimit)
        remembered_.clear();
    remembered_[key] = Remembered{info.st_nlink, info.st_ctim, now, standing};
    return standing;
}

} // namespace qelhost
