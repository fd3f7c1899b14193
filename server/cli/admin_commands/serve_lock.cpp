// serve_lock.cpp: the site's serve lock, an flock on .qel/serve.lock.
#include "server/cli/admin_commands/serve_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qelhost {

SiteLock::SiteLock(const std::filesystem::path &stateFolder, Kind kind)
{
    std::error_code ec;
    std::filesystem::create_directories(stateFolder, ec);
    std::filesystem::path file = stateFolder / "serve.lock";
    fd_ = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (fd_ < 0) {
        error_ = "the lock file " + file.string() + " could not be opened: " + std::strerror(errno);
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
