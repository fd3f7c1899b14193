// odbc_backend.cpp: the connection of a backend, the tables of the data
// source as databases (made, deleted, counted, opened and closed), and the
// locks of the tables. The table list, the catalog cache and the columns
// are in odbc_catalog.cpp; fields and types in odbc_fields.cpp; records,
// the cursor, values and transfers in the files that odbc_table.h names.
//
// The cursor of a handle counts records: the current record is the Nth of
// the selection's ordered query. A forward-only statement stays open between
// moves, so stepping forward (the common walk of a result page) reads each
// row once while the drivers stream; a far place is reached through OFFSET.
// Rows are read as text and turned into the form asked; values are bound as
// text parameters of the column's type.
#include "server/engine/odbc/odbc_backend.h"

#include "server/common/request_deadline.h"

#include "server/engine/database_locks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "server/engine/odbc/odbc_catalog_cache.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/engine/odbc/odbc_table.h"
#include "server/engine/odbc/odbc_text.h"

namespace qelhost {

template class HandleBackend<OdbcTable>; // the handle table, compiled here with its state complete

// ---- Construction --------------------------------------------------------

OdbcBackend::OdbcBackend(std::shared_ptr<OdbcDataSources> sources,
                         const std::string &connectionText)
    : sources_(std::move(sources)), connectionText_(connectionText)
{
    DataSourceLogin login;
    if (!SplitConnectionText(connectionText, &login)) {
        systemError_ = lastError_ = "The connection text names no data source.";
        return;
    }
    password_ = login.password;
    dataSource_ = login.dataSource;
    catalogKey_ = CatalogSourceKey(login.dataSource, login.user);
    connection_ = sources_->Pool().TakeLive(connectionText);
    if (!connection_) {
        std::string error;
        ClearLastDiagnosticState();
        connection_ = sources_->Connect(login, &error);
        if (!connection_)
            systemError_ = lastError_ = ScrubSecret(error, password_);
        // The server is down or cannot be reached (not a wrong login or name).
        RequestDeadline *request = CurrentRequestDeadline();
        if (!connection_ && request && IsServerUnreachableText(error))
            request->NoteUnreachable(login.dataSource);
    }
    std::fill(login.password.begin(), login.password.end(), '\0');
}

OdbcBackend::~OdbcBackend()
{
    Release();
}

void OdbcBackend::Release()
{
    CloseAll();
    if (connection_)
        sources_->Pool().Return(connectionText_, std::move(connection_));
    std::fill(password_.begin(), password_.end(), '\0');
    std::fill(connectionText_.begin(), connectionText_.end(), '\0');
}

void OdbcBackend::SetError(uint32_t handle, const std::string &text)
{
    // A UTF-8 server's message may quote a value: it reaches the page in Latin-1.
    std::string scrubbed = ScrubSecret(text, password_);
    RecordError(handle, connection_ && connection_->Utf8() ? Utf8ToLatin1(scrubbed) : scrubbed);
}

void OdbcBackend::CloseAll()
{
    for (auto &entry : open_) {
        entry.second->CloseLive();
        sources_->Locks().Unlock(entry.second->lockKey, entry.second->mode == QelAccessExclusive);
    }
    open_.clear();
}

// ---- Databases -----------------------------------------------------------

uint32_t OdbcBackend::CreateDatabase(const std::string &name)
{
    wrote_ = true; // from here on no call is tried a second time
    std::string why = CheckDatabaseName(name);
    if (!why.empty())
        return Fail(0, QelStatusBadValue, why);
    std::string error;
    if (!ListTables(&error))
        return Fail(0, QelStatusFailed, "The tables could not be listed: " + error);
    if (const TableName *table = FindTable(name))
        return Fail(0, QelStatusNotUnique, "A database named " + table->name + " already exists.");
    // A table without columns where the data source allows one, else one
    // with the unique-ID column that identifies its records.
    std::string quoted = connection_->Quote(name);
    if (!connection_->Exec("CREATE TABLE " + quoted + " ()", &error)) {
        std::string column;
        if (!ColumnDefinition(kDefaultIdName,
                              (uint32_t(QelTypeInteger) << QelFieldTypeShift) | QelFieldAutoUnique,
                              true, &column, &error) ||
            !connection_->Exec("CREATE TABLE " + quoted + " (" + column + ")", &error))
            return Fail(0, QelStatusFailed,
                        "The database " + name + " could not be created: " + error);
    }
    CatalogChanged();
    return 0;
}

uint32_t OdbcBackend::DeleteDatabase(const std::string &name)
{
    wrote_ = true; // from here on no call is tried a second time
    std::string error;
    if (!ListTables(&error))
        return Fail(0, QelStatusFailed, "The tables could not be listed: " + error);
    const TableName *table = FindTable(name);
    if (!table)
        return Fail(0, QelStatusNotFound, "There is no database named " + name + ".");
    std::string key = dataSource_ + '\0' + ToLowerAscii(table->name);
    if (!sources_->Locks().Lock(key, true, lockWait))
        return Fail(0, QelStatusInUse,
                    "The database " + name + " is in use; try again in a few moments.");
    bool ok = connection_->Exec("DROP TABLE " + QuotedTable(*table), &error);
    sources_->Locks().Unlock(key, true);
    CatalogChanged();
    if (!ok)
        return Fail(0, QelStatusFailed, "The database " + name + " could not be deleted: " + error);
    return 0;
}

uint32_t OdbcBackend::CountDatabases(uint32_t *count)
{
    std::string error;
    if (!ListTables(&error))
        return Fail(0, QelStatusFailed, "The tables could not be listed: " + error);
    *count = uint32_t(tables_.size());
    return 0;
}

uint32_t OdbcBackend::GetDatabaseNameAt(uint32_t index, std::string *name)
{
    std::string error;
    if (!tablesListed_ && !ListTables(&error))
        return Fail(0, QelStatusFailed, "The tables could not be listed: " + error);
    if (index >= tables_.size())
        return Fail(0, QelStatusNotFound,
                    "There is no database number " + std::to_string(index) + ".");
    *name = tables_[index].name;
    return 0;
}

uint32_t OdbcBackend::OpenDatabase(const std::string &name, uint32_t mode,
                                   const std::string &idField, uint32_t *handle)
{
    if (mode != QelAccessShared && mode != QelAccessExclusive)
        return Fail(0, QelStatusBadValue,
                    "The access mode " + std::to_string(mode) +
                        " is not known: 2 opens for shared use, 3 for exclusive use.");
    std::string error;
    // A table read lately, whose catalog rows are unchanged, is opened from
    // the catalog cache; any other name is looked up again, as a table may
    // have been made or dropped since.
    CatalogColumns current;
    uint64_t generation = 0;
    const bool known = CachedTableCurrent(name, &current, &generation);
    if (!known && !ListTables(&error))
        return Fail(0, QelStatusFailed, "The tables could not be listed: " + error);
    auto table = std::make_unique<OdbcTable>();
    table->name = name;
    table->mode = mode;
    std::string id = Trimmed(idField);
    table->idName = id.empty() ? kDefaultIdName : id;
    const TableName *found = FindTable(name);
    if (!found) {
        // A name that is not a table opens as a new, empty database.
        std::string why = CheckDatabaseName(name);
        if (!why.empty())
            return Fail(0, QelStatusBadValue, why);
    }
    table->lockKey = dataSource_ + '\0' + ToLowerAscii(found ? found->name : name);
    if (!sources_->Locks().Lock(table->lockKey, mode == QelAccessExclusive, lockWait))
        return Fail(0, QelStatusInUse,
                    "The database " + name +
                        " is in use by another user; try again in a few moments.");
    if (!LoadColumns(table.get(), &error, known ? &current : nullptr, generation)) {
        sources_->Locks().Unlock(table->lockKey, mode == QelAccessExclusive);
        return Fail(0, QelStatusFailed, "The database " + name + " could not be opened: " + error);
    }
    table->order = table->idColumn >= 0 ? table->columns[size_t(table->idColumn)].quoted : "";
    *handle = Adopt(std::move(table));
    return 0;
}

uint32_t OdbcBackend::CloseDatabase(uint32_t handle)
{
    QEL_FIND_OPEN(table, handle);
    table->CloseLive();
    sources_->Locks().Unlock(table->lockKey, table->mode == QelAccessExclusive);
    open_.erase(handle);
    return 0;
}

// ---- Installation --------------------------------------------------------

} // namespace qelhost