// site.h: one served site: its settings, state, module and database engine.
//
// A Site is opened once per qelhost run and shared by every thread. Opening
// it reads the preferences, opens the engine, loads the module and calls
// 'MIni' (during which the module registers itself and its tags); closing
// it calls 'MTrm' and unloads the module. The registration is written only
// during 'MIni' and only read afterwards.
#ifndef QELHOST_SITE_H
#define QELHOST_SITE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/database_service.h"
#include "server/file_identity.h"
#include "server/logs.h"
#include "server/module_loader.h"
#include "server/preferences.h"
#include "server/settings.h"

namespace qelhost {

class HostCall;

struct RegisteredTag {
    std::string name; // as the module registered it
    uint32_t flags;   // QelTagFlagContainer or QelTagFlagEmpty; other bits ignored
};

struct ModuleRegistration {
    std::string name, version, vendor, versionTracker;
    std::vector<RegisteredTag> tags;
};

class Site {
public:
    // Opens the site; null with *error when the module cannot be loaded or
    // the site's state cannot be read.
    static std::unique_ptr<Site> Open(const SiteSettings &settings,
                                      const std::filesystem::path &modulePath, std::string *error);
    ~Site();
    Site(const Site &) = delete;
    Site &operator=(const Site &) = delete;

    const SiteSettings &Settings() const { return settings_; }
    PreferenceStore &Preferences() { return preferences_; }
    ErrorLog &Errors() { return errorLog_; }
    // Which files are protected whatever name reaches them (hard links).
    FileIdentityIndex &FileIdentities() { return fileIdentities_; }
    const std::shared_ptr<Engine> &DatabaseEngine() const { return engine_; }
    const std::string &EngineError() const { return engineError_; }
    // The connection text of the site-wide data source ("" : none), which
    // serves every tag that names no data source of its own.
    const std::string &DefaultConnection() const { return defaultConnection_; }
    const ModuleRegistration &Registration() const { return registration_; }
    ModuleRegistration &RegistrationDuringInitialize() { return registration_; }
    bool Initializing() const { return initializing_; }
    uint32_t InitializeResult() const { return initializeResult_; }

    // The flags of a registered tag (name in any letter case).
    std::optional<uint32_t> TagFlags(std::string_view name) const;

    // Calls ProcessQelRequest with the selector for the given call.
    uint32_t CallModule(uint32_t selector, HostCall &call);

    void CountYield() { yields_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Yields() const { return yields_.load(std::memory_order_relaxed); }

private:
    explicit Site(const SiteSettings &settings);

    SiteSettings settings_;
    PreferenceStore preferences_;
    ErrorLog errorLog_;
    FileIdentityIndex fileIdentities_;
    std::shared_ptr<Engine> engine_; // null when the database file cannot be opened
    std::string engineError_;        // why, for the database services' answers
    std::string defaultConnection_;  // holds a password: never shown or logged
    std::unique_ptr<Module> module_;
    ModuleRegistration registration_;
    bool initializing_ = false;
    uint32_t initializeResult_ = 0;
    std::atomic<uint64_t> yields_{0};
};

} // namespace qelhost

#endif
