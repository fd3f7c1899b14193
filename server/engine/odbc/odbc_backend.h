// odbc_backend.h: the tables of an ODBC data source as the host's databases.
//
// Each table is a database and each column a field, with the ODBC type code
// of its SQL type in the field info word. Records are identified by the
// unique-ID field named at 'MDOp' when the table has such a column, else by
// the table's primary key (or a unique single-column index). Everything a
// caller names is checked against the data source's tables and columns and
// quoted with the driver's quote character; every value is a parameter.
#ifndef QELHOST_ENGINE_ODBC_ODBC_BACKEND_H
#define QELHOST_ENGINE_ODBC_ODBC_BACKEND_H

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/engine/handle_backend.h"
#include "server/engine/odbc/odbc_connection.h"

namespace qelhost {

struct OdbcTable;
struct CatalogColumns;
class CsvWriter;
class OdbcDataSources;
extern template class HandleBackend<OdbcTable>; // instantiated in odbc_backend.cpp

class OdbcBackend : public HandleBackend<OdbcTable> {
public:
    // Connects (or takes a connection of the site's pool); Ready() tells
    // whether it did, ErrorText(0) why not. Keeps the site's data sources
    // while it lives.
    OdbcBackend(std::shared_ptr<OdbcDataSources> sources, const std::string &connectionText);
    ~OdbcBackend() override;
    bool Ready() const { return connection_ != nullptr; }

    uint32_t CreateDatabase(const std::string &name) override;
    uint32_t DeleteDatabase(const std::string &name) override;
    uint32_t CountDatabases(uint32_t *count) override;
    uint32_t GetDatabaseNameAt(uint32_t index, std::string *name) override;
    uint32_t OpenDatabase(const std::string &name, uint32_t mode, const std::string &idField,
                          uint32_t *handle) override;
    uint32_t CloseDatabase(uint32_t handle) override;
    void SetError(uint32_t handle, const std::string &text) override;
    void CloseAll() override;

    uint32_t GetFieldInfo(uint32_t handle, const std::string &name, uint32_t *info) override;
    uint32_t AddField(uint32_t handle, const std::string &name, uint32_t info) override;
    uint32_t DeleteField(uint32_t handle, const std::string &name) override;
    uint32_t GetTypeInfo(const std::string &typeName, uint32_t *info) override;
    uint32_t GetOdbcCapabilities(uint32_t *word) override;
    uint32_t GetOdbcCursorCapabilities(uint32_t *word) override;
    uint32_t CountOdbcTypes(uint32_t *count) override;
    uint32_t GetOdbcTypeAt(uint32_t index, std::string *name, uint32_t *info) override;
    uint32_t GetOdbcTypeName(uint32_t key, std::string *name, uint32_t *info) override;

    uint32_t CountRecords(uint32_t handle, uint32_t *count) override;
    uint32_t NewRecord(uint32_t handle) override;
    uint32_t AddRecord(uint32_t handle) override;
    uint32_t UpdateRecord(uint32_t handle) override;
    uint32_t DeleteRecord(uint32_t handle, const std::string &id) override;
    uint32_t DeleteAllRecords(uint32_t handle) override;
    uint32_t SetFieldValue(uint32_t handle, const std::string &field,
                           const FormValue &value) override;
    uint32_t GetFieldValue(uint32_t handle, const std::string &field, uint32_t form,
                           FormValue *value) override;

    uint32_t ClearSearch(uint32_t handle) override;
    uint32_t Search(uint32_t handle, const std::string &criteria) override;
    uint32_t CountSearchResults(uint32_t handle, uint32_t *count) override;
    uint32_t MoveToFirstRecord(uint32_t handle) override;
    uint32_t MoveToLastRecord(uint32_t handle) override;
    uint32_t MoveToPreviousRecord(uint32_t handle) override;
    uint32_t MoveToNextRecord(uint32_t handle) override;
    uint32_t MoveToRecord(uint32_t handle, const std::string &id) override;
    uint32_t JumpRecords(uint32_t handle, int32_t count) override;

    uint32_t ExportRecords(uint32_t handle, const std::filesystem::path &path,
                           const std::string &fieldList, uint32_t *count) override;
    uint32_t ImportRecords(uint32_t handle, const std::filesystem::path &path,
                           uint32_t *count) override;

protected:
    // What the destructor does, for a subclass that must do it elsewhere:
    // closes every handle, gives the connection back to the pool and wipes
    // the password. Doing it twice does nothing more.
    void Release();

private:
    struct TableName {
        std::string catalog, schema, name; // as the driver lists them
    };

    bool ListTables(std::string *error);
    bool ListTablesOnce(std::string *error);
    // The tables from the catalog cache, when it holds the table's columns
    // and its catalog rows have not changed since they were read.
    // *columns: the cached columns; *generation: the cache's, when asked.
    bool CachedTableCurrent(const std::string &name, CatalogColumns *columns, uint64_t *generation);
    // The fingerprint of a table's catalog rows (false when there is none).
    bool ReadFingerprint(const std::string &name, const std::string &quoted,
                         std::string *fingerprint);
    // After a failure that lost the connection (class 08, or the driver
    // says it is dead), and before anything was written: a new connection.
    // *why, when given, says why there is none (the connection lost).
    bool Revive(std::string *why = nullptr);
    // A change of tables or columns made here: the lists are asked again,
    // by this backend and by every other one of the site.
    void CatalogChanged();
    const TableName *FindTable(const std::string &name);
    std::string QuotedTable(const TableName &table);
    // The table's columns: *current when given (the cached columns found
    // current) and nothing was changed here since generation, else read.
    bool LoadColumns(OdbcTable *table, std::string *error, const CatalogColumns *current = nullptr,
                     uint64_t generation = 0);
    // The columns as the catalog gives them (*read without the ID chosen).
    bool ReadColumns(const TableName &found, CatalogColumns *read, std::string *error);
    const OdbcTypeInfo *TypeForKey(uint32_t key);
    // scale: the places of a decimal, -1 for the default.
    bool ColumnDefinition(const std::string &name, uint32_t info, bool newTable, std::string *sql,
                          std::string *error, int scale = -1);
    bool ExportInParts(OdbcTable *table, const std::vector<size_t> &columns, CsvWriter &writer,
                       std::FILE *file, uint32_t *written, bool *ok, std::string *error);
    uint32_t StepTo(OdbcTable *table, int64_t target, bool clearOnFailure);
    uint32_t EndMove(uint32_t handle, uint32_t status, uint32_t missStatus, const char *missText);
    // Moves the cursor count records (not 0) on (count > 0) or back; a jump
    // says so, missText is the report of a move past the records found.
    uint32_t MoveBy(uint32_t handle, int32_t count, bool jump, const char *missText);
    bool Locate(OdbcTable *table, std::string *error);
    bool FetchCurrent(OdbcTable *table, std::vector<std::optional<std::string>> *row,
                      std::string *error);
    uint32_t ReadRecordById(OdbcTable *table, const std::optional<std::string> &id,
                            bool withSelection);

    std::shared_ptr<OdbcDataSources> sources_; // the site's options, pool, catalog cache, locks
    std::string connectionText_;               // pool key; holds the password, never shown
    std::string password_;                     // scrubbed from every error text
    std::string dataSource_;                   // lock key prefix
    std::string catalogKey_;                   // the catalog cache's key: data source and user
    std::unique_ptr<OdbcConnection> connection_;
    std::vector<TableName> tables_; // sorted by folded name
    bool tablesListed_ = false;
    bool wrote_ = false;        // a write was asked for in this tag call
    bool reviveWaited_ = false; // Revive has waited for a restarting server
};

} // namespace qelhost

#endif
