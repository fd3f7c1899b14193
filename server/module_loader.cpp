// module_loader.cpp: the module library, loaded with dlopen.
#include "server/module_loader.h"

#include <dlfcn.h>

namespace qelhost {

std::unique_ptr<Module> Module::Load(const std::filesystem::path &library, std::string *error)
{
    // RTLD_LOCAL keeps the module's symbols to itself; RTLD_NOW finds a broken
    // build at start rather than at the first tag.
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        *error = "cannot load the module " + library.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    void *symbol = dlsym(handle, "ProcessQelRequest");
    if (!symbol) {
        dlclose(handle);
        *error = "the library " + library.string() + " does not export ProcessQelRequest";
        return nullptr;
    }
    auto entry = reinterpret_cast<uint32_t(QEL_CALL *)(QelRequest *)>(symbol);
    return std::unique_ptr<Module>(new Module(handle, entry, library));
}

Module::~Module()
{
    dlclose(handle_);
}

}  // namespace qelhost
