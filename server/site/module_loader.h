// module_loader.h: the module library, loaded with dlopen, or a Windows DLL
// run through the module bridge under Wine.
//
// The host reaches the module only through its one export,
// ProcessQelRequest. A .so is loaded into this process and stays loaded
// until the Module is destroyed. A .dll runs in bridge processes
// (bridge/bridge_host.h), one call at a time each, so that several workers
// are served at once; to the rest of the host both look the same.
#ifndef QELHOST_SITE_MODULE_LOADER_H
#define QELHOST_SITE_MODULE_LOADER_H

#include <filesystem>
#include <memory>
#include <string>

#include "qel/qel.h"

namespace qelbridge {
class BridgePool;
}

namespace qelhost {

// How a Windows module is run; not used for a .so.
struct ModuleOptions {
    std::filesystem::path winePrefix; // empty: the Wine prefix of the build beside the DLL
    int processes = 4;                // bridge processes at most: one per worker
    int deadlineMs = 120000;          // per call through a bridge
};

class Module {
public:
    // Loads the library (a .dll through the bridge) and finds
    // ProcessQelRequest; null with *error otherwise.
    static std::unique_ptr<Module> Load(const std::filesystem::path &library, std::string *error);
    static std::unique_ptr<Module> Load(const std::filesystem::path &library,
                                        const ModuleOptions &options, std::string *error);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // One call of the module; *lost (when given) is set when the call was
    // cut off midway (its bridge process died or missed its deadline), so
    // that what it did so far is unknown.
    uint32_t Process(QelRequest *request, bool *lost = nullptr) const;

private:
    Module(void *handle, uint32_t(QEL_CALL *entry)(QelRequest *));
    explicit Module(std::unique_ptr<qelbridge::BridgePool> bridge);

    void *handle_ = nullptr;                            // from dlopen, closed by the destructor
    uint32_t(QEL_CALL *entry_)(QelRequest *) = nullptr; // ProcessQelRequest
    std::unique_ptr<qelbridge::BridgePool> bridge_;     // a .dll's bridge processes
};

// True when the path names a Windows module (".dll" in any letter case).
bool IsWindowsModule(const std::filesystem::path &library);

} // namespace qelhost

#endif
