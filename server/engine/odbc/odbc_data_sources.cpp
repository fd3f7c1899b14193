// odbc_data_sources.cpp: the ODBC data sources of one site (see
// odbc_data_sources.h).
#include "server/engine/odbc/odbc_data_sources.h"

#include <algorithm>

#include "server/engine/odbc/odbc_backend.h"

namespace qelhost {

std::shared_ptr<OdbcDataSources> OdbcDataSources::Make(const OdbcOptions &options)
{
    return std::shared_ptr<OdbcDataSources>(new OdbcDataSources(options));
}

OdbcDataSources::OdbcDataSources(const OdbcOptions &options)
    : options_(options), pool_(options.poolSize, options.probeAfterIdle)
{}

std::unique_ptr<OdbcConnection> OdbcDataSources::Connect(const DataSourceLogin &login,
                                                         std::string *error, int fetchRows,
                                                         bool oneReader) const
{
    return ConnectDataSource(login, options_, error, fetchRows, oneReader);
}

std::unique_ptr<DatabaseBackend> OdbcDataSources::Connect(const std::string &connection,
                                                          std::string *error)
{
    // Each tag call's backend runs its calls on the caller, the HTTP worker.
    // The workers have the system's default stack (8 MiB on Linux), room
    // enough for the driver manager and the drivers; handing the calls to a
    // thread made for the backend made a listing page's tag call take about
    // twice as long (bench/host_odbc_call_thread_bench.cpp: 1.85 to 2.0).
    auto backend = std::make_unique<OdbcBackend>(shared_from_this(), connection);
    if (!backend->Ready()) {
        *error = backend->ErrorText(0);
        return nullptr;
    }
    return backend;
}

bool OdbcDataSources::Answers(const std::string &connection)
{
    std::unique_ptr<OdbcConnection> pooled = pool_.Take(connection, nullptr);
    if (!pooled || !pooled->Answers()) {
        pooled.reset(); // one that does not answer is not pooled again
        DataSourceLogin login;
        std::string error;
        if (SplitConnectionText(connection, &login))
            pooled = Connect(login, &error);
        std::fill(login.password.begin(), login.password.end(), '\0');
        if (!pooled || !pooled->Answers())
            return false;
    }
    pool_.Return(connection, std::move(pooled));
    return true;
}

} // namespace qelhost
