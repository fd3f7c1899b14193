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
#ifndef QELHOST_ENGINE_ODBC_ODBC_WORKER_H
#define QELHOST_ENGINE_ODBC_ODBC_WORKER_H

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "server/engine/database_backend.h"

namespace qelhost {

// One thread with a full-size stack; Run hands it a task and waits until it
// is done.
class OdbcWorker {
public:
    static constexpr size_t kStackBytes = 8u << 20;

    OdbcWorker();
    ~OdbcWorker(); // must not run on the worker itself
    OdbcWorker(const OdbcWorker &) = delete;
    OdbcWorker &operator=(const OdbcWorker &) = delete;

    // Runs the task on the worker (on the caller when no thread could start;
    // at once when called from the worker), under the caller's request
    // deadline. An exception of the task (out of memory) is thrown again
    // here, on the caller, whose dispatcher answers it with a failure; left
    // on the worker it would end the whole server.
    void Run(const std::function<void()> &task);

private:
    static void *Main(void *self);
    void Loop();

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()> *task_ = nullptr;
    std::exception_ptr failure_; // what the last task threw
    bool stop_ = false;
};

// Makes an OdbcBackend for the connection text on its own thread; null and
// *error (without the password) when it cannot connect. The backend's
// RunCall hands a task to that thread; destroying it gives the connection back
// from there.
std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error);

// Whether the data source answers now: a pooled connection must answer a
// query (however recently it was used), else a new connection is made and
// asked. For the health check, which must fail at the first check after the
// server went away.
bool DataSourceAnswers(const std::string &connection);

} // namespace qelhost

#endif
