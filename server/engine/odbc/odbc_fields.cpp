// odbc_fields.cpp: the fields of an open table (info words, adding and
// deleting columns, their SQL) and the field types the driver offers.
#include "server/engine/odbc/odbc_backend.h"

#include "server/engine/database_locks.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>

#include "server/engine/odbc/odbc_table.h"
#include "server/engine/odbc/odbc_text.h"

namespace qelhost {

uint32_t OdbcBackend::GetFieldInfo(uint32_t handle, const std::string &name, uint32_t *info)
{
    QEL_FIND_OPEN(table, handle);
    int index = table->Resolve(name);
    if (index < 0) {
        if (table->IsVirtualId(name))
            return Fail(handle, QelStatusNotFound,
                        "The database " + table->name + " has no field named " + name +
                            " and no primary key that could identify its records.");
        return Fail(handle, QelStatusNotFound,
                    "The database " + table->name + " has no field named " + name + ".");
    }
    *info = table->columns[size_t(index)].info;
    return 0;
}

const OdbcTypeInfo *OdbcBackend::TypeForKey(uint32_t key)
{
    // Where the type list's auto-unique bit says only that a type may
    // number (MariaDB), it is no part of the type's key.
    const uint32_t mask =
        connection_->Dialect().typeListNumbers ? kTypeKeyMask : kTypeKeyMask & ~QelFieldAutoUnique;
    key &= mask;
    for (const OdbcTypeInfo &type : connection_->AllTypes())
        if ((type.info & mask) == key)
            return &type;
    return nullptr;
}

// The SQL that declares a column of the info word: the driver's own type
// for an ODBC type code; for the built-in codes the driver's type of that
// name, else the nearest ODBC type. newTable: the column opens a CREATE
// TABLE (an auto-unique one is then the primary key); otherwise it is added
// to a table, and a unique one gets its index afterwards.
bool OdbcBackend::ColumnDefinition(const std::string &name, uint32_t info, bool newTable,
                                   std::string *sql, std::string *error, int scale)
{
    const uint32_t code = CodeOf(info);
    const bool autoUnique = (info & QelFieldAutoUnique) != 0;
    uint32_t size = info & QelFieldSizeMask;
    const OdbcTypeInfo *type = nullptr;
    static const struct {
        const char *name; // the built-in type's name
        int sqlTypes[3];  // the ODBC types that serve it, best first
    } kBuiltIn[] = {{"boolean", {SQL_BIT, SQL_TINYINT, SQL_SMALLINT}},
                    {"integer", {SQL_INTEGER, SQL_BIGINT, 0}},
                    {"uinteger", {SQL_BIGINT, SQL_INTEGER, 0}},
                    {"double", {SQL_DOUBLE, SQL_FLOAT, SQL_REAL}}, // "float" may be single
                    {"number", {SQL_NUMERIC, SQL_DECIMAL, SQL_DOUBLE}},
                    {"text", {SQL_VARCHAR, SQL_CHAR, 0}},
                    {"longtext", {SQL_LONGVARCHAR, SQL_VARCHAR, 0}}};
    if (code >= QelTypeBoolean && code <= QelTypeLongText) {
        // A counter numbers with the data source's integers.
        const auto &builtIn =
            kBuiltIn[(autoUnique && code == QelTypeUInteger ? uint32_t(QelTypeInteger) : code) - 1];
        // The driver's type of the same name ("text", "integer") unless a
        // size asks for the sized type, and only of a serving SQL type
        // (MariaDB's "float" is a single-precision one).
        const bool typeNumbers = connection_->Dialect().typeListNumbers;
        for (const OdbcTypeInfo &candidate : connection_->AllTypes())
            if (size == 0 && ToLowerAscii(candidate.name) == builtIn.name &&
                std::find(std::begin(builtIn.sqlTypes), std::end(builtIn.sqlTypes),
                          candidate.sqlType) != std::end(builtIn.sqlTypes) &&
                (!autoUnique || (typeNumbers && (candidate.info & QelFieldAutoUnique)))) {
                type = &candidate;
                break;
            }
        for (int sqlType : builtIn.sqlTypes) {
            if (type || sqlType == 0)
                break;
            uint32_t key = OdbcTypeCode(sqlType) << QelFieldTypeShift;
            if (autoUnique && typeNumbers)
                type = TypeForKey(key | QelFieldAutoUnique);
            if (!type)
                type = TypeForKey(key);
        }
        if (code == QelTypeText && size == 0)
            size = kTextLimit;
        if (code == QelTypeNumber && size == 0)
            size = 38;
    } else {
        type = TypeForKey(info);
        if (!type && autoUnique)
            type = TypeForKey(info & ~QelFieldAutoUnique);
    }
    if (!type) {
        *error = "The data source has no type for the field " + name + ".";
        return false;
    }
    std::string typeName = type->name;
    std::string params = ToLowerAscii(type->createParams);
    std::string suffix;
    const OdbcDialect &dialect = connection_->Dialect();
    if (autoUnique && !(dialect.typeListNumbers && (type->info & QelFieldAutoUnique))) {
        // A numbering column from a type that does not number by itself.
        const char *counter =
            type->sqlType == SQL_BIGINT ? dialect.bigCounterType : dialect.counterType;
        if (counter) {
            typeName = counter;
            params.clear();
        } else {
            suffix = dialect.counterClause;
        }
        suffix += newTable ? " PRIMARY KEY" : " UNIQUE";
    } else if ((info & QelFieldUnique) && newTable) {
        suffix = " UNIQUE";
    }
    std::string declaration = connection_->Quote(name) + " " + typeName;
    if (!params.empty() && size > 0) {
        if (params.find("scale") != std::string::npos)
            declaration += "(" + std::to_string(size) + ", " +
                           std::to_string(scale >= 0 ? std::min<uint32_t>(uint32_t(scale), size)
                                                     : std::min<uint32_t>(size / 3, 25)) +
                           ")";
        else if (params.find("length") != std::string::npos ||
                 params.find("precision") != std::string::npos)
            declaration += "(" + std::to_string(size) + ")";
    }
    *sql = declaration + suffix;
    return true;
}

uint32_t OdbcBackend::AddField(uint32_t handle, const std::string &name, uint32_t info)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (table->mode != QelAccessExclusive)
        return Fail(handle, QelStatusNotAllowed,
                    "Fields can be added only while the database is open for exclusive use.");
    std::string why = CheckFieldName(name);
    if (!why.empty())
        return Fail(handle, QelStatusBadValue, why);
    if (table->ColumnIndex(name) >= 0)
        return Fail(handle, QelStatusNotUnique,
                    "The database " + table->name + " already has a field named " + name + ".");
    if ((info & kTypeKeyMask) == 0)
        return Fail(handle, QelStatusBadValue, "The field " + name + " has no type.");
    std::string error, column;
    if (table->Exists()) {
        uint32_t records = 0;
        if (CountRecords(handle, &records) != 0)
            return QelStatusFailed;
        if (records > 0)
            return Fail(handle, QelStatusNotAllowed,
                        "Fields cannot be added while the database holds records.");
    }
    if (!ColumnDefinition(name, info, !table->Exists(), &column, &error))
        return Fail(handle, QelStatusBadValue, error);
    table->Changed();
    const bool existed = table->Exists();
    bool ok =
        existed
            ? connection_->Exec("ALTER TABLE " + table->quoted + " ADD COLUMN " + column, &error) ||
                  connection_->Exec("ALTER TABLE " + table->quoted + " ADD " + column, &error)
            : connection_->Exec(
                  "CREATE TABLE " + connection_->Quote(table->name) + " (" + column + ")", &error);
    // Indexes of their own for indexed columns, and for unique ones that
    // were added to a table (not every driver adds a constrained column).
    const bool unique = (info & QelFieldUnique) && !(info & QelFieldAutoUnique) && existed;
    if (ok &&
        (unique || ((info & QelFieldIndexed) && !(info & (QelFieldUnique | QelFieldAutoUnique))))) {
        std::string tableName = existed ? table->quoted : connection_->Quote(table->name);
        std::string index =
            "qelix_" + std::to_string(std::hash<std::string>()(ToLowerAscii(table->name) + "." +
                                                               ToLowerAscii(name)) %
                                      1000000007u);
        ok = connection_->Exec(std::string(unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                                   connection_->Quote(index) + " ON " + tableName + " (" +
                                   connection_->Quote(name) + ")",
                               &error);
        if (!ok) { // the column goes again, so nothing half made stays
            std::string ignored;
            connection_->Exec(
                "ALTER TABLE " + tableName + " DROP COLUMN " + connection_->Quote(name), &ignored);
        }
    }
    CatalogChanged();
    std::string reload;
    if (!ListTables(&reload) || !LoadColumns(table, &reload))
        return Fail(handle, QelStatusFailed,
                    "The fields of " + table->name + " could not be read again: " + reload);
    if (!ok)
        return Fail(handle, QelStatusFailed, "The field " + name + " could not be added: " + error);
    table->order = table->idColumn >= 0 ? table->columns[size_t(table->idColumn)].quoted : "";
    return 0;
}

uint32_t OdbcBackend::DeleteField(uint32_t handle, const std::string &name)
{
    wrote_ = true; // from here on no call is tried a second time
    QEL_FIND_OPEN(table, handle);
    if (table->mode != QelAccessExclusive)
        return Fail(handle, QelStatusNotAllowed,
                    "Fields can be deleted only while the database is open for exclusive use.");
    int index = table->ColumnIndex(name);
    if (index < 0)
        return Fail(handle, QelStatusNotFound,
                    "The database " + table->name + " has no field named " + name + ".");
    uint32_t records = 0;
    if (CountRecords(handle, &records) != 0)
        return QelStatusFailed;
    if (records > 0)
        return Fail(handle, QelStatusNotAllowed,
                    "Fields cannot be deleted while the database holds records.");
    std::string error;
    table->Changed();
    bool ok = connection_->Exec("ALTER TABLE " + table->quoted + " DROP COLUMN " +
                                    table->columns[size_t(index)].quoted,
                                &error);
    CatalogChanged();
    std::string reload;
    if (!LoadColumns(table, &reload))
        return Fail(handle, QelStatusFailed,
                    "The fields of " + table->name + " could not be read again: " + reload);
    if (!ok)
        return Fail(handle, QelStatusFailed,
                    "The field " + name + " could not be deleted: " + error);
    table->where.clear();
    table->params.clear();
    table->order = table->idColumn >= 0 ? table->columns[size_t(table->idColumn)].quoted : "";
    table->position = OdbcTable::BeforeFirst;
    table->pending.clear();
    return 0;
}

uint32_t OdbcBackend::GetTypeInfo(const std::string &typeName, uint32_t *info)
{
    std::string folded = ToLowerAscii(Trimmed(typeName));
    for (const OdbcTypeInfo &type : connection_->Types())
        if (ToLowerAscii(type.name) == folded) {
            *info = type.info & (kTypeKeyMask | QelFieldSizeMask);
            return 0;
        }
    // The built-in names, for pages written for the internal databases.
    uint32_t builtIn = TypeInfoForName(typeName);
    if (builtIn != 0) {
        *info = builtIn & (kTypeKeyMask | QelFieldSizeMask);
        return 0;
    }
    return Fail(0, QelStatusNotFound, "The data source has no field type named " + typeName + ".");
}

uint32_t OdbcBackend::GetOdbcCapabilities(uint32_t *word)
{
    *word = connection_->CapabilityWord();
    return 0;
}

uint32_t OdbcBackend::GetOdbcCursorCapabilities(uint32_t *word)
{
    *word = connection_->CursorCapabilityWord();
    return 0;
}

uint32_t OdbcBackend::CountOdbcTypes(uint32_t *count)
{
    *count = uint32_t(connection_->Types().size());
    return 0;
}

uint32_t OdbcBackend::GetOdbcTypeAt(uint32_t index, std::string *name, uint32_t *info)
{
    const auto &types = connection_->Types();
    if (index >= types.size()) {
        name->clear();
        *info = 0;
        return Fail(0, QelStatusNotFound,
                    "The data source has no field type number " + std::to_string(index) + ".");
    }
    *name = types[index].name;
    *info = types[index].info;
    return 0;
}

uint32_t OdbcBackend::GetOdbcTypeName(uint32_t key, std::string *name, uint32_t *info)
{
    const OdbcTypeInfo *type = TypeForKey(key);
    if (!type && (key & QelFieldAutoUnique))
        type = TypeForKey(key & ~QelFieldAutoUnique);
    if (!type) {
        name->clear();
        *info = 0;
        return Fail(0, QelStatusNotFound,
                    "The data source has no field type for the code " +
                        std::to_string(CodeOf(key)) + ".");
    }
    *name = type->name;
    *info = type->info;
    return 0;
}

} // namespace qelhost
