// odbc_catalog_cache.h: the tables of each data source and the columns of
// its tables as the driver's catalog functions gave them lately, shared by
// every backend of a site (each site has its own), so that opening a table
// spares the catalog queries (three round trips on PostgreSQL) when they
// were just made.
//
// What a cached list may never do: open a table that exists as a new empty
// database (a name the list lacks is always looked up again), or outlive a
// change made through this host (every change of tables or columns made here
// forgets the source at once), or hide a change made elsewhere (a table's
// entry is used only when the fingerprint of its catalog rows, asked in one
// round trip, is still the one read with it; an entry older than the age
// limit is not used at all). Entries are keyed by data source and user,
// never by a password.
#ifndef QELHOST_ENGINE_ODBC_ODBC_CATALOG_CACHE_H
#define QELHOST_ENGINE_ODBC_ODBC_CATALOG_CACHE_H

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "server/engine/odbc/odbc_table.h"

namespace qelhost {

// A table as the driver lists it.
struct CatalogTableName {
    std::string catalog, schema, name;
};

// A table's columns as read from the catalog, before the ID column is chosen
// (which depends on the ID field a caller names).
struct CatalogColumns {
    std::string name;                 // the table's name as listed
    std::string quoted;               // quoted with its schema
    std::vector<OdbcColumn> columns;  // with the indexed, unique and counter bits
    std::vector<std::string> primary; // the primary key's columns
    std::string fingerprint;          // of the table's catalog rows when read ("" none)
};

class CatalogCache { // safe for any thread: one mutex guards it all
public:
    // The source's generation: read it before asking the catalog, and hand
    // it to Store…, so that a list read while this host changed the source
    // is not kept.
    uint64_t Generation(const std::string &source);
    // The source's tables when listed less than maxAge ago.
    bool Tables(const std::string &source, std::chrono::milliseconds maxAge,
                std::vector<CatalogTableName> *tables);
    void StoreTables(const std::string &source, uint64_t generation,
                     const std::vector<CatalogTableName> &tables);
    // A table's columns (by its name as listed) when read less than maxAge ago.
    bool Columns(const std::string &source, const std::string &table,
                 std::chrono::milliseconds maxAge, CatalogColumns *columns);
    void StoreColumns(const std::string &source, uint64_t generation,
                      const CatalogColumns &columns);
    // Drops what is known of the source: a change of its tables or columns
    // was made (or may have been made) through this host.
    void Forget(const std::string &source);
    void ForgetAll(); // for tests

private:
    struct TimedColumns {
        std::chrono::steady_clock::time_point at; // when read
        CatalogColumns columns;
    };
    struct SourceEntry {
        uint64_t generation = 0; // counts the changes made through this host
        bool listed = false;     // tables holds the source's tables
        std::chrono::steady_clock::time_point listedAt;
        std::vector<CatalogTableName> tables;
        std::map<std::string, TimedColumns> columns; // by the table's name as listed
    };
    std::mutex mutex_;
    std::map<std::string, SourceEntry> sources_; // by CatalogSourceKey
};

// The cache's key of a connection: data source and user.
std::string CatalogSourceKey(const std::string &dataSource, const std::string &user);

} // namespace qelhost

#endif
