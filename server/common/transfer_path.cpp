// transfer_path.cpp: the one gate for export and import file names.
#include "server/common/transfer_path.h"

#include <system_error>

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// Whether path lies below folder (both resolved), folder itself excepted.
bool StrictlyInside(const fs::path &path, const fs::path &folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

} // namespace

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
    const fs::path relative = real.lexically_relative(folder);
    if (relative.empty() || relative == ".")
        return refuse("outside the transfer folder");
    for (const fs::path &component : relative)
        if (component == "..")
            return refuse("outside the transfer folder");
    // A site's state folder (its databases, settings and password) is never
    // an export's or import's file, even when the transfer folder is set to
    // hold it (transfers = . or .qel): only a transfer folder that lies
    // below a state folder opens files in it, its own.
    fs::path state;
    for (const fs::path &component : real.parent_path()) {
        state /= component;
        if (component == ".qel" && !StrictlyInside(folder, state))
            return refuse("inside a site's state folder");
    }
    *resolved = std::move(real);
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
