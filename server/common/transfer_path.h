// transfer_path.h: the one gate for export and import file names.
//
// The module resolves a file name ('MRCP') before it exports or imports,
// then hands the answer (an absolute path inside the transfer folder) to the
// export or import service. Both go through this gate, so that a name one of
// them refuses is never reached through the other.
#ifndef QELHOST_COMMON_TRANSFER_PATH_H
#define QELHOST_COMMON_TRANSFER_PATH_H

#include <filesystem>
#include <string>
#include <string_view>

namespace qelhost {

enum class AbsoluteNames {
    Refused,      // a name the module resolves: relative to the folder only
    InsideFolder, // a path the export or import is given: may be absolute
};

// Accepts a file name inside transferFolder (which must exist). Refused: an
// empty name, a NUL byte, a backslash, a drive letter, an absolute path
// (unless absolute allows it), a ".." component, a name ending in "/", and
// anything whose real location, after following symbolic links, is not
// strictly inside the folder. On success *resolved is that real location;
// otherwise *why says in a few words why, and *resolved is untouched.
bool GateTransferPath(const std::filesystem::path &transferFolder, std::string_view name,
                      AbsoluteNames absolute, std::filesystem::path *resolved, std::string *why);

// Leaves the folder's path out of a text shown to visitors: every "folder/"
// in text is erased ("/srv/site/.qel/transfers/a.csv" reads "a.csv"), so
// that no page shows where the server keeps its files. An empty folder (or
// "/") erases nothing. Whether anything was erased.
bool ErasePathsOfFolder(std::string *text, const std::filesystem::path &folder);

} // namespace qelhost

#endif
