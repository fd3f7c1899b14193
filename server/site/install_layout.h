// install_layout.h: where an installed qelhost finds what came with it.
//
// An installed qelhost lives in PREFIX/bin and its module in PREFIX/lib/qel,
// so the module beside the running program is preferred; a qelhost in the
// build tree, which has no such folder, loads the module it was built with.
#ifndef QELHOST_SITE_INSTALL_LAYOUT_H
#define QELHOST_SITE_INSTALL_LAYOUT_H

#include <filesystem>

namespace qelhost {

// PREFIX/lib/qel/FILENAME (or lib64/qel) when it exists next to the running
// qelhost's PREFIX/bin; otherwise builtModule.
std::filesystem::path DefaultModulePath(const std::filesystem::path &builtModule);

// The folder of the running program, or "" when it cannot be known.
std::filesystem::path ProgramFolder();

} // namespace qelhost

#endif
