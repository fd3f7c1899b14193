// odbc_data_sources.h: the ODBC data sources of one site.
//
// Everything the host keeps of its data sources belongs to a site, so that
// two sites in one process share nothing: the site's options (statement
// limit, pool size, catalog age, character sets), its pool of idle
// connections, its catalog cache and its table locks. The site holds the
// object through a shared pointer and each tag call's backend holds it too,
// so that work still running when the site closes keeps what it uses; the
// last holder closes the idle connections.
#ifndef QELHOST_ENGINE_ODBC_ODBC_DATA_SOURCES_H
#define QELHOST_ENGINE_ODBC_ODBC_DATA_SOURCES_H

#include <memory>
#include <string>

#include "server/engine/database_backend.h"
#include "server/engine/database_locks.h"
#include "server/engine/odbc/odbc_catalog_cache.h"
#include "server/engine/odbc/odbc_connection.h"
#include "server/engine/odbc/odbc_pool.h"

namespace qelhost {

class OdbcDataSources : public DataSourceBackends,
                        public std::enable_shared_from_this<OdbcDataSources> {
public:
    // The data sources of a site with these options (fixed for its life).
    static std::shared_ptr<OdbcDataSources> Make(const OdbcOptions &options);
    OdbcDataSources(const OdbcDataSources &) = delete;
    OdbcDataSources &operator=(const OdbcDataSources &) = delete;

    const OdbcOptions &Options() const { return options_; }
    OdbcPool &Pool() { return pool_; }
    CatalogCache &Catalog() { return catalog_; }
    // One readers-writer lock per table of a data source (key: the data
    // source, a NUL, the folded table name).
    DatabaseLocks &Locks() { return locks_; }

    // A new connection with the site's options (see ConnectDataSource).
    std::unique_ptr<OdbcConnection> Connect(const DataSourceLogin &login, std::string *error,
                                            int fetchRows = 64, bool oneReader = false) const;
    // A backend of the connection text on the caller's thread (a pooled
    // connection or a new one); null and *error (without the password) when
    // it cannot connect.
    std::unique_ptr<DatabaseBackend> Connect(const std::string &connection,
                                             std::string *error) override;
    // Whether the data source answers now: a pooled connection must answer a
    // query (however recently it was used), else a new connection is made and
    // asked. For the health check, which must fail at the first check after
    // the server went away.
    bool Answers(const std::string &connection);

private:
    explicit OdbcDataSources(const OdbcOptions &options);

    const OdbcOptions options_;
    OdbcPool pool_;
    CatalogCache catalog_;
    DatabaseLocks locks_;
};

} // namespace qelhost

#endif
