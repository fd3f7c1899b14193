// ODBC data sources: where a tag call's backend runs its calls. The host
// once made a thread for each tag call's backend (with a full-size stack,
// for HTTP workers whose stacks were small) and handed each service call
// that may reach the driver to it, waiting for the answer; today the calls
// run on the caller, the HTTP worker. Both run side by side in one run, on
// the SQLite ODBC driver, and the ratio is printed. One tag call is what a
// listing page makes: connect (pooled after the first), open, search, then
// ten records read field by field (values are read on the caller in both,
// as the dispatcher did), close.
//
//   host_odbc_call_thread_bench [TAG_CALLS]   (default 2000 of each)
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/engine/odbc/odbc_backend.h"
#include "server/engine/odbc/odbc_data_sources.h"
#include "tests/odbc/odbc_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using Run = std::function<void(const std::function<void()> &)>;

// The former hand-over: one thread per tag call; Run gives it a task and
// waits until it is done.
class CallThread {
public:
    CallThread() : thread_([this] { Loop(); }) {}
    ~CallThread()
    {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void Run(const std::function<void()> &task)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        task_ = &task;
        changed_.notify_all();
        changed_.wait(lock, [this] { return task_ == nullptr; });
    }

private:
    void Loop()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [this] { return stop_ || task_ != nullptr; });
            if (task_ == nullptr)
                return;
            (*task_)();
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()> *task_ = nullptr;
    bool stop_ = false;
    std::thread thread_;
};

void MakeTable()
{
    const std::string file = qeltest::OdbcConfiguration::Get().SqliteFile().string();
    sqlite3 *db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "DROP TABLE IF EXISTS books; CREATE TABLE books (id INTEGER PRIMARY KEY, "
                 "title varchar(40), year integer, price numeric(8,2));"
                 "WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 999) "
                 "INSERT INTO books (title, year, price) SELECT 'title ' || i, 1900 + i % 100, "
                 "i * 0.25 FROM c;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// One listing page's service calls, each through run as the dispatcher
// hands them over. False when one fails.
bool TagCall(qelhost::DatabaseBackend &backend, const Run &run)
{
    uint32_t handle = 0, status = 0;
    run([&] { status = backend.OpenDatabase("books", QelAccessShared, "", &handle); });
    if (status != 0)
        return false;
    run([&] { status = backend.Search(handle, "year >= 1950 ORDER BY title"); });
    run([&] { status |= backend.MoveToFirstRecord(handle); });
    for (int record = 0; record < 10 && status == 0; ++record) {
        for (const char *field : {"title", "year", "price"}) {
            qelhost::FormValue value;
            status |= backend.GetFieldValue(handle, field, QelValueText, &value);
        }
        run([&] { backend.MoveToNextRecord(handle); });
    }
    run([&] { backend.CloseDatabase(handle); });
    return status == 0;
}

struct Figures {
    double perTagCall = 0; // microseconds, the median of five rounds
    bool ok = true;
};

// Tag calls of a backend made, used and destroyed through run.
Figures Measure(int tagCalls, bool ownThread, const std::string &connection)
{
    // A site's data sources of its own: each way starts from an empty pool.
    const auto sources = qelhost::OdbcDataSources::Make(qelhost::OdbcOptions());
    std::vector<double> rounds;
    Figures figures;
    for (int round = 0; round < 5 && figures.ok; ++round) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < tagCalls && figures.ok; ++i) {
            std::unique_ptr<CallThread> thread;
            if (ownThread)
                thread = std::make_unique<CallThread>();
            const Run run = [&](const std::function<void()> &task) {
                if (thread)
                    thread->Run(task);
                else
                    task();
            };
            std::unique_ptr<qelhost::OdbcBackend> backend;
            run([&] { backend = std::make_unique<qelhost::OdbcBackend>(sources, connection); });
            figures.ok = backend->Ready() && TagCall(*backend, run);
            run([&] { backend.reset(); }); // its connection back to the pool
        }
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                         tagCalls);
    }
    std::sort(rounds.begin(), rounds.end());
    figures.perTagCall = rounds[rounds.size() / 2];
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    const int tagCalls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    MakeTable();
    const std::string connection = qeltest::OdbcConfiguration::Get().SqliteConnection();
    Figures threaded = Measure(tagCalls, true, connection);
    Figures direct = Measure(tagCalls, false, connection);
    if (!threaded.ok || !direct.ok) {
        std::fprintf(stderr, "a tag call failed (%s)\n", !threaded.ok ? "threaded" : "direct");
        return 1;
    }
    std::printf(
        "one tag call (open, search, 10 records of 3 fields, close), %d each, median of 5:\n",
        tagCalls);
    std::printf("  on a thread of its own  %9.1f us\n", threaded.perTagCall);
    std::printf("  on the caller           %9.1f us\n", direct.perTagCall);
    std::printf("  ratio threaded/caller   %9.2f\n", threaded.perTagCall / direct.perTagCall);
    return 0;
}
