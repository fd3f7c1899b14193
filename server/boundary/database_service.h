// database_service.h: the host side of the database services.
//
// An Engine is one site's store of internal databases (one SQLite file in WAL
// mode) shared by every thread of the server. A DatabaseService serves the
// database dispatcher for one tag call: it decodes each service's arguments,
// runs it on the chosen backend (the internal databases, or a data source
// plugged in at 'MIni'), and answers in the dispatcher's buffer protocol.
#ifndef QELHOST_BOUNDARY_DATABASE_SERVICE_H
#define QELHOST_BOUNDARY_DATABASE_SERVICE_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qel/qel.h"
#include "server/engine/engine.h"

namespace qelhost {

class DatabaseBackend;
class DataSourceBackends;

class DatabaseService { // one per tag call; the destructor closes leftover handles
public:
    // engine: the site's internal databases (null: none); dataSources: the
    // site's data sources, which a start with a connection text reaches
    // (null: such a start is refused). Both are kept while the service lives.
    explicit DatabaseService(std::shared_ptr<Engine> engine,
                             std::shared_ptr<DataSourceBackends> dataSources = nullptr);
    ~DatabaseService();
    DatabaseService(const DatabaseService &) = delete;
    DatabaseService &operator=(const DatabaseService &) = delete;

    // The services Dispatch answers: starting and stopping, then those of its
    // route table (which the tests hold against the service layout table).
    static std::vector<uint32_t> ServedServices();

    // Serves one databaseDispatcher call; the arguments are addresses of the
    // caller's texts, buffers and cells, or 0. Returns 0 or a status code.
    uint32_t Dispatch(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4, QelArg a5,
                      QelArg a6);

    // The last error text of the database system, for the host's notice on a
    // failed tag; "" when there is none.
    std::string LastErrorText() const;

    // The connection text a start without one uses instead of the internal
    // databases ("" : the internal databases).
    void SetDefaultConnection(std::string connection)
    {
        defaultConnection_ = std::move(connection);
    }

    // The set in which each database this service creates is noted (by
    // backend and name, for the page that the calls belong to); null: none.
    void SetCreatedDatabases(std::set<std::string> *created) { created_ = created; }
    // Closes the handle and deletes its database when that was noted as
    // created and still has neither fields nor records; sets *name and
    // returns true then. Otherwise leaves the handle open and returns false.
    bool RemoveIfLeftEmpty(uint32_t handle, std::string *name);

    // Where the calls go, in words for the error log: "the ODBC data source
    // X" or "the internal databases"; "" before the database system was
    // started (or tried to start).
    std::string DataSourceText() const;

    // The backend serving the calls: "internal", "odbc", or kNoBackend
    // ("none") before the database system is started; known from the start,
    // so asking costs nothing.
    static constexpr const char *kNoBackend = "none";
    const char *BackendKind() const;
    // Whether a backend is started (BackendKind() is not kNoBackend; its
    // address may differ from one file of the build to another).
    bool Started() const { return backend_ != nullptr; }
    // What the last successful export or import did, for the host's log
    // ("exported 3 records of the database Books to books.csv"), then "".
    std::string TakeTransferSummary() { return std::move(transferSummary_); }

    struct Handlers; // the services' handlers, one per family

private:
    // Accepts an export or import path only inside the transfer folder (after
    // following symbolic links); gives the resolved path or the reason.
    bool CheckTransferPath(const std::string &given, std::filesystem::path *resolved,
                           std::string *why) const;
    void HideServerPath(DatabaseBackend *db, uint32_t handle,
                        const std::filesystem::path &path) const;
    // Serves a service of the started database system from the table of
    // handlers (server/boundary/database_calls.cpp).
    uint32_t Route(uint32_t service, QelArg a1, QelArg a2, QelArg a3, QelArg a4, QelArg a5,
                   QelArg a6);

    std::shared_ptr<Engine> engine_;                  // the site's internal databases
    std::shared_ptr<DataSourceBackends> dataSources_; // the site's data sources
    std::unique_ptr<DatabaseBackend> backend_;        // set at 'MIni', reset at 'MTrm'
    const char *backendKind_ = kNoBackend; // "internal" or "odbc", known when backend_ is set
    std::string systemError_;              // last error without a handle
    std::string defaultConnection_;        // the site-wide data source; holds its password
    std::string transferSummary_;
    std::set<std::string> *created_ = nullptr; // see SetCreatedDatabases
    std::string backendKey_; // "internal", or "odbc " and the data source, for created_

    // The key of a database of the started backend in created_.
    std::string CreatedKey(const std::string &name) const;
};

} // namespace qelhost

#endif
