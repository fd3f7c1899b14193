// odbc_worker.h: runs a data source backend on a thread of its own with a
// full-size stack.
//
// The HTTP server's worker threads have small stacks (about 100 KB), and
// the ODBC driver manager and drivers keep large buffers on the stack while
// they read their configuration and talk to the server; run there, they
// overflow it. Every call of the backend is handed to one thread that lives
// as long as the backend (one tag call) and waited for, so the backend
// itself stays single-threaded.
#ifndef QELHOST_ODBC_ODBC_WORKER_H
#define QELHOST_ODBC_ODBC_WORKER_H

#include <memory>
#include <string>

#include "server/engine/database_backend.h"

namespace qelhost {

// Makes an OdbcBackend for the connection text on its own thread; null and
// *error (without the password) when it cannot connect.
std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error);

} // namespace qelhost

#endif
