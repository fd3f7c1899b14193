// odbc_worker.cpp: a thread with a full-size stack that runs the calls of
// one OdbcBackend, and the backend made on it that hands them over.
#include "server/odbc/odbc_worker.h"

#include <pthread.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "server/engine/request_deadline.h"
#include "server/odbc/odbc_backend.h"

namespace qelhost {
namespace {

constexpr size_t kStackBytes = 8u << 20;

// One thread; Run hands it a task and waits until it is done.
class Worker {
public:
    Worker()
    {
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, kStackBytes);
        started_ = pthread_create(&thread_, &attributes, &Worker::Main, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    ~Worker()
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
    Worker(const Worker &) = delete;
    Worker &operator=(const Worker &) = delete;

    // Runs the task on the worker (on the caller when no thread could start;
    // at once when called from the worker).
    // An exception of the task (out of memory) is thrown again here, on the
    // caller, whose dispatcher answers it with a failure; left on the
    // worker it would end the whole server.
    void Run(const std::function<void()> &task)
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

private:
    static void *Main(void *self)
    {
        static_cast<Worker *>(self)->Loop();
        return nullptr;
    }
    void Loop()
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

    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()> *task_ = nullptr;
    std::exception_ptr failure_; // what the last task threw
    bool stop_ = false;
};

// An OdbcBackend made on a worker of its own, whose calls the dispatcher
// hands to that worker (RunCall); the backend is still used by one thread at a
// time, the caller waiting for the worker. It is made, and its connection
// given back to the pool, on the worker; it must be destroyed off it.
class WorkerOdbcBackend final : public OdbcBackend {
public:
    // Takes the worker it is made on from *worker once the connection is
    // made; a failure before leaves it with the caller.
    WorkerOdbcBackend(const std::string &connection, std::unique_ptr<Worker> *worker)
        : OdbcBackend(connection), worker_(std::move(*worker))
    {}
    ~WorkerOdbcBackend() override
    {
        worker_->Run([this] { Release(); });
    }

    void RunCall(const std::function<void()> &task) override { worker_->Run(task); }

private:
    std::unique_ptr<Worker> worker_;
};

} // namespace

std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error)
{
    auto worker = std::make_unique<Worker>();
    Worker &thread = *worker;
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

} // namespace qelhost
