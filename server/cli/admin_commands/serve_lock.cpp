// serve_lock.cpp: the site's serve lock, an flock on .qel/serve.lock.
#include "server/cli/admin_commands/serve_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/common/file_access.h"

namespace qelhost {

SiteLock::SiteLock(const std::filesystem::path &stateFolder, Kind kind)
{
    std::error_code ec;
    std::filesystem::create_directories(stateFolder, ec);
    std::filesystem::path file = stateFolder / "serve.lock";
    // Made by whoever comes first, root or the service's user, it is given
    // to the state folder's owner; one this user may only read can still
    // be locked on a local file system.
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ >= 0) {
        std::string ignored; // a lock file another user cannot lock only fails its lock
        GiveOwnershipOf(file, stateFolder, false, &ignored);
    } else {
        fd_ = open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0 && errno == EACCES)
            fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0) {
        error_ = "the lock file " + file.string() +
                 " could not be opened: " + DescribeWriteFailure(file, errno);
        return;
    }
    if (flock(fd_, (kind == kServing ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0) {
        held_ = true;
    } else if (errno == EWOULDBLOCK) {
        error_ = kind == kServing ? "the site is being restored" : "the site is being served";
    } else {
        error_ = "the lock file " + file.string() + " could not be locked: " + std::strerror(errno);
    }
}

SiteLock::~SiteLock()
{
    if (fd_ >= 0)
        close(fd_);
}

} // namespace qelhost
