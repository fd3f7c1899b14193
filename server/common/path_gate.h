// path_gate.h: the one gate for every path a request, the module or a
// command may reach.
//
// Each decision whether a path may be served, read or written is made here:
// a URL path of the site (mapped to a file: dot-folders and anything outside
// the site are never served; /qel-admin/ and the protected prefixes need the
// administrator password, by the name asked for and by where the file
// really lies), an export or import file name (confined to the transfer
// folder), and a file in a site's state folder (never a transfer's or a
// command's, unless the transfer folder lies below it). Every "is it inside"
// is LiesInside, on paths whose symbolic links are resolved.
#ifndef QELHOST_COMMON_PATH_GATE_H
#define QELHOST_COMMON_PATH_GATE_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qelhost {

// ---- Inside a folder ---------------------------------------------------

enum class FolderItself {
    Included, // the folder itself counts as inside
    Excluded, // only what lies below it
};

// Whether path lies inside folder, compared component by component as
// given (resolve both first where links matter; a trailing separator of
// folder is ignored). An empty folder holds nothing.
bool LiesInside(const std::filesystem::path &path, const std::filesystem::path &folder,
                FolderItself itself);

// The state folder (a ".qel" folder) on the way to file that makes it out
// of bounds for a transfer or a command: every such folder does, unless
// the transfer folder lies strictly below it and file lies in the transfer
// folder. "" when none does. Both paths resolved.
std::filesystem::path StateFolderHolding(const std::filesystem::path &file,
                                         const std::filesystem::path &transferFolder);

// ---- URL paths of the site -----------------------------------------------

// The URL path prefix of the host's own pages.
constexpr std::string_view kAdminPrefix = "/qel-admin/";

// A URL path with its runs of "/" collapsed: "//admin/x" and "/admin/x"
// name the same file.
std::string CollapseSlashes(std::string_view urlPath);

// Whether a URL path lies under the host's own pages (kAdminPrefix, repeated
// "/" counting as one), which no file of the site answers.
bool UnderHostPages(std::string_view urlPath);

// Whether a URL path needs the administrator password: /qel-admin/ and the
// site's protected prefixes (repeated "/" in the path count as one).
bool IsProtectedPath(std::string_view path, const std::vector<std::string> &prefixes);

// Whether a URL path starts with one of the prefixes (repeated "/" count as
// one; a prefix "/admin/" also covers "/admin").
bool UnderPathPrefix(std::string_view path, const std::vector<std::string> &prefixes);

// Maps a decoded URL path ("/docs/a.html") to a file under siteRoot. Refused
// (false): a path not starting with "/", a component starting with "." (so
// no dot-folder or dot-file is ever reached), a backslash or NUL, or a file
// whose real location is outside the site or inside one of its dot-folders.
// Does not require the file to exist; *file is where it would be, and
// *real (when given) where it really is after resolving symbolic links.
bool MapUrlPath(const std::filesystem::path &siteRoot, std::string_view urlPath,
                std::filesystem::path *file, std::filesystem::path *real = nullptr);

// Whether a file of the site, its links resolved (real), lies under a
// protected path, whatever URL reached it (a folder as "/name/").
bool RealFileIsProtected(const std::filesystem::path &siteRoot, const std::filesystem::path &real,
                         const std::vector<std::string> &prefixes);

// What the gate says of a URL path.
struct UrlPathVerdict {
    std::string collapsed;      // the path, runs of "/" collapsed
    bool hostPage = false;      // under /qel-admin/: no file of the site
    bool isProtected = false;   // needs the password, by its name or by where it lies
    bool mapped = false;        // names a file of the site (which may not exist)
    std::filesystem::path file; // where it leads, when mapped
};

// Judges a decoded URL path: its name, and for a file of the site where it
// leads (links resolved once, for both the mapping and its protection).
// The host's own pages are judged by their name alone.
UrlPathVerdict GateUrlPath(const std::filesystem::path &siteRoot, std::string_view urlPath,
                           const std::vector<std::string> &protectedPrefixes);

// ---- Export and import file names ------------------------------------

enum class AbsoluteNames {
    Refused,      // a name the module resolves: relative to the folder only
    InsideFolder, // a path the export or import is given: may be absolute
};

// Accepts a file name inside transferFolder (which must exist). Refused: an
// empty name, a NUL byte, a backslash, a drive letter, an absolute path
// (unless absolute allows it), a ".." component, a name ending in "/", and
// anything whose real location, after following symbolic links, is not
// strictly inside the folder or lies in a state folder (StateFolderHolding).
// On success *resolved is that real location; otherwise *why says in a few
// words why, and *resolved is untouched.
bool GateTransferPath(const std::filesystem::path &transferFolder, std::string_view name,
                      AbsoluteNames absolute, std::filesystem::path *resolved, std::string *why);

// A file name the module resolves ('MRCP'): the gate above for a relative
// name inside transferFolder (created when missing); on success *resolved
// is the absolute path.
bool ResolveTransferPath(const std::filesystem::path &transferFolder, std::string_view name,
                         std::string *resolved, std::string *error);

// ---- What a visitor sees of a path --------------------------------------

// Leaves the folder's path out of a text shown to visitors: every "folder/"
// in text is erased ("/srv/site/.qel/transfers/a.csv" reads "a.csv"), so
// that no page shows where the server keeps its files. An empty folder (or
// "/") erases nothing. Whether anything was erased.
bool ErasePathsOfFolder(std::string *text, const std::filesystem::path &folder);

} // namespace qelhost

#endif
