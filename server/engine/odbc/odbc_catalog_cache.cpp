// odbc_catalog_cache.cpp: the shared table and column lists of the data
// sources (see odbc_catalog_cache.h), under one mutex.
#include "server/engine/odbc/odbc_catalog_cache.h"

#include <map>
#include <mutex>

namespace qelhost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMostTables = 1000; // column lists kept per source

struct TimedColumns {
    Clock::time_point at;
    CatalogColumns columns;
};

struct SourceEntry {
    uint64_t generation = 0;
    bool listed = false;
    Clock::time_point listedAt;
    std::vector<CatalogTableName> tables;
    std::map<std::string, TimedColumns> columns; // by the table's name as listed
};

std::mutex &Mutex()
{
    static std::mutex *mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, SourceEntry> &Sources()
{
    static auto *sources = new std::map<std::string, SourceEntry>;
    return *sources;
}

bool Fresh(Clock::time_point at, std::chrono::milliseconds maxAge)
{
    return maxAge.count() > 0 && Clock::now() - at < maxAge;
}

} // namespace

CatalogCache &CatalogCache::Get()
{
    static CatalogCache *cache = new CatalogCache;
    return *cache;
}

uint64_t CatalogCache::Generation(const std::string &source)
{
    std::lock_guard<std::mutex> lock(Mutex());
    return Sources()[source].generation;
}

bool CatalogCache::Tables(const std::string &source, std::chrono::milliseconds maxAge,
                          std::vector<CatalogTableName> *tables)
{
    std::lock_guard<std::mutex> lock(Mutex());
    auto found = Sources().find(source);
    if (found == Sources().end() || !found->second.listed || !Fresh(found->second.listedAt, maxAge))
        return false;
    *tables = found->second.tables;
    return true;
}

void CatalogCache::StoreTables(const std::string &source, uint64_t generation,
                               const std::vector<CatalogTableName> &tables)
{
    std::lock_guard<std::mutex> lock(Mutex());
    SourceEntry &entry = Sources()[source];
    if (entry.generation != generation)
        return; // changed through this host meanwhile
    entry.listed = true;
    entry.listedAt = Clock::now();
    entry.tables = tables;
}

bool CatalogCache::Columns(const std::string &source, const std::string &table,
                           std::chrono::milliseconds maxAge, CatalogColumns *columns)
{
    std::lock_guard<std::mutex> lock(Mutex());
    auto found = Sources().find(source);
    if (found == Sources().end())
        return false;
    auto entry = found->second.columns.find(table);
    if (entry == found->second.columns.end())
        return false;
    if (!Fresh(entry->second.at, maxAge)) {
        found->second.columns.erase(entry);
        return false;
    }
    *columns = entry->second.columns;
    return true;
}

void CatalogCache::StoreColumns(const std::string &source, uint64_t generation,
                                const CatalogColumns &columns)
{
    std::lock_guard<std::mutex> lock(Mutex());
    SourceEntry &entry = Sources()[source];
    if (entry.generation != generation)
        return;
    if (entry.columns.size() >= kMostTables)
        entry.columns.clear();
    entry.columns[columns.name] = TimedColumns{Clock::now(), columns};
}

void CatalogCache::Forget(const std::string &source)
{
    std::lock_guard<std::mutex> lock(Mutex());
    SourceEntry &entry = Sources()[source];
    ++entry.generation;
    entry.listed = false;
    entry.tables.clear();
    entry.columns.clear();
}

void CatalogCache::ForgetAll()
{
    std::lock_guard<std::mutex> lock(Mutex());
    for (auto &source : Sources()) {
        ++source.second.generation;
        source.second.listed = false;
        source.second.tables.clear();
        source.second.columns.clear();
    }
}

std::string CatalogSourceKey(const std::string &dataSource, const std::string &user)
{
    return dataSource + '\0' + user;
}

} // namespace qelhost
