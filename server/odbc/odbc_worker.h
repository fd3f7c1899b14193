// odbc_worker.h: runs a data source backend on a thread of its own with a
// full-size stack.
//
// The HTTP server's worker threads have small stacks (about 100 KB), and
// the ODBC driver manager and drivers keep large buffers on the stack while
// they read their configuration and talk to the server; run there, they
// overflow it. The backend is made on one thread that lives as long as it
// (one tag call); the dispatcher hands each service call that may reach the
// driver to that thread whole (DatabaseBackend::RunCall) and waits for it, so
// the backend itself stays single-threaded.
#ifndef QELHOST_ODBC_ODBC_WORKER_H
#define QELHOST_ODBC_ODBC_WORKER_H

#include <memory>
#include <string>

#include "server/engine/database_backend.h"

namespace qelhost {

// Makes an OdbcBackend for the connection text on its own thread; null and
// *error (without the password) when it cannot connect. The backend's
// RunCall hands a task to that thread; destroying it gives the connection back
// from there.
std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error);

} // namespace qelhost

#endif
