// odbc_pool.cpp: the pool of idle connections, per connection text.
#include "server/engine/odbc/odbc_connection.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace qelhost {
namespace {

struct IdleConnection {
    std::unique_ptr<OdbcConnection> connection;
    std::chrono::steady_clock::time_point since;
};

struct Pool {
    std::mutex mutex;
    std::map<std::string, std::vector<IdleConnection>> idle;
    std::chrono::seconds idleTime{60};
};

Pool &ThePool()
{
    static Pool *pool = new Pool; // lives until exit: connections may be returned late
    return *pool;
}

} // namespace

std::unique_ptr<OdbcConnection> TakePooledConnection(const std::string &connectionText,
                                                     std::chrono::steady_clock::time_point *since)
{
    Pool &pool = ThePool();
    std::vector<std::unique_ptr<OdbcConnection>> stale;
    std::unique_ptr<OdbcConnection> found;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        auto entry = pool.idle.find(connectionText);
        if (entry == pool.idle.end())
            return nullptr;
        auto now = std::chrono::steady_clock::now();
        while (!entry->second.empty()) {
            IdleConnection idle = std::move(entry->second.back());
            entry->second.pop_back();
            if (now - idle.since > pool.idleTime) {
                stale.push_back(std::move(idle.connection));
                continue;
            }
            found = std::move(idle.connection);
            if (since)
                *since = idle.since;
            break;
        }
        if (entry->second.empty())
            pool.idle.erase(entry);
    }
    // Disconnects happen outside the lock; so does the liveness check.
    stale.clear();
    if (found && !found->Alive())
        found.reset();
    return found;
}

// A pooled connection that is still good, asked for an answer when it has
// been idle for a while; dead ones are dropped on the way.
std::unique_ptr<OdbcConnection> TakeLiveConnection(const std::string &connectionText)
{
    for (int tries = 0; tries < 64; ++tries) {
        std::chrono::steady_clock::time_point since;
        std::unique_ptr<OdbcConnection> found = TakePooledConnection(connectionText, &since);
        if (!found)
            return nullptr;
        if (std::chrono::steady_clock::now() - since < CurrentOdbcOptions().probeAfterIdle ||
            found->Answers()) {
            ClearLastDiagnosticState(); // a dead one asked before is no concern of this one
            return found;
        }
    }
    return nullptr;
}

void ReturnPooledConnection(const std::string &connectionText,
                            std::unique_ptr<OdbcConnection> connection)
{
    if (!connection)
        return;
    std::string error;
    // Nothing half done travels to the next user.
    connection->EndTransaction(false, nullptr);
    if (!connection->SetAutoCommit(true, &error) || !connection->Alive())
        return;
    if (IsConnectionLostState(LastDiagnosticState()))
        return; // its server went away meanwhile
    Pool &pool = ThePool();
    std::unique_ptr<OdbcConnection> surplus;
    std::lock_guard<std::mutex> lock(pool.mutex);
    if (pool.idleTime.count() == 0)
        return;
    auto &list = pool.idle[connectionText];
    if (list.size() >= std::max<size_t>(CurrentOdbcOptions().poolSize, 1))
        return; // the connection closes
    list.push_back(IdleConnection{std::move(connection), std::chrono::steady_clock::now()});
}

void SetPoolIdleTime(std::chrono::seconds seconds)
{
    Pool &pool = ThePool();
    std::map<std::string, std::vector<IdleConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.idleTime = seconds;
        if (seconds.count() == 0)
            dropped.swap(pool.idle);
    }
}

void DropPooledConnections()
{
    Pool &pool = ThePool();
    std::map<std::string, std::vector<IdleConnection>> dropped;
    std::lock_guard<std::mutex> lock(pool.mutex);
    dropped.swap(pool.idle);
}

size_t PooledConnectionCount()
{
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    size_t count = 0;
    for (const auto &entry : pool.idle)
        count += entry.second.size();
    return count;
}

bool DataSourceAnswers(const std::string &connection)
{
    std::unique_ptr<OdbcConnection> pooled = TakePooledConnection(connection, nullptr);
    if (!pooled || !pooled->Answers()) {
        pooled.reset(); // one that does not answer is not pooled again
        DataSourceLogin login;
        std::string error;
        if (SplitConnectionText(connection, &login))
            pooled = ConnectDataSource(login, &error);
        std::fill(login.password.begin(), login.password.end(), '\0');
        if (!pooled || !pooled->Answers())
            return false;
    }
    ReturnPooledConnection(connection, std::move(pooled));
    return true;
}

} // namespace qelhost
