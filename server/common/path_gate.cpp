// path_gate.cpp: the one gate for every path a request, the module or a
// command may reach.
#include "server/common/path_gate.h"

#include <cstdlib>
#include <system_error>

#include <limits.h>
#include <stdlib.h>

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Whether path, its links resolved, stays inside root (the folder itself
// included) and passes no dot-folder; *real (when given) is the path with
// its links resolved.
bool StaysInside(const fs::path &root, const fs::path &path, fs::path *real)
{
    // The roots (the site folder) are the same for a server's life: each
    // thread resolves the last one it used once (keyed by the root, so sites
    // of one process never see each other's).
    thread_local fs::path lastRoot, lastRealRoot;
    std::error_code ec;
    if (root != lastRoot || lastRealRoot.empty()) {
        fs::path realRoot = fs::weakly_canonical(root, ec);
        if (ec)
            return false;
        lastRoot = root;
        lastRealRoot = std::move(realRoot);
    }
    const fs::path &realRoot = lastRealRoot;
    // A path that exists (the usual case) is resolved in one walk; one that
    // does not, as far as it exists.
    fs::path realPath;
    if (char *resolved = ::realpath(path.c_str(), nullptr)) {
        realPath = resolved;
        std::free(resolved);
    } else {
        realPath = fs::weakly_canonical(path, ec);
    }
    if (ec || !LiesInside(realPath, realRoot, FolderItself::Included))
        return false;
    for (const fs::path &component : realPath.lexically_relative(realRoot)) {
        const std::string text = component.string();
        if (text != "." && !text.empty() && text[0] == '.')
            return false;
    }
    if (real)
        *real = std::move(realPath);
    return true;
}

} // namespace

bool LiesInside(const fs::path &path, const fs::path &folder, FolderItself itself)
{
    if (folder.empty())
        return false;
    auto p = path.begin();
    for (const fs::path &part : folder) {
        if (part.empty())
            continue; // a trailing separator
        if (p == path.end() || *p != part)
            return false;
        ++p;
    }
    bool below = false;
    for (; p != path.end(); ++p) {
        if (*p == "..")
            return false;
        if (!p->empty() && *p != ".")
            below = true;
    }
    return below || itself == FolderItself::Included;
}

fs::path StateFolderHolding(const fs::path &file, const fs::path &transferFolder)
{
    // A site's state folder (its databases, settings and password) is never
    // a transfer's or a command's file, even when the transfer folder is set
    // to hold it (transfers = . or .qel): only a transfer folder that lies
    // below a state folder opens files in it, its own.
    fs::path state;
    for (const fs::path &component : file.parent_path()) {
        state /= component;
        if (component == ".qel" && !(LiesInside(transferFolder, state, FolderItself::Excluded) &&
                                     LiesInside(file, transferFolder, FolderItself::Included)))
            return state;
    }
    return {};
}

std::string CollapseSlashes(std::string_view urlPath)
{
    std::string path;
    path.reserve(urlPath.size());
    for (char c : urlPath)
        if (c != '/' || path.empty() || path.back() != '/')
            path += c;
    return path;
}

bool UnderHostPages(std::string_view urlPath)
{
    return CollapseSlashes(urlPath).compare(0, kAdminPrefix.size(), kAdminPrefix) == 0;
}

bool IsProtectedPath(std::string_view urlPath, const std::vector<std::string> &prefixes)
{
    const std::string path = CollapseSlashes(urlPath);
    // "/qel-admin" too: the folder of the host's pages by its own name.
    if (UnderHostPages(path) || path == kAdminPrefix.substr(0, kAdminPrefix.size() - 1))
        return true;
    return UnderPathPrefix(path, prefixes);
}

bool UnderPathPrefix(std::string_view urlPath, const std::vector<std::string> &prefixes)
{
    // "//admin/x" and "/%2Fadmin/x" reach the same file as "/admin/x", so
    // the prefixes are compared with the path's runs of "/" collapsed.
    const std::string path = CollapseSlashes(urlPath);
    for (const std::string &prefix : prefixes) {
        if (path.compare(0, prefix.size(), prefix) == 0)
            return true;
        // "/admin/" also covers "/admin", which redirects into it.
        if (!prefix.empty() && prefix.back() == '/' &&
            path == std::string_view(prefix).substr(0, prefix.size() - 1))
            return true;
    }
    return false;
}

bool MapUrlPath(const fs::path &siteRoot, std::string_view urlPath, fs::path *file, fs::path *real)
{
    if (urlPath.empty() || urlPath[0] != '/')
        return false;
    if (urlPath.find('\0') != std::string_view::npos ||
        urlPath.find('\\') != std::string_view::npos)
        return false;
    fs::path result = siteRoot;
    size_t start = 1;
    while (start <= urlPath.size()) {
        size_t slash = urlPath.find('/', start);
        std::string_view component = urlPath.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!component.empty()) {
            if (component[0] == '.')
                return false;
            result /= std::string(component);
        }
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    // Symbolic links are followed as far as the path exists.
    if (!StaysInside(siteRoot, result, real))
        return false;
    *file = result;
    return true;
}

bool RealFileIsProtected(const fs::path &siteRoot, const fs::path &real,
                         const std::vector<std::string> &prefixes)
{
    fs::path relative = real.lexically_relative(siteRoot);
    std::string realPath = "/" + relative.generic_string();
    std::error_code dirError;
    if (fs::is_directory(real, dirError) && realPath.back() != '/')
        realPath += '/';
    return IsProtectedPath(realPath, prefixes);
}

UrlPathVerdict GateUrlPath(const fs::path &siteRoot, std::string_view urlPath,
                           const std::vector<std::string> &protectedPrefixes)
{
    UrlPathVerdict verdict;
    verdict.collapsed = CollapseSlashes(urlPath);
    verdict.hostPage = UnderHostPages(verdict.collapsed);
    verdict.isProtected = IsProtectedPath(verdict.collapsed, protectedPrefixes);
    if (verdict.hostPage)
        return verdict;
    fs::path real;
    verdict.mapped = MapUrlPath(siteRoot, urlPath, &verdict.file, &real);
    if (verdict.mapped && !verdict.isProtected)
        verdict.isProtected = RealFileIsProtected(siteRoot, real, protectedPrefixes);
    return verdict;
}

bool GateTransferPath(const fs::path &transferFolder, std::string_view name, AbsoluteNames absolute,
                      fs::path *resolved, std::string *why)
{
    auto refuse = [why](const char *reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (name.empty())
        return refuse("empty file name");
    if (name.find('\0') != std::string_view::npos)
        return refuse("file name holds a NUL byte");
    if (name.find('\\') != std::string_view::npos)
        return refuse("file name holds a backslash");
    if (name[0] == '/' && absolute == AbsoluteNames::Refused)
        return refuse("absolute path");
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return refuse("drive letter");
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view component = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (component == "..")
            return refuse("\"..\" component");
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    if (name.back() == '/')
        return refuse("names a folder");

    std::error_code ec;
    const fs::path folder = fs::canonical(transferFolder, ec);
    if (ec || folder.empty())
        return refuse("the transfer folder cannot be reached");
    const fs::path given{std::string(name)};
    const fs::path candidate = given.is_absolute() ? given : folder / given;
    // Symbolic links are followed: what counts is where the file really is.
    fs::path real = fs::weakly_canonical(candidate, ec);
    if (ec)
        return refuse("cannot be resolved");
    if (!LiesInside(real, folder, FolderItself::Excluded))
        return refuse("outside the transfer folder");
    if (!StateFolderHolding(real, folder).empty())
        return refuse("inside a site's state folder");
    *resolved = std::move(real);
    return true;
}

bool ResolveTransferPath(const fs::path &transferFolder, std::string_view name,
                         std::string *resolved, std::string *error)
{
    std::error_code ec;
    fs::create_directories(transferFolder, ec);
    fs::path real;
    if (!GateTransferPath(transferFolder, name, AbsoluteNames::Refused, &real, error))
        return false;
    *resolved = real.string();
    return true;
}

bool ErasePathsOfFolder(std::string *text, const std::filesystem::path &folder)
{
    std::string prefix = folder.string();
    if (prefix.empty() || prefix == "/")
        return false;
    if (prefix.back() != std::filesystem::path::preferred_separator)
        prefix += std::filesystem::path::preferred_separator;
    bool erased = false;
    for (size_t at = text->find(prefix); at != std::string::npos; at = text->find(prefix, at)) {
        text->erase(at, prefix.size());
        erased = true;
    }
    return erased;
}

} // namespace qelhost
