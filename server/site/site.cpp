// site.cpp: one served site: its settings, state, module and database engine.
#include "server/site/site.h"

#include "server/common/text_utilities.h"
#include "server/engine/odbc/odbc_connection.h"
#include "server/site/admin_auth.h"
#include "server/site/default_data_source.h"
#include "server/site/seed_databases.h"

namespace qelhost {

namespace {

// The serial of the next Site: truly per process, since it tells the
// process's sites apart.
uint64_t NextSerial()
{
    // Starts at 1, so the first Site gets 1 and the second 2. The atomic add hands two threads
    // opening sites at the same moment different numbers.
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1);
}

// The ODBC data sources as the settings have them: their statements'
// limit, the pool (one idle connection for each worker by default), the
// catalog lists' age and their character sets.
OdbcOptions OdbcOptionsOf(const SiteSettings &settings)
{
    OdbcOptions odbc;
    odbc.queryTimeout = std::chrono::milliseconds(settings.odbcQueryTimeoutMs);
    // With odbcPoolSize at its default 0 and threads at 32, the pool keeps 32 idle connections; a
    // setting of 8 gives 8.
    odbc.poolSize = size_t(settings.odbcPoolSize > 0 ? settings.odbcPoolSize : settings.threads);
    odbc.catalogCacheTime = std::chrono::milliseconds(settings.odbcCatalogCacheMs);
    std::string ignored; // checked when the settings were read
    ParseOdbcEncodings(settings.odbcEncoding, &odbc, &ignored);
    return odbc;
}

} // namespace

Site::Site(const SiteSettings &settings)
    : settings_(settings), serial_(NextSerial()), preferences_(settings.PreferenceFile()),
      errorLog_(settings.LogFolder() / "error.log"), password_(settings.PasswordFile()),
      fileIdentities_(settings)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // Each folder goes in twice, as written and with links resolved, because an error text may
    // carry either form. A path that cannot be resolved comes back empty.
    for (const fs::path &root :
         {settings.transferFolder, fs::weakly_canonical(settings.transferFolder, ec),
          settings.siteRoot, fs::weakly_canonical(settings.siteRoot, ec)}) {
        std::string prefix = root.string() + "/";
        // An empty root gives just "/", which would match the start of every absolute path, so it
        // is left out.
        if (prefix.size() >= 2)
            ownPathPrefixes_.push_back(std::move(prefix));
    }
}

// Each early return destroys the half-built Site, so whatever was opened before the failing step
// is released by its members.
std::unique_ptr<Site> Site::Open(const SiteSettings &settings,
                                 const std::filesystem::path &modulePath,
                                 ModuleCallOutsidePage callOutsidePage, std::string *error)
{
    std::unique_ptr<Site> site(new Site(settings));
    site->logins_.SetLifetime(std::chrono::seconds(std::max(settings.loginCacheSeconds, 0)));
    if (!site->preferences_.Load(error))
        return nullptr;
    if (!DefaultConnectionText(settings, &site->defaultConnection_, error))
        return nullptr;
    site->dataSources_ = OdbcDataSources::Make(OdbcOptionsOf(settings));

    EngineSettings engineSettings{settings.DatabaseFile(), settings.transferFolder};
    engineSettings.csvEncoding = settings.csvLatin1 ? CsvEncoding::Latin1 : CsvEncoding::Utf8;
    engineSettings.csvSeparator = settings.csvSeparator;
    std::error_code ec;
    // The database file lives in this folder, so it must exist before the engine opens. The error
    // code is not looked at here.
    std::filesystem::create_directories(settings.stateFolder, ec);
    // A null engine does not stop the opening: the site runs on without a database and answers
    // with engineError_, which is why that text is never left empty.
    site->engine_ = OpenEngine(engineSettings, &site->engineError_);
    if (!site->engine_ && site->engineError_.empty())
        site->engineError_ =
            "the database file " + settings.DatabaseFile().string() + " cannot be opened";
    int seeded = 0;
    if (!SeedDatabases(settings, site->engine_, site->engineError_, &seeded, error))
        return nullptr;

    ModuleOptions moduleOptions;
    moduleOptions.winePrefix = settings.winePrefix;
    moduleOptions.processes = settings.threads;
    moduleOptions.deadlineMs = settings.moduleDeadlineMs;
    site->module_ = Module::Load(modulePath, moduleOptions, error);
    if (!site->module_)
        return nullptr;

    // Set only once the module is loaded. The destructor checks it, so a Site given up earlier
    // never sends a terminate call without an initialize call before it.
    site->callOutsidePage_ = callOutsidePage;
    site->initializing_ = true;
    // The module registers its name and tags on this Site during the call. Its result is stored
    // rather than tested, so a non-zero one still yields an open site.
    site->initializeResult_ = callOutsidePage(*site, QelSelectorInitialize);
    site->initializing_ = false;
    return site;
}

Site::~Site()
{
    // Runs before the members are destroyed, so the engine, data sources and registration still
    // exist while the module stops.
    if (module_ && callOutsidePage_)
        callOutsidePage_(*this, QelSelectorTerminate);
}

std::optional<uint32_t> Site::TagFlags(std::string_view name) const
{
    // The first match wins when a name was registered twice. A registered tag without flags gives
    // 0, an unknown one nullopt.
    for (const RegisteredTag &tag : registration_.tags)
        if (EqualsIgnoreCase(tag.name, name))
            return tag.flags;
    return std::nullopt;
}

uint32_t Site::CallModule(QelRequest &request, bool *lost)
{
    return module_->Process(&request, lost);
}

} // namespace qelhost
