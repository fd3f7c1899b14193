// catalog_store.h: reading and writing the catalog of the internal
// databases (which databases and fields exist, their record counts and
// counters), for the backend's files.
#ifndef QELHOST_ENGINE_SQLITE_CATALOG_STORE_H
#define QELHOST_ENGINE_SQLITE_CATALOG_STORE_H

#include "server/engine/internal_backend.h"
#include "server/engine/sqlite/state.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "server/engine/criteria.h"
#include "server/engine/csv.h"
#include "server/engine/export_file.h"
#include "server/engine/transfer_progress.h"

namespace qelhost {
namespace sqlite_backend {

// Runs a statement that answers one number (a count) into *count; false
// with *error when it cannot be run.
inline bool CountRows(Connection &connection, const std::string &sql,
                      const std::vector<SqlValue> &params, int64_t *count, std::string *error);

// A connection's copy of the catalog: the databases opened on it, as they
// were at one catalog version.
struct CatalogCopy : Connection::Attachment {
    struct Entry {
        int64_t id = 0;
        std::string name, table;
        std::vector<FieldDef> fields;
        std::shared_ptr<const FieldTable> names;
    };
    int64_t version = -1;
    std::unordered_map<std::string, Entry> entries; // by folded name
};

// Reads a stored database's catalog entry from the file; false when there
// is none, or with *error set when the catalog could not be read (an
// existing database must never pass for a new, empty one).
inline bool ReadCatalog(Connection &connection, const std::string &name, OpenDatabaseState *db,
                        std::string *error)
{
    Statement find =
        connection.Prepare("SELECT id, name, table_name FROM qel_databases WHERE name = ?", error);
    if (!find)
        return false;
    find.Bind(1, name);
    int rc = find.Step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            *error = connection.LastError();
        return false;
    }
    db->dbId = find.ColumnInt(0);
    db->name = std::get<std::string>(find.Column(1));
    db->table = std::get<std::string>(find.Column(2));
    find.Reset();
    db->fields.clear();
    Statement fields = connection.Prepare(
        "SELECT id, name, info, column_name FROM qel_fields WHERE database_id = ? ORDER BY position, id",
        error);
    if (!fields)
        return false;
    fields.Bind(1, db->dbId);
    while ((rc = fields.Step()) == SQLITE_ROW) {
        FieldDef field;
        field.id = fields.ColumnInt(0);
        field.name = std::get<std::string>(fields.Column(1));
        field.info = uint32_t(fields.ColumnInt(2));
        field.column = std::get<std::string>(fields.Column(3));
        db->fields.push_back(field);
    }
    db->FieldsChanged();
    if (rc != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    return true;
}

// Loads a stored database's catalog entry into db; false with an empty
// *error when no database has the name. Pages open their databases on every
// request, so the entry comes from the connection's copy of the catalog
// while the catalog's version is the one the copy was made at.
inline bool LoadCatalog(Connection &connection, const std::string &name, OpenDatabaseState *db,
                        std::string *error)
{
    if (!connection.attachment)
        connection.attachment = std::make_unique<CatalogCopy>();
    CatalogCopy *copy = dynamic_cast<CatalogCopy *>(connection.attachment.get());
    int64_t version = -1;
    std::string ignored;
    if (!copy ||
        !CountRows(connection, "SELECT version FROM qel_catalog_version", {}, &version, &ignored))
        return ReadCatalog(connection, name, db, error);
    if (copy->version != version) {
        copy->entries.clear();
        copy->version = version;
    }
    const std::string key = ToLowerAscii(name);
    auto found = copy->entries.find(key);
    if (found != copy->entries.end()) {
        db->dbId = found->second.id;
        db->name = found->second.name;
        db->table = found->second.table;
        db->fields = found->second.fields;
        // The name table is shared while it was made for the same ID field.
        if (found->second.names && found->second.names->idName == db->idName)
            db->fieldTable = found->second.names;
        else
            db->FieldsChanged();
        return true;
    }
    // Read after the version, so what is read is at least as new as it.
    if (!ReadCatalog(connection, name, db, error))
        return false;
    if (copy->entries.size() >= 256)
        copy->entries.clear();
    copy->entries[key] =
        CatalogCopy::Entry{db->dbId, db->name, db->table, db->fields, db->fieldTable};
    return true;
}

// Runs a transaction statement (BEGIN IMMEDIATE, COMMIT, ROLLBACK).
inline bool Transaction(Connection &connection, const char *what, std::string *error)
{
    return connection.Exec(what, error);
}

// Stores a database that so far existed only in a handle.
inline bool StoreDatabase(Connection &connection, OpenDatabaseState *db, std::string *error)
{
    Statement insert = connection.Prepare(
        "INSERT INTO qel_databases(name, table_name, record_count) VALUES (?, '', 0)", error);
    if (!insert)
        return false;
    insert.Bind(1, db->name);
    if (insert.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    insert.Reset();
    int64_t id = sqlite3_last_insert_rowid(connection.db());
    std::string table = "qel_db_" + std::to_string(id);
    Statement update =
        connection.Prepare("UPDATE qel_databases SET table_name = ? WHERE id = ?", error);
    if (!update)
        return false;
    update.Bind(1, table);
    update.Bind(2, id);
    if (update.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    update.Reset();
    // Record IDs come from the catalog's high-water mark (see NextRecordId),
    // which is cheaper per insert than AUTOINCREMENT and as safe.
    if (!connection.Exec("CREATE TABLE " + table + " (" + kIdColumn + " INTEGER PRIMARY KEY)",
                         error))
        return false;
    db->dbId = id;
    db->table = table;
    return true;
}

inline bool CountRows(Connection &connection, const std::string &sql,
                      const std::vector<SqlValue> &params, int64_t *count, std::string *error)
{
    Statement statement = connection.Prepare(sql, error);
    if (!statement)
        return false;
    for (size_t i = 0; i < params.size(); ++i)
        statement.Bind(int(i + 1), params[i]);
    if (statement.Step() != SQLITE_ROW) {
        *error = connection.LastError();
        return false;
    }
    *count = statement.ColumnInt(0);
    return true;
}

// The catalog keeps each database's number of records (record_count; -1
// while unknown, as in a file made before it was kept), changed in the same
// transaction as the records, so that counting a search without criteria
// reads one catalog row.
inline bool AdjustRecordCount(Connection &connection, const OpenDatabaseState &db, int64_t delta,
                              std::string *error)
{
    Statement update = connection.Prepare(
        "UPDATE qel_databases SET record_count = record_count + ? WHERE id = ? AND record_count >= 0",
        error);
    if (!update)
        return false;
    update.Bind(1, delta);
    update.Bind(2, db.dbId);
    if (update.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    return true;
}

inline bool SetRecordCount(Connection &connection, const OpenDatabaseState &db, int64_t count,
                           std::string *error)
{
    Statement update =
        connection.Prepare("UPDATE qel_databases SET record_count = ? WHERE id = ?", error);
    if (!update)
        return false;
    update.Bind(1, count);
    update.Bind(2, db.dbId);
    if (update.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    return true;
}

// The number of records of a stored database; an unknown count is counted
// once and kept (in one write transaction, so no add slips in between).
inline bool RecordCount(Connection &connection, const OpenDatabaseState &db, int64_t *count,
                        std::string *error)
{
    if (!CountRows(connection, "SELECT record_count FROM qel_databases WHERE id = ?", {db.dbId},
                   count, error))
        return false;
    if (*count >= 0)
        return true;
    bool own = sqlite3_get_autocommit(connection.db()) != 0;
    if (own && !connection.Exec("BEGIN IMMEDIATE", error))
        return false;
    bool ok = CountRows(connection, "SELECT count(*) FROM " + db.table, {}, count, error) &&
              SetRecordCount(connection, db, *count, error);
    if (own)
        ok = ok ? connection.Exec("COMMIT", error) : (connection.Exec("ROLLBACK", nullptr), false);
    return ok;
}

// The ID for the next record: above every ID ever given in this database,
// so an ID is never reused after a deletion. Called inside a write
// transaction; SetLastRecordId records the last one given.
inline bool NextRecordId(Connection &connection, const OpenDatabaseState &db, int64_t *next,
                         std::string *error)
{
    return CountRows(connection,
                     "SELECT max((SELECT last_id FROM qel_databases WHERE id = ?), "
                     "coalesce((SELECT max(" +
                         std::string(kIdColumn) + ") FROM " + db.table + "), 0)) + 1",
                     {db.dbId}, next, error);
}

inline bool SetLastRecordId(Connection &connection, const OpenDatabaseState &db, int64_t id,
                            std::string *error)
{
    Statement update =
        connection.Prepare("UPDATE qel_databases SET last_id = ? WHERE id = ?", error);
    if (!update)
        return false;
    update.Bind(1, id);
    update.Bind(2, db.dbId);
    if (update.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    return true;
}

// The next value of an auto-unique field: above every value it ever held,
// so that a value is not given again after its record was deleted (a
// counter that names the records is their ID). SetCounterValue records the
// last one given; both run inside the write transaction.
inline bool NextCounterValue(Connection &connection, const OpenDatabaseState &db,
                             const FieldDef &field, int64_t *next, std::string *error)
{
    return CountRows(connection,
                     "SELECT max((SELECT last_value FROM qel_fields WHERE id = ?), "
                     "coalesce((SELECT max(" +
                         field.column + ") FROM " + db.table + "), 0)) + 1",
                     {field.id}, next, error);
}

inline bool SetCounterValue(Connection &connection, const FieldDef &field, int64_t value,
                            std::string *error)
{
    Statement update = connection.Prepare(
        "UPDATE qel_fields SET last_value = max(last_value, ?) WHERE id = ?", error);
    if (!update)
        return false;
    update.Bind(1, value);
    update.Bind(2, field.id);
    if (update.Step() != SQLITE_DONE) {
        *error = connection.LastError();
        return false;
    }
    return true;
}

// The largest value an auto-unique field of this type can hold.
inline int64_t CounterLimit(const FieldDef &field)
{
    return TypeCode(field.info) == QelTypeInteger ? 2147483647LL : 4294967295LL;
}

inline std::string UniqueViolationText(const OpenDatabaseState &db, const std::string &message)
{
    // SQLite names the column: "UNIQUE constraint failed: qel_db_3.f7".
    for (const FieldDef &field : db.fields) {
        std::string suffix = "." + field.column;
        if (message.size() >= suffix.size() &&
            message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
            return "The value for the unique field " + field.name + " is already in use.";
    }
    return "A value for a unique field is already in use.";
}

inline bool IsUniqueViolation(Connection &connection)
{
    int code = sqlite3_extended_errcode(connection.db());
    return code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY;
}

// Adds a field to a stored database, inside the caller's transaction: its
// catalog row (after the fields there are), its column and, when withIndex
// and the info asks for one, its index. Used by adding a field and by an
// import that defines the fields from its header; *field is set on success.
bool DefineField(Connection &connection, const OpenDatabaseState &db, const std::string &name,
                 uint32_t info, bool withIndex, FieldDef *field, std::string *error);

} // namespace sqlite_backend
} // namespace qelhost

#endif
