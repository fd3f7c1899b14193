// site.h: one served site: its settings, state, module and database engine.
//
// A Site is opened once per qelhost run and shared by every thread. Opening
// it reads the preferences, opens the engine, loads the module and calls
// 'MIni' (during which the module registers itself and its tags); closing
// it calls 'MTrm' and unloads the module. The registration is written only
// during 'MIni' and only read afterwards. What is per site is the Site's:
// two sites open in one process share no state (settings, metrics, logins,
// data sources with their pool and catalog cache).
#ifndef QELHOST_SITE_SITE_H
#define QELHOST_SITE_SITE_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/engine/engine.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/site/admin_auth.h"
#include "server/site/file_identity.h"
#include "server/site/kept_files.h"
#include "server/site/logs.h"
#include "server/site/metrics.h"
#include "server/site/module_loader.h"
#include "server/site/preferences.h"
#include "server/site/settings.h"

namespace qelhost {

struct RegisteredTag {
    std::string name; // as the module registered it
    uint32_t flags;   // QelTagFlagContainer or QelTagFlagEmpty; other bits ignored
};

struct ModuleRegistration {
    std::string name, version, vendor, versionTracker;
    std::vector<RegisteredTag> tags;
};

class Site;

// Calls the module once, outside any page, for a selector (start 'MIni',
// stop 'MTrm'). The layer that answers the module's services makes the
// request block (the boundary's OpenSite passes its own), so the site needs
// nothing of it.
using ModuleCallOutsidePage = uint32_t (*)(Site &site, uint32_t selector);

class Site {
public:
    // Opens the site and starts its module through callOutsidePage, which
    // also stops it when the site closes; null with *error when the module
    // cannot be loaded or the site's state cannot be read.
    static std::unique_ptr<Site> Open(const SiteSettings &settings,
                                      const std::filesystem::path &modulePath,
                                      ModuleCallOutsidePage callOutsidePage, std::string *error);
    ~Site();
    Site(const Site &) = delete;
    Site &operator=(const Site &) = delete;

    const SiteSettings &Settings() const { return settings_; }
    // A number no other Site of this process has (what is kept for a site
    // is kept under it).
    uint64_t Serial() const { return serial_; }
    // The site folder's and the transfer folder's paths as written in the
    // settings and as resolved (links followed), each ending in "/":
    // worked out once, since every page's error texts are cleaned of them.
    const std::vector<std::string> &OwnPathPrefixes() const { return ownPathPrefixes_; }
    PreferenceStore &Preferences() { return preferences_; }
    ErrorLog &Errors() { return errorLog_; }
    Metrics &Counters() { return metrics_; }       // this site's, at /qel-admin/metrics
    LoginGuard &Logins() { return logins_; }       // the administrator's logins to this site
    PasswordFile &Password() { return password_; } // the administrator's stored hash
    // Which files are protected whatever name reaches them (hard links).
    FileIdentityIndex &FileIdentities() { return fileIdentities_; }
    // The site's pages as read and scanned, kept while their files are
    // unchanged (server/pages/page_cache.h).
    KeptFiles &KeptPages() { return keptPages_; }
    const std::shared_ptr<Engine> &DatabaseEngine() const { return engine_; }
    // The site's ODBC data sources: its options, pool, catalog cache and
    // table locks, kept by each tag call that uses them.
    const std::shared_ptr<OdbcDataSources> &DataSources() const { return dataSources_; }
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

    // Calls ProcessQelRequest with a request block.
    uint32_t CallModule(QelRequest &request, bool *lost = nullptr); // see Module::Process

    void CountYield() { yields_.fetch_add(1, std::memory_order_relaxed); }
    uint64_t Yields() const { return yields_.load(std::memory_order_relaxed); }

private:
    explicit Site(const SiteSettings &settings);

    SiteSettings settings_;
    uint64_t serial_;
    std::vector<std::string> ownPathPrefixes_;
    PreferenceStore preferences_;
    ErrorLog errorLog_;
    Metrics metrics_;
    LoginGuard logins_;
    PasswordFile password_;
    FileIdentityIndex fileIdentities_;
    KeptFiles keptPages_;
    std::shared_ptr<Engine> engine_;               // null when the database file cannot be opened
    std::shared_ptr<OdbcDataSources> dataSources_; // never null once opened
    std::string engineError_;                      // why, for the database services' answers
    std::string defaultConnection_;                // holds a password: never shown or logged
    std::unique_ptr<Module> module_;
    ModuleCallOutsidePage callOutsidePage_ = nullptr;
    ModuleRegistration registration_;
    bool initializing_ = false;
    uint32_t initializeResult_ = 0;
    std::atomic<uint64_t> yields_{0};
};

} // namespace qelhost

#endif
