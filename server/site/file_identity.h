// file_identity.h: protection that follows a file, not the name that
// reaches it.
//
// A hard link gives a file a second name anywhere in the site, and that
// name says nothing about the file: "ln admin/editor.html hard.html" would
// serve the editor without a password, "ln .qel/admin.passwd pw.txt" the
// password's hash. So a regular file with more than one link is looked up
// by its device and inode among the files of the state folder (and the
// transfer folder), which are never served, and the files under the
// protected paths, which need what their protected names need.
//
// Looking up walks those folders. The answer for an inode is remembered as
// long as the inode's link count and change time stay the same (a new link
// or a rename changes them) and for at most kRememberFor, so a file served
// often does not walk the folders on every request and a moved folder is
// seen within a few seconds. Safe to use from several threads at once.
#ifndef QELHOST_SITE_FILE_IDENTITY_H
#define QELHOST_SITE_FILE_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qelhost {

struct SiteSettings;

enum class FileStanding {
    Ordinary,  // judged by the name that reached it
    Protected, // also lies under a protected path
    State,     // also one of the site's state files: never served
    Secret     // a file a setting names as holding a secret: never served
};

class FileIdentityIndex {
public:
    static constexpr std::chrono::seconds kRememberFor{5};
    static constexpr size_t kRememberedLimit = 4096; // inodes remembered at once

    explicit FileIdentityIndex(const SiteSettings &settings);

    // The standing of the file at path (symbolic links followed). A file
    // that a setting names as holding a secret (tls_key,
    // default_data_source_password_file) is Secret by whatever name, even
    // when it lies among the pages. Otherwise a file that is not a regular
    // file, or has one link only, is Ordinary: its name (and where its links
    // lead) decides, elsewhere.
    FileStanding Judge(const std::filesystem::path &file);
    // The same for a file as the caller's stat of it just saw it.
    FileStanding Judge(const struct stat &info);

private:
    struct Remembered {
        nlink_t links;
        timespec changed;
        std::chrono::steady_clock::time_point judgedAt;
        FileStanding standing;
    };

    FileStanding Look(dev_t device, ino_t inode) const;

    std::vector<std::filesystem::path> stateFolders_; // never served
    std::vector<std::filesystem::path> secretFiles_;  // never served either
    // The protected paths as folders and name beginnings: "/admin/" is
    // (SITE/admin, ""), "/adm" is (SITE, "adm").
    std::vector<std::pair<std::filesystem::path, std::string>> protectedRoots_;
    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, Remembered> remembered_;
};

} // namespace qelhost

#endif
