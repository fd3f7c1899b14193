// worker_pool.h: a fixed set of threads running jobs from a bounded queue.
//
// The HTTP server hands every complete request to this pool, because
// processing a page calls the module and the database, which block. When
// every worker is busy and the queue is full, Submit refuses the job at
// once, so the caller can answer 503 instead of piling up work.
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

class WorkerPool {
public:
    WorkerPool(int threads, size_t queueLimit);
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
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    int busy_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace qelhost

#endif
