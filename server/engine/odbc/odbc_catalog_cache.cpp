// odbc_catalog_cache.cpp: a site's table and column lists of its data
// sources (see odbc_catalog_cache.h), under one mutex.
#include "server/engine/odbc/odbc_catalog_cache.h"

namespace qelhost {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMostTables = 1000; // column lists kept per source

// An age limit of zero or less makes nothing fresh, which turns the cache off. The limit itself is
// already too old: with 5000 ms, an entry aged 4999 ms is used and one aged 5000 ms is not.
bool Fresh(Clock::time_point at, std::chrono::milliseconds maxAge)
{
    return maxAge.count() > 0 && Clock::now() - at < maxAge;
}

} // namespace

uint64_t CatalogCache::Generation(const std::string &source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A source not seen before gets an entry here at generation 0, so the first store made with
    // that number matches.
    return sources_[source].generation;
}

bool CatalogCache::Tables(const std::string &source, std::chrono::milliseconds maxAge,
                          std::vector<CatalogTableName> *tables)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sources_.find(source);
    // The flag, not an empty list, tells "not listed" from "listed and has no tables".
    if (found == sources_.end() || !found->second.listed || !Fresh(found->second.listedAt, maxAge))
        return false;
    *tables = found->second.tables;
    return true;
}

void CatalogCache::StoreTables(const std::string &source, uint64_t generation,
                               const std::vector<CatalogTableName> &tables)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SourceEntry &entry = sources_[source];
    // A reader that took generation 4 before its query stores nothing if Forget has since made it
    // 5.
    if (entry.generation != generation)
        return; // changed through this host meanwhile
    entry.listed = true;
    entry.listedAt = Clock::now();
    entry.tables = tables;
}

bool CatalogCache::Columns(const std::string &source, const std::string &table,
                           std::chrono::milliseconds maxAge, CatalogColumns *columns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = sources_.find(source);
    if (found == sources_.end())
        return false;
    auto entry = found->second.columns.find(table);
    if (entry == found->second.columns.end())
        return false;
    if (!Fresh(entry->second.at, maxAge)) {
        // Only this table's stale columns go; the source's other entries and its generation stay.
        found->second.columns.erase(entry);
        return false;
    }
    *columns = entry->second.columns;
    return true;
}

void CatalogCache::StoreColumns(const std::string &source, uint64_t generation,
                                const CatalogColumns &columns)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SourceEntry &entry = sources_[source];
    if (entry.generation != generation)
        return;
    // At the limit all the source's lists are dropped, even when the table being stored is among
    // them.
    if (entry.columns.size() >= kMostTables)
        entry.columns.clear();
    entry.columns[columns.name] = TimedColumns{Clock::now(), columns};
}

void CatalogCache::Forget(const std::string &source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    SourceEntry &entry = sources_[source];
    // The entry is emptied but not erased: a new one would count from 0 again, and a late store
    // still holding 0 would be accepted.
    ++entry.generation;
    entry.listed = false;
    entry.tables.clear();
    entry.columns.clear();
}

void CatalogCache::ForgetAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &source : sources_) {
        ++source.second.generation;
        source.second.listed = false;
        source.second.tables.clear();
        source.second.columns.clear();
    }
}

std::string CatalogSourceKey(const std::string &dataSource, const std::string &user)
{
    // The zero character keeps "ab" with "c" apart from "a" with "bc". It is added as a char,
    // since as a string literal it would add nothing.
    return dataSource + '\0' + user;
}

} // namespace qelhost
