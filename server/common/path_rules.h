// path_rules.h: which files a request or the module may reach.
//
// Two gates: the path of a URL, mapped to a file of the site (dot-folders and
// anything outside the site are never served), and the export and import
// file names that the module resolves ('MRCP'), confined to the transfer
// folder. Both check the result again after resolving symbolic links.
#ifndef QELHOST_COMMON_PATH_RULES_H
#define QELHOST_COMMON_PATH_RULES_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

// Resolves a relative file name inside transferFolder (created when
// missing). Refused: an empty name, an absolute path, a drive letter, a
// backslash, a ".." component, a NUL byte, or a result outside the folder
// after resolving symbolic links. On success *resolved is the absolute path.
bool ResolveTransferPath(const std::filesystem::path &transferFolder, std::string_view name,
                         std::string *resolved, std::string *error);

// Maps a decoded URL path ("/docs/a.html") to a file under siteRoot. Refused
// (false): a path not starting with "/", a component starting with "." (so
// no dot-folder or dot-file is ever reached), a backslash or NUL, or a file
// whose real location is outside the site or inside one of its dot-folders.
// Does not require the file to exist; *file is where it would be, and
// *real (when given) where it really is after resolving symbolic links.
bool MapUrlPath(const std::filesystem::path &siteRoot, std::string_view urlPath,
                std::filesystem::path *file, std::filesystem::path *real = nullptr);

// True when the path, made relative to root after resolving links, stays
// inside root and passes no dot-folder; *real (when given) is the path with
// its links resolved.
bool StaysInside(const std::filesystem::path &root, const std::filesystem::path &path,
                 bool allowDotComponents, std::filesystem::path *real = nullptr);

// The URL path prefix of the host's own pages.
constexpr std::string_view kAdminPrefix = "/qel-admin/";

// A URL path with its runs of "/" collapsed: "//admin/x" and "/admin/x"
// name the same file.
std::string CollapseSlashes(std::string_view urlPath);

// Whether a URL path needs the administrator password: /qel-admin/ and the
// site's protected prefixes (repeated "/" in the path count as one).
bool IsProtectedPath(std::string_view path, const std::vector<std::string> &prefixes);

// Whether a URL path starts with one of the prefixes (repeated "/" count as
// one; a prefix "/admin/" also covers "/admin").
bool UnderPathPrefix(std::string_view path, const std::vector<std::string> &prefixes);

} // namespace qelhost

#endif
