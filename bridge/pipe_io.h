// pipe_io.h: whole reads and writes on a POSIX descriptor (a pipe or a
// socket), the one copy of the loop both the host's end of the bridge and
// its tests use. A call goes on after EINTR and after a short read or
// write, waits through the caller's hook when the descriptor is not ready
// (EAGAIN), and fails when the other end has closed.
#ifndef QEL_BRIDGE_PIPE_IO_H
#define QEL_BRIDGE_PIPE_IO_H

#include <cstddef>
#include <functional>

namespace qelbridge {

/// Waits until fd is ready for the poll(2) events given; false to give up
/// (a deadline passed or the wait failed). Empty: wait without a limit.
using AwaitReadiness = std::function<bool(int fd, short events)>;

/// Reads exactly count bytes; false at the end of the stream (the writer
/// closed), on an error, or when await gives up.
bool ReadFully(int fd, void *bytes, size_t count, const AwaitReadiness &await = {});

/// Writes all count bytes; false when the reader closed (EPIPE: the caller
/// ignores SIGPIPE), on an error, or when await gives up.
bool WriteFully(int fd, const void *bytes, size_t count, const AwaitReadiness &await = {});

} // namespace qelbridge

#endif
