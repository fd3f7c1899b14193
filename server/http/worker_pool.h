// worker_pool.h: a fixed set of threads running jobs from a bounded queue.
//
// The HTTP server hands every complete request to this pool, because
// processing a page calls the module and the database, which block. When
// every worker is busy and the queue is full, Submit refuses the job at
// once, so the caller can answer 503 instead of piling up work.
//
// Admission: a job is queued while the queue holds fewer jobs than there are
// idle workers plus queueLimit; so with every worker busy at most queueLimit
// jobs wait. A job that throws ends that job only: its worker goes on with
// the next. Jobs are expected to answer their own failures; this is the last
// guard that keeps one from ending the process.
#ifndef QELHOST_HTTP_WORKER_POOL_H
#define QELHOST_HTTP_WORKER_POOL_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qelhost {

class Metrics;

class WorkerPool {
public:
    // Starts one thread running the given loop; std::thread by default, a
    // test's own to make a start fail.
    using ThreadStarter = std::thread (*)(std::function<void()> loop);
    static std::thread StartThread(std::function<void()> loop);

    // Starts the threads, whose busy count goes to metrics (unless null).
    // When one cannot be started, those already running are joined and
    // std::system_error says which start failed.
    WorkerPool(int threads, size_t queueLimit, Metrics *metrics = nullptr,
               ThreadStarter start = &StartThread);
    ~WorkerPool(); // runs what is queued, then joins
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues a job; false when the pool is full or shutting down.
    bool Submit(std::function<void()> job);
    // Runs what is queued and joins the threads; later Submits fail.
    void Join();

    int Busy() const;
    size_t Queued() const;

private:
    void Loop();

    size_t queueLimit_;
    Metrics *metrics_; // null: not counted
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace qelhost

#endif
