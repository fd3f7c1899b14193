// odbc_worker.cpp: a thread with a full-size stack that runs every call of
// one OdbcBackend, and the backend wrapper that hands the calls to it.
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

    // Runs the task on the worker (on the caller when no thread could start).
    // An exception of the task (out of memory) is thrown again here, on the
    // caller, whose dispatcher answers it with a failure; left on the
    // worker it would end the whole server.
    void Run(const std::function<void()> &task)
    {
        if (!started_) {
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

// Calls that never reach the driver (the current record's values, the
// field list, the error texts) run on the caller: a hand-over to the worker
// costs two thread switches, which a page of records pays for every value.
// The backend is still used by one thread at a time, the caller waiting for
// the worker's calls.
class ThreadedBackend : public DatabaseBackend {
public:
    ThreadedBackend(const std::string &connection, std::string *error)
    {
        worker_.Run([&] {
            inner_ = std::make_unique<OdbcBackend>(connection);
            if (!inner_->Ready()) {
                *error = inner_->ErrorText(0);
                inner_.reset();
            }
        });
    }
    ~ThreadedBackend() override
    {
        worker_.Run(
            [&] { inner_.reset(); }); // the connection goes back to the pool from the worker
    }
    bool Ready() const { return inner_ != nullptr; }

    uint32_t CreateDatabase(const std::string &name) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CreateDatabase(name); });
        return result;
    }
    uint32_t DeleteDatabase(const std::string &name) override
    {
        uint32_t result{};
        worker_.Run([&] {
            inner_->lockWait = lockWait;
            result = inner_->DeleteDatabase(name);
        });
        return result;
    }
    uint32_t CountDatabases(uint32_t *count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CountDatabases(count); });
        return result;
    }
    uint32_t GetDatabaseNameAt(uint32_t index, std::string *name) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetDatabaseNameAt(index, name); });
        return result;
    }
    uint32_t OpenDatabase(const std::string &name, uint32_t mode, const std::string &idField,
                          uint32_t *handle) override
    {
        uint32_t result{};
        worker_.Run([&] {
            inner_->lockWait = lockWait;
            result = inner_->OpenDatabase(name, mode, idField, handle);
        });
        return result;
    }
    uint32_t CloseDatabase(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CloseDatabase(handle); });
        return result;
    }
    uint32_t GetDatabaseName(uint32_t handle, std::string *name) override
    {
        return inner_->GetDatabaseName(handle, name);
    }
    std::string ErrorText(uint32_t handle) const override { return inner_->ErrorText(handle); }
    void SetError(uint32_t handle, const std::string &text) override
    {
        inner_->SetError(handle, text);
    }
    void CloseAll() override
    {
        worker_.Run([&] { inner_->CloseAll(); });
    }
    uint32_t CountFields(uint32_t handle, uint32_t *count) override
    {
        return inner_->CountFields(handle, count);
    }
    uint32_t GetFieldAt(uint32_t handle, uint32_t index, std::string *name, uint32_t *info) override
    {
        return inner_->GetFieldAt(handle, index, name, info);
    }
    uint32_t GetFieldInfo(uint32_t handle, const std::string &name, uint32_t *info) override
    {
        return inner_->GetFieldInfo(handle, name, info);
    }
    uint32_t AddField(uint32_t handle, const std::string &name, uint32_t info) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->AddField(handle, name, info); });
        return result;
    }
    uint32_t DeleteField(uint32_t handle, const std::string &name) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->DeleteField(handle, name); });
        return result;
    }
    uint32_t GetTypeInfo(const std::string &typeName, uint32_t *info) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetTypeInfo(typeName, info); });
        return result;
    }
    uint32_t GetOdbcCapabilities(uint32_t *word) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetOdbcCapabilities(word); });
        return result;
    }
    uint32_t GetOdbcCursorCapabilities(uint32_t *word) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetOdbcCursorCapabilities(word); });
        return result;
    }
    uint32_t CountOdbcTypes(uint32_t *count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CountOdbcTypes(count); });
        return result;
    }
    uint32_t GetOdbcTypeAt(uint32_t index, std::string *name, uint32_t *info) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetOdbcTypeAt(index, name, info); });
        return result;
    }
    uint32_t GetOdbcTypeName(uint32_t key, std::string *name, uint32_t *info) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->GetOdbcTypeName(key, name, info); });
        return result;
    }
    uint32_t CountRecords(uint32_t handle, uint32_t *count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CountRecords(handle, count); });
        return result;
    }
    uint32_t NewRecord(uint32_t handle) override { return inner_->NewRecord(handle); }
    uint32_t AddRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->AddRecord(handle); });
        return result;
    }
    uint32_t UpdateRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->UpdateRecord(handle); });
        return result;
    }
    uint32_t DeleteRecord(uint32_t handle, const std::string &id) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->DeleteRecord(handle, id); });
        return result;
    }
    uint32_t DeleteAllRecords(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->DeleteAllRecords(handle); });
        return result;
    }
    uint32_t SetFieldValue(uint32_t handle, const std::string &field,
                           const FormValue &value) override
    {
        return inner_->SetFieldValue(handle, field, value);
    }
    uint32_t GetFieldValue(uint32_t handle, const std::string &field, uint32_t form,
                           FormValue *value) override
    {
        return inner_->GetFieldValue(handle, field, form, value);
    }
    uint32_t ClearSearch(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->ClearSearch(handle); });
        return result;
    }
    uint32_t Search(uint32_t handle, const std::string &criteria) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->Search(handle, criteria); });
        return result;
    }
    uint32_t CountSearchResults(uint32_t handle, uint32_t *count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->CountSearchResults(handle, count); });
        return result;
    }
    uint32_t MoveToFirstRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->MoveToFirstRecord(handle); });
        return result;
    }
    uint32_t MoveToLastRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->MoveToLastRecord(handle); });
        return result;
    }
    uint32_t MoveToPreviousRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->MoveToPreviousRecord(handle); });
        return result;
    }
    uint32_t MoveToNextRecord(uint32_t handle) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->MoveToNextRecord(handle); });
        return result;
    }
    uint32_t MoveToRecord(uint32_t handle, const std::string &id) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->MoveToRecord(handle, id); });
        return result;
    }
    uint32_t JumpRecords(uint32_t handle, int32_t count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->JumpRecords(handle, count); });
        return result;
    }
    uint32_t ExportRecords(uint32_t handle, const std::filesystem::path &path,
                           const std::string &fieldList, uint32_t *count) override
    {
        uint32_t result{};
        inner_->csvEncoding = csvEncoding;
        worker_.Run([&] { result = inner_->ExportRecords(handle, path, fieldList, count); });
        return result;
    }
    uint32_t ImportRecords(uint32_t handle, const std::filesystem::path &path,
                           uint32_t *count) override
    {
        uint32_t result{};
        worker_.Run([&] { result = inner_->ImportRecords(handle, path, count); });
        return result;
    }

private:
    mutable Worker worker_;
    std::unique_ptr<OdbcBackend> inner_;
};

} // namespace

std::unique_ptr<DatabaseBackend> MakeThreadedOdbcBackend(const std::string &connection,
                                                         std::string *error)
{
    auto backend = std::make_unique<ThreadedBackend>(connection, error);
    if (!backend->Ready())
        return nullptr;
    return backend;
}

} // namespace qelhost
