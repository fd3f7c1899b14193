// odbc_pool.h: a site's idle ODBC connections, kept per connection text.
//
// A tag call's backend takes a connection here and gives it back when the
// call ends, so that a tag call costs a connection only the first time. A
// connection comes back only when nothing is half done on it and it is
// alive; it stays for the idle time at most, and no more than the pool size
// wait per connection text (the surplus closes). Closing happens outside the
// lock, so a slow disconnect never holds up another taker.
#ifndef QELHOST_ENGINE_ODBC_ODBC_POOL_H
#define QELHOST_ENGINE_ODBC_ODBC_POOL_H

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/engine/odbc/odbc_connection.h"

namespace qelhost {

class OdbcPool {
public:
    // size: idle connections kept per connection text (at least one);
    // probeAfterIdle: a connection idle this long is asked before reuse.
    OdbcPool(size_t size, std::chrono::milliseconds probeAfterIdle);
    ~OdbcPool(); // closes the idle connections
    OdbcPool(const OdbcPool &) = delete;
    OdbcPool &operator=(const OdbcPool &) = delete;

    // An idle connection of the text, alive; null when there is none. *since
    // (when given) is the time it went idle.
    std::unique_ptr<OdbcConnection> Take(const std::string &connectionText,
                                         std::chrono::steady_clock::time_point *since = nullptr);
    // An idle connection that answers (one idle for a while is asked first).
    std::unique_ptr<OdbcConnection> TakeLive(const std::string &connectionText);
    // Gives a connection back: rolled back, autocommit on, kept when there
    // is room and it is alive, else closed.
    void Return(const std::string &connectionText, std::unique_ptr<OdbcConnection> connection);
    void SetIdleTime(std::chrono::seconds seconds); // default 60 s; 0 disables pooling
    void Drop();                                    // closes every idle connection
    size_t Count();                                 // idle connections now

private:
    struct Idle {
        std::unique_ptr<OdbcConnection> connection;
        std::chrono::steady_clock::time_point since; // when it went idle
    };
    const size_t size_;
    const std::chrono::milliseconds probeAfterIdle_;
    std::mutex mutex_;
    std::map<std::string, std::vector<Idle>> idle_; // by connection text
    std::chrono::seconds idleTime_{60};
};

} // namespace qelhost

#endif
