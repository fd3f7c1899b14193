// module_loader.cpp: the module library, loaded with dlopen, or a Windows DLL
// run through the module bridge under Wine.
#include "server/site/module_loader.h"

#include "server/common/request_deadline.h"

#include <dlfcn.h>

#include "bridge/bridge_host.h"
#include "server/common/text_utilities.h"

namespace qelhost {

bool IsWindowsModule(const std::filesystem::path &library)
{
    return EqualsIgnoreCase(library.extension().string(), ".dll");
}

std::unique_ptr<Module> Module::Load(const std::filesystem::path &library, std::string *error)
{
    return Load(library, ModuleOptions{}, error);
}

std::unique_ptr<Module> Module::Load(const std::filesystem::path &library,
                                     const ModuleOptions &options, std::string *error)
{
    if (IsWindowsModule(library)) {
        qelbridge::BridgeOptions bridgeOptions;
        bridgeOptions.module = library;
        bridgeOptions.winePrefix = options.winePrefix;
        bridgeOptions.processes = options.processes;
        bridgeOptions.deadlineMs = options.deadlineMs;
        // A call through the bridge never outlives the page it serves.
        bridgeOptions.callerTimeLeft = [] {
            RequestDeadline *deadline = CurrentRequestDeadline();
            return deadline ? deadline->Remaining() : std::chrono::milliseconds(-1);
        };
        auto bridge = std::make_unique<qelbridge::BridgePool>(bridgeOptions);
        if (!bridge->Start(error))
            return nullptr;
        return std::unique_ptr<Module>(new Module(std::move(bridge)));
    }
    // RTLD_LOCAL keeps the module's symbols to itself; RTLD_NOW finds a broken
    // build at start rather than at the first tag.
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *why = dlerror();
        *error =
            "cannot load the module " + library.string() + ": " + (why ? why : "unknown error");
        return nullptr;
    }
    void *symbol = dlsym(handle, "ProcessQelRequest");
    if (!symbol) {
        dlclose(handle);
        *error = "the library " + library.string() + " does not export ProcessQelRequest";
        return nullptr;
    }
    auto entry = reinterpret_cast<uint32_t(QEL_CALL *)(QelRequest *)>(symbol);
    return std::unique_ptr<Module>(new Module(handle, entry));
}

Module::Module(void *handle, uint32_t(QEL_CALL *entry)(QelRequest *))
    : handle_(handle), entry_(entry)
{}

Module::Module(std::unique_ptr<qelbridge::BridgePool> bridge) : bridge_(std::move(bridge)) {}

uint32_t Module::Process(QelRequest *request, bool *lost) const
{
    return bridge_ ? bridge_->Process(request, lost) : entry_(request);
}

Module::~Module()
{
    if (handle_)
        dlclose(handle_);
}

} // namespace qelhost
