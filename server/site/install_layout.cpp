// install_layout.cpp: the installed module, found from the running program.
#include "server/site/install_layout.h"

#include <system_error>

namespace fs = std::filesystem;

namespace qelhost {

// Reads the running program's path from the /proc/self/exe link and, when its folder is named bin,
// looks for the module in the neighbouring lib folders before settling for the built one.
fs::path ProgramFolder()
{
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return {};
    return self.parent_path();
}

fs::path DefaultModulePath(const fs::path &builtModule)
{
    fs::path bin = ProgramFolder();
    if (bin.empty() || bin.filename() != "bin")
        return builtModule;
    std::error_code ec;
    // For /usr/bin and a module m.so, /usr/lib/qel/m.so is tried first, then /usr/lib64/qel/m.so.
    for (const char *lib : {"lib", "lib64"}) {
        fs::path installed = bin.parent_path() / lib / "qel" / builtModule.filename();
        if (fs::is_regular_file(installed, ec))
            return installed;
    }
    return builtModule;
}

} // namespace qelhost
