// database_backend.h: one database system behind the dispatcher.
//
// DatabaseService decodes the dispatcher's arguments and answers in its
// buffer protocol; a backend does the work on plain C++ values. The internal
// databases are one backend; a data source chosen at 'MIni' is another, so
// each service is one virtual operation here. Every operation returns 0 or a
// status and leaves the reason in ErrorText (of the handle, or of the system
// for handle 0).
#ifndef QELHOST_ENGINE_DATABASE_BACKEND_H
#define QELHOST_ENGINE_DATABASE_BACKEND_H

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "server/engine/csv.h"
#include "server/engine/database_locks.h"
#include "server/engine/field_types.h"

namespace qelhost {

// A count of records as the services' 32-bit cell carries it: a count past
// the cell is the cell's largest value, never the count modulo 2^32 (a table
// of 2^32 + 5 rows must not read as 5), and nothing is below 0.
constexpr uint32_t CappedCount(int64_t count)
{
    return count < 0 ? 0 : count > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(count);
}

class DatabaseBackend {
public:
    virtual ~DatabaseBackend() = default;

    // Databases.
    virtual uint32_t CreateDatabase(const std::string &name) = 0;
    virtual uint32_t DeleteDatabase(const std::string &name) = 0;
    virtual uint32_t CountDatabases(uint32_t *count) = 0;
    virtual uint32_t GetDatabaseNameAt(uint32_t index, std::string *name) = 0;
    virtual uint32_t OpenDatabase(const std::string &name, uint32_t mode,
                                  const std::string &idField, uint32_t *handle) = 0;
    virtual uint32_t CloseDatabase(uint32_t handle) = 0;
    virtual uint32_t GetDatabaseName(uint32_t handle, std::string *name) = 0;
    virtual std::string ErrorText(uint32_t handle) const = 0; // handle 0: the system's
    virtual void SetError(uint32_t handle, const std::string &text) = 0;
    virtual void CloseAll() = 0; // closes every handle left open

    // Fields and types.
    virtual uint32_t CountFields(uint32_t handle, uint32_t *count) = 0;
    virtual uint32_t GetFieldAt(uint32_t handle, uint32_t index, std::string *name,
                                uint32_t *info) = 0;
    virtual uint32_t GetFieldInfo(uint32_t handle, const std::string &name, uint32_t *info) = 0;
    virtual uint32_t AddField(uint32_t handle, const std::string &name, uint32_t info) = 0;
    virtual uint32_t DeleteField(uint32_t handle, const std::string &name) = 0;
    virtual uint32_t GetTypeInfo(const std::string &typeName, uint32_t *info) = 0;
    virtual uint32_t GetOdbcCapabilities(uint32_t *word) = 0;
    virtual uint32_t GetOdbcCursorCapabilities(uint32_t *word) = 0;
    virtual uint32_t CountOdbcTypes(uint32_t *count) = 0;
    virtual uint32_t GetOdbcTypeAt(uint32_t index, std::string *name, uint32_t *info) = 0;
    virtual uint32_t GetOdbcTypeName(uint32_t key, std::string *name, uint32_t *info) = 0;

    // Records and values.
    virtual uint32_t CountRecords(uint32_t handle, uint32_t *count) = 0;
    virtual uint32_t NewRecord(uint32_t handle) = 0;
    virtual uint32_t AddRecord(uint32_t handle) = 0;
    virtual uint32_t UpdateRecord(uint32_t handle) = 0;
    virtual uint32_t DeleteRecord(uint32_t handle, const std::string &id) = 0;
    virtual uint32_t DeleteAllRecords(uint32_t handle) = 0;
    virtual uint32_t SetFieldValue(uint32_t handle, const std::string &field,
                                   const FormValue &value) = 0;
    virtual uint32_t GetFieldValue(uint32_t handle, const std::string &field, uint32_t form,
                                   FormValue *value) = 0;

    // Searches and movement.
    virtual uint32_t ClearSearch(uint32_t handle) = 0;
    virtual uint32_t Search(uint32_t handle, const std::string &criteria) = 0;
    virtual uint32_t CountSearchResults(uint32_t handle, uint32_t *count) = 0;
    virtual uint32_t MoveToFirstRecord(uint32_t handle) = 0;
    virtual uint32_t MoveToLastRecord(uint32_t handle) = 0;
    virtual uint32_t MoveToPreviousRecord(uint32_t handle) = 0;
    virtual uint32_t MoveToNextRecord(uint32_t handle) = 0;
    virtual uint32_t MoveToRecord(uint32_t handle, const std::string &id) = 0;
    virtual uint32_t JumpRecords(uint32_t handle, int32_t count) = 0;

    // Export and import; the paths have been checked against the transfer folder.
    virtual uint32_t ExportRecords(uint32_t handle, const std::filesystem::path &path,
                                   const std::string &fieldList, uint32_t *count) = 0;
    virtual uint32_t ImportRecords(uint32_t handle, const std::filesystem::path &path,
                                   uint32_t *count) = 0;

    CsvEncoding csvEncoding = CsvEncoding::Utf8;           // of the files ExportRecords writes
    char csvSeparator = ',';                               // between their values
    std::chrono::milliseconds lockWait = kDefaultLockWait; // how long an open waits for its lock
};

// The data sources of one site: makes the backend of a connection text of
// 'MIni' (data source, user and password joined by commas). A site holds one
// and shares it with its tag calls, which keep it while they run; what it
// keeps (connections, options, catalog lists) is the site's alone.
class DataSourceBackends {
public:
    virtual ~DataSourceBackends() = default;
    // Null and *error when it cannot connect; the error text never repeats
    // the password.
    virtual std::unique_ptr<DatabaseBackend> Connect(const std::string &connection,
                                                     std::string *error) = 0;
};

} // namespace qelhost

#endif
