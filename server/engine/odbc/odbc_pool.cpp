// odbc_pool.cpp: a site's idle connections, per connection text (see
// odbc_pool.h).
#include "server/engine/odbc/odbc_pool.h"

#include <algorithm>

namespace qelhost {

OdbcPool::OdbcPool(size_t size, std::chrono::milliseconds probeAfterIdle)
    : size_(std::max<size_t>(size, 1)), probeAfterIdle_(probeAfterIdle)
{}

OdbcPool::~OdbcPool() = default;

std::unique_ptr<OdbcConnection> OdbcPool::Take(const std::string &connectionText,
                                               std::chrono::steady_clock::time_point *since)
{
    std::vector<std::unique_ptr<OdbcConnection>> stale;
    std::unique_ptr<OdbcConnection> found;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto entry = idle_.find(connectionText);
        if (entry == idle_.end())
            return nullptr;
        auto now = std::chrono::steady_clock::now();
        while (!entry->second.empty()) {
            Idle idle = std::move(entry->second.back());
            entry->second.pop_back();
            if (now - idle.since > idleTime_) {
                stale.push_back(std::move(idle.connection));
                continue;
            }
            found = std::move(idle.connection);
            if (since)
                *since = idle.since;
            break;
        }
        if (entry->second.empty())
            idle_.erase(entry);
    }
    // Disconnects happen outside the lock; so does the liveness check.
    stale.clear();
    if (found && !found->Alive())
        found.reset();
    return found;
}

// A pooled connection that is still good, asked for an answer when it has
// been idle for a while; dead ones are dropped on the way.
std::unique_ptr<OdbcConnection> OdbcPool::TakeLive(const std::string &connectionText)
{
    for (int tries = 0; tries < 64; ++tries) {
        std::chrono::steady_clock::time_point since;
        std::unique_ptr<OdbcConnection> found = Take(connectionText, &since);
        if (!found)
            return nullptr;
        if (std::chrono::steady_clock::now() - since < probeAfterIdle_ || found->Answers()) {
            ClearLastDiagnosticState(); // a dead one asked before is no concern of this one
            return found;
        }
    }
    return nullptr;
}

void OdbcPool::Return(const std::string &connectionText, std::unique_ptr<OdbcConnection> connection)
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
    std::lock_guard<std::mutex> lock(mutex_);
    if (idleTime_.count() == 0)
        return;
    auto &list = idle_[connectionText];
    if (list.size() >= size_)
        return; // the connection closes
    list.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
}

void OdbcPool::SetIdleTime(std::chrono::seconds seconds)
{
    std::map<std::string, std::vector<Idle>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    idleTime_ = seconds;
    if (seconds.count() == 0)
        dropped.swap(idle_);
}

void OdbcPool::Drop()
{
    std::map<std::string, std::vector<Idle>> dropped;
    std::lock_guard<std::mutex> lock(mutex_);
    dropped.swap(idle_);
}

size_t OdbcPool::Count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (const auto &entry : idle_)
        count += entry.second.size();
    return count;
}

} // namespace qelhost
