// database_locks.h: one readers-writer lock per database, for any backend.
//
// A database opened for shared use holds a reader, one opened for exclusive
// use the writer. An open waits up to the lock wait for its lock and then
// gives up, so that a page never hangs on another user's long work.
#ifndef QELHOST_ENGINE_DATABASE_LOCKS_H
#define QELHOST_ENGINE_DATABASE_LOCKS_H

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace qelhost {

// How long an open waits for its database's lock unless set otherwise.
constexpr std::chrono::milliseconds kDefaultLockWait{2000};

class DatabaseLocks {
public:
    // Takes the lock of key (shared or exclusive), waiting up to wait; false
    // when it could not be had in that time.
    bool Lock(const std::string &key, bool exclusive, std::chrono::milliseconds wait);
    void Unlock(const std::string &key, bool exclusive);

private:
    struct State {
        int readers = 0;     // shared holders
        bool writer = false; // an exclusive holder
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, State> states_; // only locks held or waited for
};

} // namespace qelhost

#endif
