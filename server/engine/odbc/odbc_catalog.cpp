// odbc_catalog.cpp: the data source's catalog as an ODBC backend sees it:
// the table list (read again on a new connection when the pooled one was
// lost), the site's catalog cache and the fingerprint that shows a cached
// table is still current, and the columns and keys of a table read as
// fields.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "server/common/request_deadline.h"

#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_catalog_cache.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "server/engine/odbc/odbc_table.h"
#include "server/engine/odbc/odbc_text.h"

namespace qelhost {

namespace {

// A column declared "numeric(12,2)" or "decimal(8,3)" that its driver
// describes as another type, or with its precision and scale confused (the
// SQLite driver says double or varchar, of size 2 and 10 decimals): an exact
// number of the declaration's precision and scale, so that a value with more
// decimals than the column keeps is refused as it is on other servers.
void TakeDeclaredDecimal(OdbcColumn *column)
{
    const std::string type = ToLowerAscii(column->typeName);
    const bool numeric = type.rfind("numeric(", 0) == 0, decimal = type.rfind("decimal(", 0) == 0;
    if (!numeric && !decimal)
        return;
    int precision = 0, scale = 0;
    char close = 0;
    if (std::sscanf(type.c_str() + 8, "%d , %d %c", &precision, &scale, &close) != 3 ||
        close != ')' || precision < 1 || scale < 0 || scale > precision || precision > 1000)
        return;
    column->sqlType = numeric ? SQL_NUMERIC : SQL_DECIMAL;
    column->size = uint32_t(precision);
    column->digits = int16_t(scale);
}

} // namespace

// ---- Tables --------------------------------------------------------------

// The listing is the first statement of most tag calls: one that finds the
// connection gone (a server restarted since it was pooled) is run again on
// a new connection.
bool OdbcBackend::ListTables(std::string *error)
{
    if (ListTablesOnce(error))
        return true;
    std::string why;
    if (!Revive(&why)) {
        if (!why.empty()) // say what happened: the connection, not the tables
            *error = why;
        return false;
    }
    return ListTablesOnce(error);
}

bool OdbcBackend::Revive(std::string *why)
{
    if (wrote_ || !connection_)
        return false; // a write may have been done: no second try
    if (!IsConnectionLostState(LastDiagnosticState()) && connection_->Alive())
        return false;
    DataSourceLogin login;
    if (!SplitConnectionText(connectionText_, &login))
        return false;
    // A server that restarts refuses connections for a moment: asked
    // again for a few seconds (no longer than the request may still take),
    // once in a tag call; later calls of it try once.
    std::string error;
    std::unique_ptr<OdbcConnection> fresh;
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(reviveWaited_ ? 0 : 3);
    reviveWaited_ = true;
    while (!(fresh = sources_->Connect(login, &error))) {
        const RequestDeadline *deadline = CurrentRequestDeadline();
        if (std::chrono::steady_clock::now() >= until ||
            (deadline && deadline->Remaining() < std::chrono::milliseconds(200)))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fill(login.password.begin(), login.password.end(), '\0');
    if (!fresh) {
        if (why)
            *why = "The connection to the data source " + dataSource_ +
                   " was lost, and a new one could not be made: " + error;
        return false;
    }
    // The open tables' statements belong to the dead connection: they go
    // before it does.
    for (auto &entry : open_) {
        entry.second->CloseLive();
        entry.second->live = OdbcStatement();
    }
    connection_ = std::move(fresh);
    return true;
}

// What changes with a table's columns, defaults and indexes, where the
// server has a query for it.
bool OdbcBackend::ReadFingerprint(const std::string &name, const std::string &quoted,
                                  std::string *fingerprint)
{
    const OdbcDialect &dialect = connection_->Dialect();
    const char *query = dialect.fingerprintQuery;
    if (!query)
        return false;
    std::vector<Param> params;
    for (const char *c = query; *c; ++c)
        if (*c == '?')
            params.push_back(Param{dialect.fingerprintByName ? name : quoted});
    Value value;
    std::string error;
    if (!RunOnce(*connection_, query, params, nullptr, &value, &error) &&
        !(Revive() && RunOnce(*connection_, query, params, nullptr, &value, &error)))
        return false;
    *fingerprint = value.value_or("");
    return !fingerprint->empty();
}

bool OdbcBackend::CachedTableCurrent(const std::string &name, CatalogColumns *columns,
                                     uint64_t *generation)
{
    const std::chrono::milliseconds age = sources_->Options().catalogCacheTime;
    std::vector<CatalogTableName> cached;
    *generation = sources_->Catalog().Generation(catalogKey_);
    if (!connection_->Dialect().fingerprintQuery ||
        !sources_->Catalog().Tables(catalogKey_, age, &cached))
        return false;
    tables_.clear();
    for (const CatalogTableName &table : cached)
        tables_.push_back(TableName{table.catalog, table.schema, table.name});
    tablesListed_ = true;
    const TableName *found = FindTable(name);
    if (!found || !sources_->Catalog().Columns(catalogKey_, found->name, age, columns) ||
        columns->fingerprint.empty())
        return false;
    std::string now;
    if (ReadFingerprint(columns->name, columns->quoted, &now) && now == columns->fingerprint)
        return true;
    sources_->Catalog().Forget(catalogKey_); // changed elsewhere: everything is asked again
    return false;
}

void OdbcBackend::CatalogChanged()
{
    tablesListed_ = false;
    sources_->Catalog().Forget(catalogKey_);
}

bool OdbcBackend::ListTablesOnce(std::string *error)
{
    const uint64_t generation = sources_->Catalog().Generation(catalogKey_);
    OdbcStatement statement = connection_->NewStatement(error);
    if (!statement)
        return false;
    // The data source's own database: on a server whose catalogs are its
    // databases (MariaDB), the connection's current one, not every one the
    // login can see.
    std::string catalog;
    if (connection_->Dialect().currentCatalogOnly)
        catalog = connection_->CurrentCatalog();
    SQLRETURN rc =
        SQLTables(statement.get(), catalog.empty() ? nullptr : (SQLCHAR *)catalog.c_str(),
                  catalog.empty() ? 0 : SQL_NTS, nullptr, 0, (SQLCHAR *)"%", SQL_NTS,
                  (SQLCHAR *)"TABLE", SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
        return false;
    }
    std::vector<TableName> tables;
    const std::string &catalogName = catalog;
    while (SQL_SUCCEEDED(rc = SQLFetch(statement.get()))) {
        Value catalogValue, schema, name;
        if (!statement.GetText(1, &catalogValue, error) || !statement.GetText(2, &schema, error) ||
            !statement.GetText(3, &name, error))
            return false;
        if (!name || name->empty())
            continue;
        if (!catalogName.empty() && catalogValue.value_or("") != catalogName)
            continue;
        TableName table{catalogValue.value_or(""), schema.value_or(""), *name};
        bool seen = false;
        for (const TableName &known : tables)
            if (ToLowerAscii(known.name) == ToLowerAscii(table.name))
                seen = true;
        if (!seen)
            tables.push_back(table); // the first schema that has the name
    }
    if (rc != SQL_NO_DATA) {
        *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
        return false;
    }
    std::stable_sort(tables.begin(), tables.end(), [](const TableName &a, const TableName &b) {
        std::string fa = ToLowerAscii(a.name), fb = ToLowerAscii(b.name);
        return fa != fb ? fa < fb : a.name < b.name;
    });
    tables_ = std::move(tables);
    tablesListed_ = true;
    std::vector<CatalogTableName> listed;
    for (const TableName &table : tables_)
        listed.push_back(CatalogTableName{table.catalog, table.schema, table.name});
    sources_->Catalog().StoreTables(catalogKey_, generation, listed);
    return true;
}

const OdbcBackend::TableName *OdbcBackend::FindTable(const std::string &name)
{
    std::string folded = ToLowerAscii(name);
    for (const TableName &table : tables_)
        if (table.name == name)
            return &table;
    for (const TableName &table : tables_)
        if (ToLowerAscii(table.name) == folded)
            return &table;
    return nullptr;
}

std::string OdbcBackend::QuotedTable(const TableName &table)
{
    std::string quoted;
    if (!table.schema.empty())
        quoted = connection_->Quote(table.schema) + ".";
    return quoted + connection_->Quote(table.name);
}

bool OdbcBackend::LoadColumns(OdbcTable *table, std::string *error, const CatalogColumns *current,
                              uint64_t generation)
{
    const TableName *found = FindTable(table->name);
    if (!found)
        return true; // not stored yet
    CatalogColumns read;
    // Nothing was changed through this host since the columns were checked.
    if (current && current->name == found->name &&
        sources_->Catalog().Generation(catalogKey_) == generation) {
        read = *current;
    } else {
        const uint64_t now = sources_->Catalog().Generation(catalogKey_);
        if (!ReadColumns(*found, &read, error))
            return false;
        sources_->Catalog().StoreColumns(catalogKey_, now, read);
    }
    table->name = read.name;
    table->quoted = read.quoted;
    table->columns = read.columns;
    const std::vector<std::string> &primary = read.primary;
    // The identifying column: the ID's own, else the primary key, else a
    // unique single-column index.
    table->idIsColumn = table->ColumnIndex(table->idName) >= 0;
    table->idColumn = table->ColumnIndex(table->idName);
    if (table->idColumn < 0 && primary.size() == 1)
        table->idColumn = table->ColumnIndex(primary[0]);
    if (table->idColumn < 0)
        for (size_t i = 0; i < table->columns.size() && table->idColumn < 0; ++i)
            if (table->columns[i].info & QelFieldUnique)
                table->idColumn = int(i);
    table->fields = table->columns;
    // A server without tables of no columns (MariaDB) makes a new database
    // with its counter alone: until a field is added it has no fields, as
    // the new database of any other data source.
    if (table->columns.size() == 1 && (table->columns[0].info & QelFieldAutoUnique) &&
        ToLowerAscii(table->columns[0].name) == ToLowerAscii(kDefaultIdName))
        table->fields.clear();
    table->readOnly.clear();
    if (table->idColumn < 0 && !table->columns.empty()) {
        // Without a single-column key the row address the database offers
        // identifies the records, under the ID's name; as it is no lasting
        // key, the records are only read.
        const OdbcDialect &dialect = connection_->Dialect();
        OdbcColumn address;
        address.name = table->idName;
        address.digits = 0;
        address.quoted = dialect.rowAddress;
        address.select = dialect.rowAddressSelect;
        address.mark = dialect.rowAddressMark;
        address.asText = dialect.rowAddressText;
        address.sqlType = dialect.rowAddressText ? SQL_VARCHAR : SQL_BIGINT;
        address.info = dialect.rowAddressText
                           ? (uint32_t(QelTypeSqlVarChar) << QelFieldTypeShift) | 32
                           : uint32_t(QelTypeSqlBigInt) << QelFieldTypeShift;
        if (!address.quoted.empty()) {
            address.info |= QelFieldIndexed | QelFieldUnique;
            table->columns.push_back(address);
            table->idColumn = int(table->columns.size() - 1);
            table->readOnly = "The database " + table->name +
                              " has no single-column key, so its records are "
                              "identified by their row address (" +
                              address.quoted + ") and can only be read.";
        } else {
            table->readOnly = "The database " + table->name +
                              " has no single-column key, so its records cannot be told apart "
                              "and can only be read.";
        }
    }
    return true;
}

// The columns of a listed table and their keys, from the driver's catalog.
bool OdbcBackend::ReadColumns(const TableName &listed, CatalogColumns *read, std::string *error)
{
    const TableName *found = &listed;
    OdbcTable scratch; // what the reading below fills in
    OdbcTable *table = &scratch;
    table->name = found->name;
    table->quoted = QuotedTable(*found);
    // Read before the columns, so that a change while they are read shows
    // as a fingerprint that no longer holds next time.
    read->fingerprint.clear();
    const OdbcDialect &dialect = connection_->Dialect();
    if (!ReadFingerprint(found->name, table->quoted, &read->fingerprint))
        read->fingerprint.clear();
    auto arg = [](const std::string &text) {
        return text.empty() ? nullptr : (SQLCHAR *)text.c_str();
    };
    auto len = [](const std::string &text) { return SQLSMALLINT(text.empty() ? 0 : SQL_NTS); };
    {
        OdbcStatement statement = connection_->NewStatement(error);
        if (!statement)
            return false;
        SQLRETURN rc = SQLColumns(statement.get(), arg(found->catalog), len(found->catalog),
                                  arg(found->schema), len(found->schema),
                                  (SQLCHAR *)found->name.c_str(), SQL_NTS, (SQLCHAR *)"%", SQL_NTS);
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, statement.get());
            return false;
        }
        while (SQL_SUCCEEDED(rc = SQLFetch(statement.get()))) {
            Value schema, tableName, name, dataType, typeName, size, digits, remarks, defaultValue;
            if (!statement.GetText(2, &schema, error) || !statement.GetText(3, &tableName, error) ||
                !statement.GetText(4, &name, error) || !statement.GetText(5, &dataType, error) ||
                !statement.GetText(6, &typeName, error) || !statement.GetText(7, &size, error) ||
                !statement.GetText(9, &digits, error) || !statement.GetText(12, &remarks, error) ||
                !statement.GetText(13, &defaultValue, error))
                return false;
            // The table argument is a pattern ("_" matches any character).
            if (!tableName || *tableName != found->name || schema.value_or("") != found->schema ||
                !name)
                continue;
            OdbcColumn column;
            column.name = *name;
            column.quoted = connection_->Quote(*name);
            column.sqlType = int16_t(std::atoi(dataType.value_or("0").c_str()));
            column.typeName = typeName.value_or("");
            long long length = std::atoll(size.value_or("0").c_str());
            column.size = uint32_t(std::clamp<long long>(length, 0, 0x7FFFFFFF));
            column.digits = int16_t(std::atoi(digits.value_or("0").c_str()));
            TakeDeclaredDecimal(&column);
            const uint32_t code = PresentedCode(column);
            column.info = (code << QelFieldTypeShift) |
                          (HasLength(code) ? std::min<uint32_t>(column.size, QelFieldSizeMask) : 0);
            // A column numbered from a sequence gives its own values.
            if (IsIntegerCode(code) &&
                ToLowerAscii(defaultValue.value_or("")).find("nextval(") != std::string::npos)
                column.info |= QelFieldAutoUnique;
            // Read as text in a form that gives the value back exactly.
            column.select = column.quoted;
            if (IsBitCode(code))
                column.select = Fill(dialect.bitSelect, column.quoted);
            else if (IsFloatCode(code))
                column.select = Fill(dialect.floatSelect, column.quoted);
            if (PresentedAsText(column, dialect)) {
                column.asText = true;
                column.binary = IsBinaryColumn(column);
                column.info = (uint32_t(QelTypeSqlVarChar) << QelFieldTypeShift) |
                              std::clamp<uint32_t>(column.binary ? column.size * 2 : column.size,
                                                   kMinTextSize, QelFieldSizeMask);
                if (column.binary) {
                    column.select = Fill(dialect.binarySelect, column.quoted);
                } else if (dialect.castsTypedText) {
                    // Written as text that the server casts to the type;
                    // times and uuids read in the server's text form, as
                    // psqlODBC would drop a time zone and capitalise a uuid.
                    if ((code >= QelTypeSqlDateTime && code <= QelTypeSqlTimestamp) ||
                        code == QelTypeSqlGuid)
                        column.select = "CAST(" + column.quoted + " AS " + dialect.textCast + ")";
                    column.mark = "CAST(? AS " + connection_->Quote(column.typeName) + ")";
                }
            }
            table->columns.push_back(column);
        }
    }
    // Indexed and unique from the driver's statistics and primary key.
    std::map<std::string, std::vector<std::string>> indexColumns;
    std::map<std::string, bool> indexUnique;
    std::vector<std::string> primary;
    bool keysRead = false;
    if (dialect.keysQuery) {
        // A server that answers both in one query of its catalog, where the
        // two catalog functions of its driver take a query each.
        OdbcStatement statement = connection_->NewStatement(error);
        std::vector<Param> params{Param{table->quoted}};
        std::vector<SQLLEN> indicators;
        if (statement &&
            SQL_SUCCEEDED(SQLPrepare(statement.get(), (SQLCHAR *)dialect.keysQuery, SQL_NTS)) &&
            BindParams(statement.get(), params, &indicators, error) &&
            SQL_SUCCEEDED(SQLExecute(statement.get()))) {
            keysRead = true;
            while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
                Value indexName, unique, isPrimary, column;
                if (!statement.GetText(1, &indexName, error) ||
                    !statement.GetText(2, &unique, error) ||
                    !statement.GetText(3, &isPrimary, error) ||
                    !statement.GetText(4, &column, error))
                    break;
                if (!indexName || !column)
                    continue;
                bool truth = false;
                indexColumns[*indexName].push_back(*column);
                indexUnique[*indexName] = ReadBoolean(unique.value_or("0"), &truth) && truth;
                if (ReadBoolean(isPrimary.value_or("0"), &truth) && truth)
                    primary.push_back(*column);
            }
        }
    }
    if (!keysRead) {
        OdbcStatement statement = connection_->NewStatement(error);
        if (statement && SQL_SUCCEEDED(SQLStatistics(
                             statement.get(), arg(found->catalog), len(found->catalog),
                             arg(found->schema), len(found->schema), (SQLCHAR *)found->name.c_str(),
                             SQL_NTS, SQL_INDEX_ALL, SQL_QUICK))) {
            while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
                Value nonUnique, indexName, type, column;
                if (!statement.GetText(4, &nonUnique, error) ||
                    !statement.GetText(6, &indexName, error) ||
                    !statement.GetText(7, &type, error) || !statement.GetText(9, &column, error))
                    break;
                if (!indexName || !column ||
                    std::atoi(type.value_or("0").c_str()) == SQL_TABLE_STAT)
                    continue;
                indexColumns[*indexName].push_back(*column);
                indexUnique[*indexName] = std::atoi(nonUnique.value_or("1").c_str()) == SQL_FALSE;
            }
        }
    }
    if (!keysRead) {
        OdbcStatement statement = connection_->NewStatement(error);
        if (statement &&
            SQL_SUCCEEDED(SQLPrimaryKeys(statement.get(), arg(found->catalog), len(found->catalog),
                                         arg(found->schema), len(found->schema),
                                         (SQLCHAR *)found->name.c_str(), SQL_NTS))) {
            while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
                Value column;
                if (!statement.GetText(4, &column, error))
                    break;
                if (column)
                    primary.push_back(*column);
            }
        }
    }
    for (const auto &entry : indexColumns) {
        int first = table->ColumnIndex(entry.second.front());
        if (first < 0)
            continue;
        table->columns[size_t(first)].info |= QelFieldIndexed;
        if (entry.second.size() == 1 && indexUnique[entry.first])
            table->columns[size_t(first)].info |= QelFieldUnique;
    }
    if (primary.size() == 1) {
        int index = table->ColumnIndex(primary[0]);
        if (index >= 0) {
            OdbcColumn &column = table->columns[size_t(index)];
            column.info |= QelFieldIndexed | QelFieldUnique;
        }
    }
    // The columns the server numbers (auto-increment, identity, SQLite's
    // row id) or computes: the only ones given their values by the
    // database. SQLite's driver also names a unique column as the primary
    // key of a table that has none, so the table's own declaration decides.
    if (dialect.numberedColumnsQuery) {
        std::vector<Param> params;
        for (const char *c = dialect.numberedColumnsQuery; *c; ++c)
            if (*c == '?')
                params.push_back(Param{dialect.numberedByQuotedName ? table->quoted : found->name});
        OdbcStatement statement;
        std::vector<SQLLEN> indicators;
        std::string ignored;
        if (Run(*connection_, &statement, dialect.numberedColumnsQuery, params, &indicators,
                &ignored))
            while (SQL_SUCCEEDED(SQLFetch(statement.get()))) {
                Value name, kind;
                if (!ReadValue(*connection_, statement, 1, &name, &ignored) ||
                    !ReadValue(*connection_, statement, 2, &kind, &ignored))
                    break;
                const int index = name ? table->ColumnIndex(*name) : -1;
                if (index < 0)
                    continue;
                OdbcColumn &column = table->columns[size_t(index)];
                if (kind.value_or("") == "computed")
                    column.computed = true;
                else if (kind.value_or("") == "typed")
                    column.asText = true; // an empty text is no value
                else if (IsIntegerCode(CodeOf(column.info)))
                    column.info |= QelFieldAutoUnique;
            }
    }
    // Auto-unique and case-sensitive from the type information: of the
    // column's type as the result set describes it, and of its type name.
    if (!table->columns.empty()) {
        std::string list;
        for (const OdbcColumn &column : table->columns)
            list += (list.empty() ? "" : ", ") + column.quoted;
        // A server whose column defaults (a sequence numbers the column)
        // and type list say it all is spared the query.
        OdbcStatement statement;
        if (dialect.columnAttributes)
            statement = connection_->NewStatement(error);
        std::string sql = "SELECT " + list + " FROM " + table->quoted + " WHERE 1 = 0";
        if (statement &&
            SQL_SUCCEEDED(SQLExecDirect(statement.get(), (SQLCHAR *)sql.c_str(), SQL_NTS))) {
            for (size_t i = 0; i < table->columns.size(); ++i) {
                SQLLEN autoUnique = 0, caseSensitive = 0;
                SQLColAttribute(statement.get(), SQLUSMALLINT(i + 1), SQL_DESC_AUTO_UNIQUE_VALUE,
                                nullptr, 0, nullptr, &autoUnique);
                SQLColAttribute(statement.get(), SQLUSMALLINT(i + 1), SQL_DESC_CASE_SENSITIVE,
                                nullptr, 0, nullptr, &caseSensitive);
                if (autoUnique == SQL_TRUE && !dialect.numberedColumnsQuery)
                    table->columns[i].info |= QelFieldAutoUnique;
                if (caseSensitive == SQL_TRUE && IsTextCode(CodeOf(table->columns[i].info)))
                    table->columns[i].info |= QelFieldCaseSensitive;
            }
        }
        for (OdbcColumn &column : table->columns)
            for (const OdbcTypeInfo &type : connection_->AllTypes())
                if (ToLowerAscii(type.name) == ToLowerAscii(column.typeName) &&
                    type.sqlType == column.sqlType) {
                    if ((type.info & QelFieldAutoUnique) && dialect.typeListNumbers)
                        column.info |= QelFieldAutoUnique;
                    if ((type.info & QelFieldCaseSensitive) && IsTextCode(CodeOf(column.info)))
                        column.info |= QelFieldCaseSensitive;
                    break;
                }
    }
    read->name = table->name;
    read->quoted = table->quoted;
    read->columns = std::move(table->columns);
    read->primary = std::move(primary);
    return true;
}

} // namespace qelhost
