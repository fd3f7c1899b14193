// odbc_worker.cpp: the worker thread with a full-size stack, and the
// OdbcBackend made on one that hands its calls to it.
#include "server/engine/odbc/odbc_worker.h"

#include <algorithm>
#include <exception>

#include "server/common/request_deadline.h"
#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_connection.h"

namespace qelhost {

OdbcWorker::OdbcWorker()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    started_ = pthread_create(&thread_, &attributes, &OdbcWorker::Main, this) == 0;
    pthread_attr_destroy(&attributes);
}

OdbcWorker::~OdbcWorker()
{
    if (!started_)
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
}

void OdbcWorker::Run(const std::function<void()> &task)
{
    if (!started_ || pthread_equal(pthread_self(), thread_)) { // already on the worker
        task();
        return;
    }
    std::exception_ptr failure;
    // The call runs under the deadline of the caller's request.
    RequestDeadline *deadline = CurrentRequestDeadline();
    const std::function<void()> limited = [&] {
        RequestDeadlineScope scope(deadline);
        task();
    };
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = &limited;
        changed_.notify_all();
        changed_.wait(lock, [this] { return task_ == nullptr; });
        failure = std::move(failure_);
        failure_ = nullptr;
    }
    if (failure)
        std::rethrow_exception(failure);
}

void *OdbcWorker::Main(void *self)
{
    static_cast<OdbcWorker *>(self)->Loop();
    return nullptr;
}

void OdbcWorker::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return task_ != nullptr || stop_; });
        if (task_ != nullptr) {
            const std::function<void()> *task = task_;
            lock.unlock();
            std::exception_ptr failure;
            try {
                (*task)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            failure_ = std::move(failure);
            task_ = nullptr;
            changed_.notify_all();
            continue;
        }
        if (stop_)
            return;
    }
}

namespace {

// An OdbcBackend made on a worker of its own, whose calls the dispatcher
// hands to that worker (RunCall); the backend is still used by one thread at a
// time, the caller waiting for the worker. It is made, and its connection
// given back to the pool, on the worker; it must be destroyed off it.
class WorkerOdbcBackend final : public OdbcBackend {
public:
    // Takes the worker it is made on from *worker once the connection is
    // made; a failure before leaves it with the caller.
    WorkerOdbcBackend(const std::string &connection, std::unique_ptr<OdbcWorker> *worker)
        : OdbcBackend(connection), worker_(std::move(*worker))
    {}
    ~WorkerOdbcBackend() override
    {
        worker_->Run([this] { Release(); });
    }

    void RunCall(const std::function<void()> &task) override { worker_->Run(task); }
    bool RunsOnCaller() const override { return false; }

private:
    std::unique_ptr<OdbcWorker> worker_;
};

} // namespace

std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error)
{
    auto worker = std::make_unique<OdbcWorker>();
    OdbcWorker &thread = *worker;
    std::unique_ptr<WorkerOdbcBackend> backend;
    thread.Run([&] {
        backend = std::make_unique<WorkerOdbcBackend>(connection, &worker);
        if (!backend->Ready())
            *error = backend->ErrorText(0);
    });
    if (!backend->Ready())
        return nullptr; // destroyed here, its release run on its worker
    return backend;
}

bool DataSourceAnswers(const std::string &connection)
{
    bool answers = false;
    OdbcWorker worker;
    worker.Run([&] {
        std::unique_ptr<OdbcConnection> pooled = TakePooledConnection(connection, nullptr);
        if (!pooled || !pooled->Answers()) {
            pooled.reset(); // one that does not answer is not pooled again
            DataSourceLogin login;
            std::string error;
            if (SplitConnectionText(connection, &login))
                pooled = ConnectDataSource(login, &error);
            std::fill(login.password.begin(), login.password.end(), '\0');
            if (!pooled || !pooled->Answers())
                return;
        }
        answers = true;
        ReturnPooledConnection(connection, std::move(pooled));
    });
    return answers;
}

} // namespace qelhost
