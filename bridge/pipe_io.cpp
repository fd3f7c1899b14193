// pipe_io.cpp: whole reads and writes on a POSIX descriptor (see pipe_io.h).
#include "bridge/pipe_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace qelbridge {

namespace {

bool AwaitWithoutLimit(int fd, short events)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, -1);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return false;
    }
}

// The loop of both directions: step moves at most `left` bytes from offset
// `done` and answers what read(2) or write(2) would.
template <typename Step>
bool TransferFully(int fd, short events, size_t count, const AwaitReadiness &await, Step step)
{
    size_t done = 0;
    while (done < count) {
        const ssize_t n = step(done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!(await ? await(fd, events) : AwaitWithoutLimit(fd, events)))
                return false;
        } else {
            return false; // 0: the other end closed; < 0: an error
        }
    }
    return true;
}

} // namespace

bool ReadFully(int fd, void *bytes, size_t count, const AwaitReadiness &await)
{
    char *p = static_cast<char *>(bytes);
    return TransferFully(fd, POLLIN, count, await,
                         [&](size_t done, size_t left) { return read(fd, p + done, left); });
}

bool WriteFully(int fd, const void *bytes, size_t count, const AwaitReadiness &await)
{
    const char *p = static_cast<const char *>(bytes);
    return TransferFully(fd, POLLOUT, count, await,
                         [&](size_t done, size_t left) { return write(fd, p + done, left); });
}

} // namespace qelbridge
