// serve_lock.h: the mark of a site being served.
//
// Every qelhost serving a site holds a shared lock on SITE/.qel/serve.lock
// for as long as it runs (several may serve one site together); a command
// that must not run beside a server, such as restore, asks for the lock
// exclusively and is refused while any server holds it. The lock goes with
// the process, so a crashed server leaves no stale mark.
#ifndef QELHOST_CLI_ADMIN_COMMANDS_SERVE_LOCK_H
#define QELHOST_CLI_ADMIN_COMMANDS_SERVE_LOCK_H

#include <filesystem>
#include <string>

namespace qelhost {

class SiteLock {
public:
    enum Kind {
        kServing,
        kAlone
    };
    // Takes the lock of the site whose state folder is given, without waiting.
    SiteLock(const std::filesystem::path &stateFolder, Kind kind);
    ~SiteLock();
    SiteLock(const SiteLock &) = delete;
    SiteLock &operator=(const SiteLock &) = delete;

    bool Held() const { return held_; }
    const std::string &Error() const { return error_; } // why it is not held

private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

} // namespace qelhost

#endif
