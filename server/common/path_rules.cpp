// path_rules.cpp: which files a request or the module may reach.
#include "server/common/path_rules.h"

#include <system_error>

#include "server/common/transfer_path.h"

namespace qelhost {

namespace fs = std::filesystem;

bool StaysInside(const fs::path &root, const fs::path &path, bool allowDotComponents,
                 fs::path *real)
{
    // The roots (the site folder, the transfer folder) are the same for a
    // server's life: each thread resolves the last one it used once (keyed
    // by the root, so sites of one process never see each other's).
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
    fs::path realPath = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    fs::path relative = realPath.lexically_relative(realRoot);
    if (relative.empty())
        return false;
    for (const fs::path &component : relative) {
        const std::string text = component.string();
        if (text == "..")
            return false;
        if (text == ".")
            continue;
        if (!allowDotComponents && !text.empty() && text[0] == '.')
            return false;
    }
    if (real)
        *real = std::move(realPath);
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
    if (!StaysInside(siteRoot, result, false, real))
        return false;
    *file = result;
    return true;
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

bool IsProtectedPath(std::string_view urlPath, const std::vector<std::string> &prefixes)
{
    const std::string path = CollapseSlashes(urlPath);
    if (path.compare(0, kAdminPrefix.size(), kAdminPrefix) == 0 || path == "/qel-admin")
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

} // namespace qelhost
