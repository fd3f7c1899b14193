// module_loader.h: the module library, loaded with dlopen.
//
// The host reaches the module only through its one export,
// ProcessQelRequest. The library stays loaded until the Module is destroyed.
#ifndef QELHOST_MODULE_LOADER_H
#define QELHOST_MODULE_LOADER_H

#include <filesystem>
#include <memory>
#include <string>

#include "qel/qel.h"

namespace qelhost {

class Module {
public:
    // Loads the library and finds ProcessQelRequest; null with *error otherwise.
    static std::unique_ptr<Module> Load(const std::filesystem::path &library, std::string *error);
    ~Module();
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    uint32_t Process(QelRequest *request) const { return entry_(request); }
    const std::filesystem::path &Path() const { return path_; }

private:
    Module(void *handle, uint32_t(QEL_CALL *entry)(QelRequest *), std::filesystem::path path)
        : handle_(handle), entry_(entry), path_(std::move(path)) {}

    void *handle_;                              // from dlopen, closed by the destructor
    uint32_t(QEL_CALL *entry_)(QelRequest *);   // ProcessQelRequest
    std::filesystem::path path_;
};

}  // namespace qelhost

#endif
